#include "EmuOptions.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// "1,2,3": unit numbers 1..6, each once, separated by commas.
bool ParseUnits(const std::string& text, std::vector<int>& units)
{
    units.clear();
    size_t i = 0;
    while (i < text.size()) {
        if (text[i] < '1' || text[i] > '6')
            return false;
        const int u = text[i] - '0';
        for (int seen : units)
            if (seen == u)
                return false;
        units.push_back(u);
        ++i;
        if (i < text.size()) {
            if (text[i] != ',' || i + 1 == text.size())
                return false;
            ++i;
        }
    }
    return !units.empty();
}

// The start of every lock file an emulator makes; its process number follows.
const std::string kLockMark = "tovmar-emu ";

std::string LockText(pid_t pid)
{
    return kLockMark + std::to_string(pid) + "\n";
}

// The first bytes of a file, enough for a lock's text.
std::string Contents(int fd)
{
    char buf[64] = {};
    const ssize_t n = ::pread(fd, buf, sizeof buf, 0);
    return n > 0 ? std::string(buf, size_t(n)) : std::string();
}

// Puts a lock file holding `text` under `path` in one step: it is written under a name of its own
// beside `path` and then linked there, so no other emulator ever finds it without its mark.
// Returns 0, EEXIST when `path` is taken already, or the system's error.
int CreateLockFile(const std::string& path, const std::string& text)
{
    std::string temp = path + ".XXXXXX";
    const int fd = ::mkstemp(temp.data());
    if (fd < 0)
        return errno;
    int err = 0;
    if (::fchmod(fd, 0644) != 0 || ::write(fd, text.data(), text.size()) != ssize_t(text.size()))
        err = errno ? errno : EIO;
    ::close(fd);
    if (err == 0 && ::link(temp.c_str(), path.c_str()) != 0)
        err = errno;
    ::unlink(temp.c_str());
    return err;
}

} // namespace

std::string DefaultPortLink()
{
    const passwd* pw = ::getpwuid(::getuid());
    const std::string user = pw && pw->pw_name && *pw->pw_name ? std::string(pw->pw_name) : std::to_string(::getuid());
    return "/tmp/tovmar-port-" + user;
}

namespace {

std::string Share(double percent)
{
    char text[32];
    std::snprintf(text, sizeof text, "%g %%", percent);
    return text;
}

} // namespace

std::string EmuLossLine(const EmuOptions& o)
{
    std::string what;
    if (o.loseEvery > 0)
        what = "every unit loses each " + std::to_string(o.loseEvery) + (o.loseEvery == 2 ? "nd" : o.loseEvery == 3 ? "rd" : o.loseEvery == 1 ? "st" : "th")
            + " answer after it has carried out the request";
    else if (o.losePercent > 0)
        what = "every unit loses " + Share(o.losePercent) + " of its answers at random after it has carried out the request";
    if (o.loseRequestPercent > 0)
        what += (what.empty() ? "" : "; ") + Share(o.loseRequestPercent) + " of the requests are lost at random before a unit sees them";
    if (what.empty())
        return {};
    const bool random = o.loseRequestPercent > 0 || (o.loseEvery == 0 && o.losePercent > 0);
    return "a lossy line on purpose: " + what + (random ? " (seed " + std::to_string(o.seed) + ")" : "");
}

std::string EmuUsage()
{
    return "Usage: tovmar-emu [--link PATH] [--lose PERCENT | --lose-every N] [--lose-requests PERCENT]\n"
           "                 [--seed S] [--refuse-when-full] [UNITS]\n"
           "\n"
           "Emulated measuring units on a pseudo-terminal, for running tovmar without hardware.\n"
           "The units answer on the port whose name is printed on the first line; where they lose\n"
           "answers or requests on purpose, a line before it says so.\n"
           "\n"
           "  UNITS        the unit numbers on the line, 1..6 separated by commas (default 1,2,3)\n"
           "  --link PATH  the port's name: a symbolic link to the pseudo-terminal, so the port keeps\n"
           "               one name from run to run; removed again at the end. Without it the name\n"
           "               is " + DefaultPortLink() + ". A name that another running emulator holds\n"
           "               is refused (PATH.lock beside it marks it held), and so is one whose\n"
           "               PATH.lock no emulator made\n"
           "  --lose PERCENT  every unit carries out each request but loses this share of its\n"
           "               answers at random (0..100), as on a worn cable or a noisy bus\n"
           "  --lose-every N  every unit loses each N-th answer instead (2: every other one)\n"
           "  --lose-requests PERCENT  this share of the requests to every unit is lost at random\n"
           "               before the unit sees it: the unit does nothing and answers nothing\n"
           "  --seed S     where the random losses start (a whole number; default 1)\n"
           "  --refuse-when-full  a unit's full store (896 samples) refuses each new sample; without\n"
           "               it the store drops its oldest sample for the new one\n"
           "  -h, --help   show this text\n"
           "\n"
           "Then start the program with TOVMAR_COM1 set to the port's name and choose the port COM1\n"
           "in its settings, with the interface \" plug-in  ZKT232\": a direct line carries no unit\n"
           "number and serves one unit only. Ctrl-C ends the emulator.\n";
}

