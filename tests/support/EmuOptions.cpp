/*
 * Turns the emulator's command line into EmuOptions, phrases the chosen losses as one line for the
 * user, and applies them to a UnitEmulator. Per-unit losses and every-unit losses are kept side by
 * side. AnswerLossOf and RequestLossOf decide which one a unit gets, and both EmuLossLine and
 * SetUpUnits go through them. PortLinkLock holds a flock on a "PATH.lock" file that carries a mark
 * and the holder's process number. MakePortLink puts the symbolic link in place, and
 * RemovePortLink removes it only while it still leads to the given target.
 */
#include "EmuOptions.h"

#include "UnitEmulator.h"

#include <algorithm>
#include <cctype>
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
    // Reads by position: a digit 1..6, then either the end or a comma that must be followed by
    // another digit. "1,3" gives {1,3}, while "1,,3", "1,", "13", "1,1" and "" all fail, leaving
    // units with whatever was read before the failure.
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
    // Process 4321 gives "tovmar-emu 4321\n", and Take reads the digits after the mark back for
    // its refusal message.
    return kLockMark + std::to_string(pid) + "\n";
}

// The first bytes of a file, enough for a lock's text.
std::string Contents(int fd)
{
    char buf[64] = {};
    // pread reads from offset 0 without moving the descriptor's position. A read error or an empty
    // file gives an empty string, which never starts with the mark.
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
    // The mode is widened from mkstemp's owner-only mode so others can read the mark. A short
    // write that leaves errno at zero still counts as a failure, reported as EIO.
    if (::fchmod(fd, 0644) != 0 || ::write(fd, text.data(), text.size()) != ssize_t(text.size()))
        err = errno ? errno : EIO;
    ::close(fd);
    // Unlike rename, link fails with EEXIST when path exists, so an existing lock is never
    // replaced and the name appears with its full text already written.
    if (err == 0 && ::link(temp.c_str(), path.c_str()) != 0)
        err = errno;
    ::unlink(temp.c_str());
    // The temporary name has been removed whatever happened, so on success the file lives on under
    // path alone.
    return err;
}

} // namespace

std::string DefaultPortLink()
{
    const passwd* pw = ::getpwuid(::getuid());
    // Falls back to the numeric user id when the account has no name, e.g. "/tmp/tovmar-port-1000"
    // for uid 1000, so each user gets a default name of their own.
    const std::string user = pw && pw->pw_name && *pw->pw_name ? std::string(pw->pw_name) : std::to_string(::getuid());
    return "/tmp/tovmar-port-" + user;
}

namespace {

std::string Share(double percent)
{
    char text[32];
    // %g drops trailing zeros: 10 gives "10 %" and 12.5 gives "12.5 %".
    std::snprintf(text, sizeof text, "%g %%", percent);
    return text;
}

std::string Ordinal(int n)
{
    const int tens = n % 100;
    // 11, 12 and 13 take "th" in every hundred: 112 gives "112th", while 21 gives "21st" and 102
    // gives "102nd".
    const char* suffix = tens >= 11 && tens <= 13 ? "th" : n % 10 == 1 ? "st" : n % 10 == 2 ? "nd" : n % 10 == 3 ? "rd" : "th";
    return std::to_string(n) + suffix;
}

std::string List(const std::vector<int>& units)
{
    std::string text;
    for (int u : units)
        text += (text.empty() ? "" : ",") + std::to_string(u);
    return text;
}

// What units that lose answers `loss` do, said of `who`: "every unit", "unit 3" or "units 1,2".
std::string AnswerLossText(const std::string& who, bool plural, const AnswerLoss& loss)
{
    const std::string verb = plural ? " lose " : " loses ";
    const std::string after = plural ? " after they have carried out the request" : " after it has carried out the request";
    // A count (every > 0) is phrased before a share is considered, as in SetUpUnits. Who "unit 3"
    // with a share of 10 % gives "unit 3 loses 10 % of its answers at random after it has carried
    // out the request".
    if (loss.every > 0)
        return who + verb + "each " + Ordinal(loss.every) + " answer" + after;
    return who + verb + Share(loss.percent) + (plural ? " of their answers" : " of its answers") + " at random" + after;
}

// The units on the line grouped by what they lose, in the order of their first unit; units that
// lose nothing are left out.
template <typename Loss, typename Of>
std::vector<std::pair<Loss, std::vector<int>>> Grouped(const EmuOptions& o, Of of, bool (*none)(const Loss&))
{
    // Sorting first makes each group's units ascend and orders groups by their lowest unit. Units
    // 3,1,2, where 1 and 3 lose 5 % and 2 nothing, give one group: {5 %, {1,3}}.
    std::vector<int> sorted = o.units;
    std::sort(sorted.begin(), sorted.end());
    std::vector<std::pair<Loss, std::vector<int>>> groups;
    for (int u : sorted) {
        const Loss loss = of(o, u);
        if (none(loss))
            continue;
        auto it = std::find_if(groups.begin(), groups.end(), [&](const auto& g) { return g.first == loss; });
        if (it == groups.end())
            groups.push_back({loss, {u}});
        else
            it->second.push_back(u);
    }
    return groups;
}

bool NoAnswerLoss(const AnswerLoss& l)
{
    // Written as !(percent > 0) so that a NaN share also counts as no loss, and NoRequestLoss does
    // the same.
    return l.every <= 0 && !(l.percent > 0);
}

bool NoRequestLoss(const double& p)
{
    return !(p > 0);
}

} // namespace

AnswerLoss AnswerLossOf(const EmuOptions& o, int unit)
{
    // A unit's own entry wins outright. Otherwise the every-unit loss applies, and there a
    // --lose-every count overrides --lose: --lose 5 --lose-every 3 gives {0, 3}, so the share is
    // not also described or applied.
    const auto own = o.unitAnswerLoss.find(unit);
    if (own != o.unitAnswerLoss.end())
        return own->second;
    return AnswerLoss{o.loseEvery > 0 ? 0 : o.losePercent, o.loseEvery};
}

double RequestLossOf(const EmuOptions& o, int unit)
{
    const auto own = o.unitRequestPercent.find(unit);
    return own != o.unitRequestPercent.end() ? own->second : o.loseRequestPercent;
}

std::string EmuLossLine(const EmuOptions& o)
{
    std::string what;
    bool random = false;
    // Without a unit's own losses every unit is said at once, as "every unit".
    if (o.unitAnswerLoss.empty()) {
        // Parsing stores only units 1..6 in the map, so unit 0 yields the every-unit loss.
        const AnswerLoss all = AnswerLossOf(o, 0);
        if (!NoAnswerLoss(all)) {
            what = AnswerLossText("every unit", false, all);
            // `random` records whether any described loss is drawn at random, so the seed is
            // printed only then; a count is not random.
            random = all.every <= 0;
        }
    } else {
        // Once any unit has its own loss, every listed unit is described by group, including units
        // that fall back to the every-unit loss.
        for (const auto& [loss, units] : Grouped<AnswerLoss>(o, AnswerLossOf, NoAnswerLoss)) {
            const bool plural = units.size() > 1;
            what += (what.empty() ? "" : "; ") + AnswerLossText((plural ? "units " : "unit ") + List(units), plural, loss);
            random = random || loss.every <= 0;
        }
    }
    if (o.unitRequestPercent.empty()) {
        if (o.loseRequestPercent > 0) {
            what += (what.empty() ? "" : "; ") + Share(o.loseRequestPercent) + " of the requests are lost at random before a unit sees them";
            random = true;
        }
    } else {
        for (const auto& [percent, units] : Grouped<double>(o, RequestLossOf, NoRequestLoss)) {
            const bool plural = units.size() > 1;
            what += (what.empty() ? "" : "; ") + Share(percent) + " of the requests to " + (plural ? "units " : "unit ") + List(units)
                + " are lost at random before " + (plural ? "they see them" : "it sees them");
            random = true;
        }
    }
    for (const auto& [u, var] : o.neverAnswer) {
        // The index is padded to two digits, so unit 1, K, 3 reads "K03".
        what += (what.empty() ? "" : "; ") + std::string("unit ") + std::to_string(u) + " never answers a read of " + var.first
            + (var.second < 10 ? "0" : "") + std::to_string(var.second);
    }
    if (what.empty())
        return {};
    // --lose-every 3 alone gives "a lossy line on purpose: every unit loses each 3rd answer after
    // it has carried out the request" with no seed. An empty string means the line loses nothing.
    return "a lossy line on purpose: " + what + (random ? " (seed " + std::to_string(o.seed) + ")" : "");
}