EmuOptions ParseEmuOptions(const std::vector<std::string>& args)
{
    EmuOptions o;
    o.link = DefaultPortLink();
    bool unitsGiven = false;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "-h" || a == "--help") {
            o.help = true;
        } else if (a == "--refuse-when-full") {
            o.refuseWhenFull = true;
        } else if (a == "--link" || a.rfind("--link=", 0) == 0) {
            std::string path;
            if (a == "--link") {
                if (i + 1 >= args.size()) {
                    o.error = "--link needs a path";
                    return o;
                }
                path = args[++i];
            } else {
                path = a.substr(7);
            }
            if (path.empty()) {
                o.error = "--link needs a path";
                return o;
            }
            o.link = path;
        } else if (a == "--lose" || a == "--lose-requests" || a == "--lose-every" || a == "--seed") {
            if (i + 1 >= args.size()) {
                o.error = a + " needs a number";
                return o;
            }
            const std::string& v = args[++i];
            char* end = nullptr;
            errno = 0;
            if (a == "--lose" || a == "--lose-requests") {
                const double p = std::strtod(v.c_str(), &end);
                if (v.empty() || *end != '\0' || errno != 0 || !(p >= 0 && p <= 100)) {
                    o.error = a + " needs a share of 0..100: " + v;
                    return o;
                }
                (a == "--lose" ? o.losePercent : o.loseRequestPercent) = p;
            } else {
                const long n = std::strtol(v.c_str(), &end, 10);
                const long low = a == "--seed" ? 0 : 1;
                if (v.empty() || *end != '\0' || errno != 0 || n < low || n > 1000000000L) {
                    o.error = a + " needs a whole number of " + std::to_string(low) + " or more: " + v;
                    return o;
                }
                if (a == "--seed")
                    o.seed = static_cast<unsigned>(n);
                else
                    o.loseEvery = static_cast<int>(n);
            }
        } else if (!a.empty() && a[0] == '-') {
            o.error = "unknown option " + a;
            return o;
        } else if (unitsGiven) {
            o.error = "more than one list of units: " + a;
            return o;
        } else if (!ParseUnits(a, o.units)) {
            o.error = "not a list of units 1..6: " + a;
            return o;
        } else {
            unitsGiven = true;
        }
    }
    return o;
}

PortLinkLock::~PortLinkLock()
{
    if (fd_ < 0)
        return;
    // Removed while still locked: an emulator that opened the old file meanwhile finds, once it
    // has the lock, that the name no longer leads to that file, and takes a fresh one.
    ::unlink(path_.c_str());
    ::close(fd_);
}

std::string PortLinkLock::Take(const std::string& link)
{
    const std::string path = link + ".lock";
    for (;;) {
        const int made = CreateLockFile(path, LockText(::getpid()));
        if (made != 0 && made != EEXIST)
            return path + ": " + std::strerror(made);
        const std::string foreign = path + " was not made by tovmar-emu and is left as it is; choose another name for the port";
        const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
        if (fd < 0) {
            if (errno == ENOENT)
                continue; // its emulator ended in between: the name is free now
            if (errno == EISDIR || errno == ELOOP)
                return foreign; // a folder, or a symbolic link
            return path + ": " + std::strerror(errno);
        }
        // Another emulator's lock file has its mark from the moment it bears the name; anything
        // else there belongs to someone else and is neither written over nor removed at the end.
        struct stat held {};
        const std::string text = ::fstat(fd, &held) == 0 && S_ISREG(held.st_mode) ? Contents(fd) : std::string();
        if (text.rfind(kLockMark, 0) != 0) {
            ::close(fd);
            return foreign;
        }
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            const int err = errno;
            std::string why;
            if (err == EWOULDBLOCK) {
                const std::string pid = text.substr(kLockMark.size());
                const std::string number = pid.substr(0, pid.find_first_not_of("0123456789"));
                why = link + " is held by a running tovmar-emu" +
                      (number.empty() ? std::string() : " (process " + number + ")") +
                      "; end that one first or choose another name";
            } else {
                why = path + ": " + std::strerror(err);
            }
            ::close(fd);
            return why;
        }
        // The file may have been removed (its emulator ended) between the open and the lock: the
        // lock then holds a file that no longer bears the name, and the name's new file is taken.
        struct stat named {};
        if (::stat(path.c_str(), &named) != 0 || held.st_dev != named.st_dev || held.st_ino != named.st_ino) {
            ::close(fd);
            continue;
        }
        // The process number, for the message of an emulator that is refused this name.
        const std::string mine = LockText(::getpid());
        if (::ftruncate(fd, 0) != 0 || ::pwrite(fd, mine.data(), mine.size(), 0) != ssize_t(mine.size())) {
            // Only the message would lack the number; the lock holds all the same.
        }
        fd_ = fd;
        path_ = path;
        return {};
    }
}

std::string MakePortLink(const std::string& link, const std::string& target)
{
    struct stat st {};
    if (::lstat(link.c_str(), &st) == 0) {
        if (!S_ISLNK(st.st_mode))
            return link + " exists and is not a link; it is left as it is";
        if (::unlink(link.c_str()) != 0)
            return link + ": " + std::strerror(errno);
    }
    if (::symlink(target.c_str(), link.c_str()) != 0)
        return link + ": " + std::strerror(errno);
    return {};
}

void RemovePortLink(const std::string& link, const std::string& target)
{
    char buf[4096];
    const ssize_t n = ::readlink(link.c_str(), buf, sizeof buf - 1);
    if (n < 0)
        return;
    buf[n] = '\0';
    if (target == buf)
        ::unlink(link.c_str());
}