void SetUpUnits(const EmuOptions& o, UnitEmulator& emu)
{
    // Unit 1 is switched off before the listed units are switched on, so it stays off unless the
    // list names it.
    emu.SetPresent(1, false);
    for (int u : o.units) {
        emu.SetPresent(u);
        const AnswerLoss answers = AnswerLossOf(o, u);
        // A count takes precedence over a share, as in EmuLossLine's wording. Answer and request
        // losses both start from o.seed.
        if (answers.every > 0)
            emu.LoseEveryNthAnswer(u, answers.every);
        else if (answers.percent > 0)
            emu.LoseAnswers(u, answers.percent, o.seed);
        const double requests = RequestLossOf(o, u);
        if (requests > 0)
            emu.LoseRequests(u, requests, o.seed);
    }
    for (int u : o.units)
        emu.RefuseWhenFull(u, o.refuseWhenFull);
    for (int u : o.fastUnits)
        emu.SetVar(u, 'T', 0, 1);
    for (const auto& [u, var] : o.neverAnswer)
        emu.SilentOnRead(u, var.first, var.second);
}

std::string EmuUsage()
{
    return "Usage: tovmar-emu [--link PATH] [--fast UNITS] [--lose [UNIT:]PERCENT | --lose-every [UNIT:]N]\n"
           "                 [--lose-requests [UNIT:]PERCENT] [--seed S] [--refuse-when-full]\n"
           "                 [--never-answer UNIT:LETTER:INDEX] [UNITS]\n"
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
           "  --fast UNITS  these units (1..6 separated by commas) are the fast model: they sample\n"
           "               in steps of 1 s, so their tests can record at sampling times from 1 s\n"
           "  --lose PERCENT  every unit carries out each request but loses this share of its\n"
           "               answers at random (0..100), as on a worn cable or a noisy bus\n"
           "  --lose-every N  every unit loses each N-th answer instead (2: every other one)\n"
           "  --lose-requests PERCENT  this share of the requests to every unit is lost at random\n"
           "               before the unit sees it: the unit does nothing and answers nothing\n"
           "  --lose UNIT:PERCENT, --lose-every UNIT:N, --lose-requests UNIT:PERCENT\n"
           "               the same for one unit only (--lose 3:10: unit 3 loses 10 % of its\n"
           "               answers); for that unit it takes the place of the every-unit loss of its\n"
           "               kind. Given once for each unit that loses (--lose 2:5 --lose 3:10)\n"
           "  --seed S     where the random losses start (a whole number; default 1)\n"
           "  --refuse-when-full  a unit's full store (896 samples) refuses each new sample; without\n"
           "               it the store drops its oldest sample for the new one\n"
           "  --never-answer UNIT:LETTER:INDEX  the unit never answers a read of that variable (G..Z,\n"
           "               index 0..15) and answers everything else (1:K:3: unit 1, K03). Once for\n"
           "               each unit\n"
           "  -h, --help   show this text\n"
           "\n"
           "Then start the program with TOVMAR_COM1 set to the port's name and choose the port COM1\n"
           "in its settings, with the interface \" plug-in  ZKT232\": a direct line carries no unit\n"
           "number and serves one unit only. Ctrl-C ends the emulator.\n";
}

EmuOptions ParseEmuOptions(const std::vector<std::string>& args)
{
    EmuOptions o;
    // The default name is set first, so --link only replaces it. Parsing stops at the first error
    // and returns with error set and the rest of o only partly filled.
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
            const std::string& given = args[++i];
            // UNIT:VALUE gives one unit its own loss; a bare VALUE is every unit's.
            int unit = 0;
            std::string v = given;
            // A ':' as second character marks UNIT:VALUE, which --seed never takes. "3:10" gives
            // unit 3 and "10", while "7:10" is refused below and "2:" fails as an empty number.
            const bool perUnit = a != "--seed" && given.size() >= 2 && given[1] == ':';
            if (perUnit) {
                if (given[0] < '1' || given[0] > '6') {
                    o.error = a + " needs a unit 1..6 before the colon: " + given;
                    return o;
                }
                unit = given[0] - '0';
                v = given.substr(2);
            }
            char* end = nullptr;
            errno = 0;
            if (a == "--lose" || a == "--lose-requests") {
                const double p = std::strtod(v.c_str(), &end);
                // The whole text must be consumed and lie in 0..100: "12.5" passes, "12%" and
                // "150" fail, and the negated range test also refuses NaN.
                if (v.empty() || *end != '\0' || errno != 0 || !(p >= 0 && p <= 100)) {
                    o.error = a + " needs a share of 0..100: " + given;
                    return o;
                }
                if (a == "--lose-requests")
                    (unit ? o.unitRequestPercent[unit] : o.loseRequestPercent) = p;
                else if (unit)
                    o.unitAnswerLoss[unit] = AnswerLoss{p, 0};
                else
                    o.losePercent = p;
            } else {
                const long n = std::strtol(v.c_str(), &end, 10);
                // Seeds may be 0, while counts start at 1. The upper bound of 1000000000 keeps the
                // cast to int in range.
                const long low = a == "--seed" ? 0 : 1;
                if (v.empty() || *end != '\0' || errno != 0 || n < low || n > 1000000000L) {
                    o.error = a + " needs a whole number of " + std::to_string(low) + " or more: " + given;
                    return o;
                }
                if (a == "--seed")
                    o.seed = static_cast<unsigned>(n);
                else if (unit)
                    o.unitAnswerLoss[unit] = AnswerLoss{0, static_cast<int>(n)};
                else
                    o.loseEvery = static_cast<int>(n);
            }
        } else if (a == "--never-answer") {
            // UNIT:LETTER:INDEX
            const std::string given = i + 1 < args.size() ? args[++i] : std::string();
            // The second colon is searched from index 2 and must sit at index 3, so the letter is
            // exactly one character. "1:k:3" gives unit 1, 'K' and 3. A missing argument leaves
            // given empty and the message without a suffix.
            const size_t second = given.find(':', 2);
            const std::string index = second == std::string::npos ? std::string() : given.substr(second + 1);
            char* end = nullptr;
            // A missing index becomes -1 so the range test refuses it. `end` then stays null,
            // which is why the end check is guarded.
            const long n = index.empty() ? -1 : std::strtol(index.c_str(), &end, 10);
            const char letter = given.size() > 2 ? static_cast<char>(std::toupper(static_cast<unsigned char>(given[2]))) : '\0';
            if (given.size() < 5 || given[0] < '1' || given[0] > '6' || given[1] != ':' || letter < 'G' || letter > 'Z'
                || second != 3 || (end && *end != '\0') || n < 0 || n > 15) {
                o.error = "--never-answer needs UNIT:LETTER:INDEX (unit 1..6, letter G..Z, index 0..15)"
                    + (given.empty() ? std::string() : ": " + given);
                return o;
            }
            o.neverAnswer[given[0] - '0'] = {letter, static_cast<int>(n)};
        } else if (a == "--fast") {
            // i moves past the list only once it parses.
            if (i + 1 >= args.size() || !ParseUnits(args[i + 1], o.fastUnits)) {
                o.error = "--fast needs a list of units 1..6" + (i + 1 < args.size() ? ": " + args[i + 1] : std::string());
                return o;
            }
            ++i;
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
    // A unit named in an option but missing from the line is a slip of the pen: it would answer
    // nothing, so its loss or its model would show nowhere.
    auto onLine = [&](int u) { return std::find(o.units.begin(), o.units.end(), u) != o.units.end(); };
    auto missing = [&](const std::string& option, int u) {
        o.error = "unit " + std::to_string(u) + " of " + option + " is not on the line (units " + List(o.units) + ")";
    };
    // The checks run in this order and report only the first stray unit, e.g. "unit 5 of --lose is
    // not on the line (units 1,2,3)". A per-unit count can only come from --lose-every, which
    // picks the option named.
    for (const auto& [u, loss] : o.unitAnswerLoss)
        if (!onLine(u)) {
            missing(loss.every > 0 ? "--lose-every" : "--lose", u);
            return o;
        }
    for (const auto& [u, percent] : o.unitRequestPercent)
        if (!onLine(u)) {
            missing("--lose-requests", u);
            return o;
        }
    for (int u : o.fastUnits)
        if (!onLine(u)) {
            missing("--fast", u);
            return o;
        }
    for (const auto& [u, var] : o.neverAnswer)
        if (!onLine(u)) {
            missing("--never-answer", u);
            return o;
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
    // Each try creates a lock file with this process's number. Whether that succeeds or the name
    // is already taken, the file now named path goes through the same open, mark, lock and
    // identity steps. The loop repeats only when the file under the name changes in between.
    const std::string path = link + ".lock";
    for (;;) {
        const int made = CreateLockFile(path, LockText(::getpid()));
        if (made != 0 && made != EEXIST)
            return path + ": " + std::strerror(made);
        const std::string foreign = path + " was not made by tovmar-emu and is left as it is; choose another name for the port";
        // O_NOFOLLOW makes a symbolic link fail with ELOOP, O_NONBLOCK keeps the open from waiting
        // on a FIFO put there, and O_CLOEXEC keeps the descriptor out of programs this one
        // executes.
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
        // With LOCK_NB the call fails at once with EWOULDBLOCK while another process holds the
        // lock. A file left by an emulator that ended without removing it carries the mark but no
        // lock, so it is taken over here.
        if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
            const int err = errno;
            std::string why;
            if (err == EWOULDBLOCK) {
                const std::string pid = text.substr(kLockMark.size());
                // "tovmar-emu 4321\n" gives "4321", and text without digits after the mark leaves
                // the number out of the message.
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
        // Truncating first means a longer old number leaves no digits behind.
        if (::ftruncate(fd, 0) != 0 || ::pwrite(fd, mine.data(), mine.size(), 0) != ssize_t(mine.size())) {
            // Only the message would lack the number; the lock holds all the same.
        }
        // From here the destructor removes path and releases the lock, and an empty return means
        // success.
        fd_ = fd;
        path_ = path;
        return {};
    }
}

std::string MakePortLink(const std::string& link, const std::string& target)
{
    struct stat st {};
    // lstat looks at the name itself, not where it leads. An existing link is therefore replaced
    // whatever its target, even a dangling one, while a file or folder there is refused.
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
    // readlink does not terminate its result, hence the byte kept free for '\0'. A missing name or
    // one that is not a link returns early and is left alone.
    const ssize_t n = ::readlink(link.c_str(), buf, sizeof buf - 1);
    if (n < 0)
        return;
    buf[n] = '\0';
    // The link is removed only while it still leads to target, so one pointed elsewhere in the
    // meantime stays.
    if (target == buf)
        ::unlink(link.c_str());
}
