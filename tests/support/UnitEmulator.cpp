#include "UnitEmulator.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <iterator>
#include <stdexcept>

namespace {

constexpr size_t kStoreSize = 896;

int HexDigit(char c)
{
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Upper-case hexadecimal digits only; -1 when empty or anything else is in it.
long ParseHex(const std::string& s)
{
    if (s.empty() || s.size() > 4)
        return -1;
    long v = 0;
    for (char c : s) {
        const int d = HexDigit(c);
        if (d < 0)
            return -1;
        v = v * 16 + d;
    }
    return v;
}

long long NowMs()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Whether a handle of this process other than `keep` has the same device open as `keep`.
bool OpenElsewhereHere(int keep)
{
    struct stat mine {};
    if (::fstat(keep, &mine) != 0)
        return false;
    DIR* dir = ::opendir("/proc/self/fd");
    if (dir == nullptr)
        return false;
    const int listing = ::dirfd(dir);
    bool found = false;
    while (const dirent* e = ::readdir(dir)) {
        const int fd = std::atoi(e->d_name);
        if (e->d_name[0] < '0' || e->d_name[0] > '9' || fd == keep || fd == listing)
            continue;
        struct stat st {};
        if (::fstat(fd, &st) == 0 && S_ISCHR(st.st_mode) && st.st_rdev == mine.st_rdev) {
            found = true;
            break;
        }
    }
    ::closedir(dir);
    return found;
}

// Slave handles of units that are gone while a port of this process still had their line open.
// The kernel gives a pseudo-terminal's number to a new one only once every handle of both sides is
// closed; the program's port closes its handle before it removes the lock file named after that
// number, so if the port held the last handle, another process's new pseudo-terminal could get
// the number in between and find its lock taken ("Permission error while locking the device"), or
// a reopen by the old name could reach another process's units. So a handle is kept here until
// nothing else of this process has the line open, and looked at again whenever units come or go
// (ports are closed on the thread that makes and ends the units, so a port found closed has also
// given its lock back).
std::mutex keptMutex;
std::vector<int> kept;

void ReleaseKeptLines()
{
    const std::lock_guard lk(keptMutex);
    for (auto it = kept.begin(); it != kept.end();) {
        if (OpenElsewhereHere(*it)) {
            ++it;
        } else {
            ::close(*it);
            it = kept.erase(it);
        }
    }
}

} // namespace

UnitEmulator::UnitEmulator()
{
    ReleaseKeptLines();
    master_ = posix_openpt(O_RDWR | O_NOCTTY);
    if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0)
        throw std::runtime_error("no pseudo-terminal");
    char name[128] = {};
    if (ptsname_r(master_, name, sizeof name) != 0)
        throw std::runtime_error("no pseudo-terminal name");
    slave_ = QString::fromLocal8Bit(name);
    // Keep one handle on the slave side so the master does not see a hang-up while the program
    // has its port closed, and make the line raw so nothing is echoed before the program opens it.
    slaveKeep_ = ::open(name, O_RDWR | O_NOCTTY);
    if (slaveKeep_ >= 0) {
        termios t{};
        tcgetattr(slaveKeep_, &t);
        cfmakeraw(&t);
        tcsetattr(slaveKeep_, TCSANOW, &t);
    }
    if (pipe(wake_) != 0)
        throw std::runtime_error("no pipe");
    fcntl(wake_[0], F_SETFL, O_NONBLOCK);
    fcntl(wake_[1], F_SETFL, O_NONBLOCK);
    units_[1].present = true;
    for (int n = 1; n < static_cast<int>(units_.size()); ++n) {
        // Each unit starts with its own number in its cell "8000" (the bus address, number - 1).
        units_[n].mem[0x8000] = static_cast<int16_t>(n - 1);
        // Its controllers come set up as a unit on a test oven is: working between 0 and 400 degC,
        // ramping to 100 degC at 0.1 degC/s, so the controller dialog takes a setpoint in that
        // range as it stands, and tuned as the unit was shipped, so the PID dialog's values are
        // ones it takes.
        for (int c = 1; c <= 4; ++c) {
            units_[n].var['G' - 'G'][c] = kLowerLimit;
            units_[n].var['H' - 'G'][c] = kUpperLimit;
            units_[n].var['M' - 'G'][c] = kFinalValue;
            units_[n].var['I' - 'G'][c] = kIncrement;
            units_[n].var['P' - 'G'][c] = kPropBand;
            units_[n].var['N' - 'G'][c] = kIntegral;
            units_[n].var['V' - 'G'][c] = kDerivative;
            units_[n].var['T' - 'G'][c] = kFilter;
        }
    }
    thread_ = std::thread([this] { Serve(); });
}

UnitEmulator::~UnitEmulator()
{
    HangUp();
    if (slaveKeep_ >= 0) {
        const std::lock_guard lk(keptMutex);
        kept.push_back(slaveKeep_);
        slaveKeep_ = -1;
    }
    ReleaseKeptLines();
    ::close(wake_[0]);
    ::close(wake_[1]);
}

void UnitEmulator::HangUp()
{
    stop_ = true;
    if (wake_[1] >= 0) {
        const char c = 'x';
        [[maybe_unused]] auto n = ::write(wake_[1], &c, 1);
    }
    if (thread_.joinable())
        thread_.join();
    if (master_ >= 0) {
        ::close(master_);
        master_ = -1;
    }
    // The slave handle stays open (hung up, as the program's port is) until the units are gone:
    // while it is open the kernel gives the line's number to no other pseudo-terminal, so the
    // program's port can close and give back its lock named after that number without another
    // process's units taking the number first, and a reopen by the old name finds no device.
}

void UnitEmulator::SetPresent(int unit, bool present)
{
    const auto lk = Caught();
    units_.at(unit).present = present;
}

void UnitEmulator::SetVar(int unit, char letter, int index, int16_t value)
{
    const auto lk = Caught();
    units_.at(unit).var.at(letter - 'G').at(index) = value;
}

int16_t UnitEmulator::Var(int unit, char letter, int index) const
{
    const auto lk = Caught();
    return units_.at(unit).var.at(letter - 'G').at(index);
}

void UnitEmulator::SetReg(int unit, int address, uint8_t value)
{
    const auto lk = Caught();
    units_.at(unit).reg.at(address) = value;
}

uint8_t UnitEmulator::Reg(int unit, int address) const
{
    const auto lk = Caught();
    return units_.at(unit).reg.at(address);
}

int16_t UnitEmulator::Mem(int unit, int address) const
{
    const auto lk = Caught();
    const auto& mem = units_.at(unit).mem;
    const auto it = mem.find(address);
    return it == mem.end() ? 0 : it->second;
}

void UnitEmulator::PushSamples(int unit, int channel, const std::vector<int16_t>& values)
{
    const auto lk = Caught();
    for (int16_t v : values)
        StoreSample(units_.at(unit), channel, v);
}

void UnitEmulator::StoreSample(Unit& u, int channel, int16_t value)
{
    auto& store = u.store.at(static_cast<size_t>(channel));
    if (store.size() >= kStoreSize) {
        ++u.lostFull;
        ++u.lostFullOf.at(static_cast<size_t>(channel));
        if (u.refuseWhenFull)
            return;
        store.pop_front();
    }
    store.push_back(value);
}

void UnitEmulator::RefuseWhenFull(int unit, bool refuse)
{
    const auto lk = Caught();
    units_.at(unit).refuseWhenFull = refuse;
}

size_t UnitEmulator::LostWhenFull(int unit) const
{
    const auto lk = Caught();
    return units_.at(unit).lostFull;
}

size_t UnitEmulator::LostWhenFull(int unit, int channel) const
{
    const auto lk = Caught();
    return units_.at(unit).lostFullOf.at(static_cast<size_t>(channel));
}

void UnitEmulator::SampleAfterRequests(size_t requests, int unit, const std::vector<int>& channels, int16_t value)
{
    const auto lk = Caught();
    Schedule(TimedSamples{requests_.size() + requests, unit, channels, value});
}

void UnitEmulator::EmptyAfterRequests(size_t requests, int unit)
{
    const auto lk = Caught();
    Schedule(TimedSamples{requests_.size() + requests, unit, {}, 0});
}

void UnitEmulator::Schedule(TimedSamples event)
{
    // In the order they come due; events due together in the order they were given.
    auto at = timed_.end();
    while (at != timed_.begin() && std::prev(at)->afterRequest > event.afterRequest)
        --at;
    timed_.insert(at, std::move(event));
}

size_t UnitEmulator::Stored(int unit, int channel) const
{
    const auto lk = Caught();
    return units_.at(unit).store.at(channel).size();
}

void UnitEmulator::SetDirectUnit(int unit)
{
    const auto lk = Caught();
    directUnit_ = unit;
}

void UnitEmulator::SetFault(int unit, Fault fault, int count)
{
    const auto lk = Caught();
    units_.at(unit).fault = fault;
    units_.at(unit).faultCount = count;
}

void UnitEmulator::SetReplyDelay(int unit, int ms)
{
    const auto lk = Caught();
    units_.at(unit).replyDelayMs = ms;
}

void UnitEmulator::LoseAnswers(int unit, double percent, unsigned seed)
{
    const auto lk = Caught();
    Unit& u = units_.at(unit);
    u.losePercent = percent;
    u.loseEvery = 0;
    lossRandom_.seed(seed);
}

void UnitEmulator::SendSomeLostLate(int unit, int every, const std::vector<int>& delaysMs)
{
    const auto lk = Caught();
    Unit& u = units_.at(unit);
    u.lateEvery = delaysMs.empty() ? 0 : every;
    u.lateMs = delaysMs;
    u.lostSinceLate = 0;
    u.lateNext = 0;
}

std::vector<std::pair<std::string, int>> UnitEmulator::LateSentLog(int unit) const
{
    const auto lk = Caught();
    return units_.at(unit).lateLog;
}

void UnitEmulator::LoseEveryNthAnswer(int unit, int n)
{
    const auto lk = Caught();
    Unit& u = units_.at(unit);
    u.losePercent = 0;
    u.loseEvery = n;
    u.loseCountdown = n;
}

void UnitEmulator::LoseRequests(int unit, double percent, unsigned seed)
{
    const auto lk = Caught();
    units_.at(unit).loseRequestPercent = percent;
    requestLossRandom_.seed(seed);
}

size_t UnitEmulator::LostRequests(int unit) const
{
    const auto lk = Caught();
    return units_.at(unit).lostRequests;
}

size_t UnitEmulator::LostAnswers(int unit) const
{
    const auto lk = Caught();
    return units_.at(unit).lost;
}

std::vector<std::pair<std::string, std::string>> UnitEmulator::LostAnswerLog(int unit) const
{
    const auto lk = Caught();
    return units_.at(unit).lostLog;
}

bool UnitEmulator::Loses(Unit& u)
{
    bool lose = false;
    if (u.loseEvery > 0) {
        lose = --u.loseCountdown <= 0;
        if (lose)
            u.loseCountdown = u.loseEvery;
    } else if (u.losePercent > 0) {
        lose = std::uniform_real_distribution<double>(0, 100)(lossRandom_) < u.losePercent;
    }
    if (lose)
        ++u.lost;
    return lose;
}

void UnitEmulator::Script(int unit, const std::string& raw)
{
    const auto lk = Caught();
    units_.at(unit).scripted.push_back(raw);
}

int UnitEmulator::EscCount() const
{
    const auto lk = Caught();
    return escCount_;
}

void UnitEmulator::ReleaseLate()
{
    const auto lk = Caught();
    if (!held_.empty() && master_ >= 0) {
        [[maybe_unused]] auto n = ::write(master_, held_.data(), held_.size());
        held_.clear();
    }
}

std::vector<std::string> UnitEmulator::Requests() const
{
    const auto lk = Caught();
    return requests_;
}

void UnitEmulator::ClearRequests()
{
    const auto lk = Caught();
    requests_.clear();
    requestMs_.clear();
}

std::vector<long long> UnitEmulator::RequestTimesMs() const
{
    const auto lk = Caught();
    return requestMs_;
}

std::vector<long long> UnitEmulator::LostAnswerTimesMs(int unit) const
{
    const auto lk = Caught();
    return units_.at(unit).lostMs;
}

size_t UnitEmulator::RequestCount() const
{
    const auto lk = Caught();
    return requests_.size();
}

bool UnitEmulator::WaitForRequests(size_t n, int timeoutMs) const
{
    auto lk = Caught();
    return cv_.wait_for(lk, std::chrono::milliseconds(timeoutMs), [&] { return requests_.size() >= n; });
}

std::string UnitEmulator::Hex(int value, int digits)
{
    static const char* d = "0123456789ABCDEF";
    std::string s(digits, '0');
    unsigned v = static_cast<unsigned>(value);
    for (int i = digits - 1; i >= 0; --i, v >>= 4)
        s[i] = d[v & 0xF];
    return s;
}

void UnitEmulator::Serve()
{
    int untilDue = -1;
    while (!stop_) {
        pollfd fds[2] = {{master_, POLLIN, 0}, {wake_[0], POLLIN, 0}};
        if (::poll(fds, 2, untilDue) < 0)
            continue;
        if (stop_)
            break;
        if (fds[1].revents & POLLIN) {
            // Woken for a slow unit's answer that was taken in on another thread.
            char c[16];
            [[maybe_unused]] auto n = ::read(wake_[0], c, sizeof c);
        }
        if (fds[0].revents & (POLLHUP | POLLERR) && !(fds[0].revents & POLLIN))
            ::usleep(1000);
        {
            std::lock_guard lk(m_);
            if (fds[0].revents & POLLIN)
                TakeInput();
            untilDue = SendDue();
        }
        cv_.notify_all();
    }
}

int UnitEmulator::SendDue()
{
    const long long now = NowMs();
    while (!delayed_.empty() && delayed_.front().first <= now) {
        const std::string& out = delayed_.front().second;
        if (master_ >= 0)
            [[maybe_unused]] auto n = ::write(master_, out.data(), out.size());
        delayed_.pop_front();
    }
    return delayed_.empty() ? -1 : static_cast<int>(delayed_.front().first - now);
}

void UnitEmulator::CatchUp()
{
    {
        const auto lk = Caught();
        // A slow unit's answer that is due is on the line too, whether or not the units' own
        // thread has had a processor since.
        SendDue();
    }
    cv_.notify_all();
}

std::unique_lock<std::mutex> UnitEmulator::Caught() const
{
    std::unique_lock lk(m_);
    // The units are never made const: only the lock's constness is in the way here.
    if (!stop_)
        const_cast<UnitEmulator*>(this)->TakeInput();
    return lk;
}

void UnitEmulator::TakeInput()
{
    char chunk[256];
    while (master_ >= 0) {
        // A poll or read of the master side that finds nothing waiting first has the kernel hand
        // over whatever the slave side's writes left on their way; so nothing the program has
        // written is missed here, however long the kernel's own worker waited for a processor.
        pollfd p{master_, POLLIN, 0};
        const int r = ::poll(&p, 1, 0);
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0 || !(p.revents & POLLIN))
            return;
        const ssize_t n = ::read(master_, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        std::string out;
        bool queued = false;
        received_.append(chunk, static_cast<size_t>(n));
        for (ssize_t i = 0; i < n; ++i) {
            const char c = chunk[i];
            if (c == 27) { // an ESC cancels whatever request was under way
                buffer_.clear();
                ++escCount_;
                requests_.push_back(std::string(1, char(27)));
                requestMs_.push_back(NowMs());
                continue;
            }
            buffer_ += c;
            if (c == '?' || c == '@' || c == '<' || c == '\r') {
                const std::string req = buffer_;
                buffer_.clear();
                requests_.push_back(req);
                requestMs_.push_back(NowMs());
                std::string answer;
                int unit = -1;
                Handle(req, answer, unit);
                int delayMs = unit >= 1 ? units_[unit].replyDelayMs : 0;
                if (!answer.empty() && unit >= 1 && Loses(units_[unit])) {
                    Unit& u = units_[unit];
                    if (u.lateEvery > 0 && ++u.lostSinceLate >= u.lateEvery) {
                        // It comes after all, late.
                        u.lostSinceLate = 0;
                        --u.lost;
                        delayMs = u.lateMs[u.lateNext++ % u.lateMs.size()];
                        u.lateLog.emplace_back(answer, delayMs);
                    } else {
                        u.lostLog.emplace_back(req, answer);
                        u.lostMs.push_back(requestMs_.back());
                        answer.clear();
                    }
                }
                if (!answer.empty() && delayMs > 0) {
                    const long long due = NowMs() + delayMs;
                    auto at = delayed_.end();
                    while (at != delayed_.begin() && std::prev(at)->first > due)
                        --at;
                    delayed_.insert(at, {due, answer});
                    queued = true;
                } else {
                    out += answer;
                }
                // Samples the unit stores in the middle of a conversation.
                while (!timed_.empty() && timed_.front().afterRequest <= requests_.size()) {
                    const TimedSamples s = timed_.front();
                    timed_.pop_front();
                    if (s.channels.empty()) {
                        for (auto& store : units_.at(s.unit).store)
                            store.clear();
                    }
                    for (int ch : s.channels)
                        StoreSample(units_.at(s.unit), ch, s.value);
                }
            }
        }
        if (!out.empty())
            [[maybe_unused]] auto w = ::write(master_, out.data(), out.size());
        // The units' thread sends a slow answer when it is due: wake it to learn of one taken in
        // here (on its own thread this only costs it one more pass).
        if (queued && wake_[1] >= 0) {
            const char c = 'd';
            [[maybe_unused]] auto w = ::write(wake_[1], &c, 1);
        }
    }
}

void UnitEmulator::Handle(const std::string& req, std::string& out, int& answered)
{
    int unit = 0;
    std::string reply;
    bool isRead = false;
    // Find the addressed unit first: a fault decides whether the request is carried out at all.
    int target = -1;
    if (!req.empty() && req[0] == 'n') {
        target = (req.size() > 1 && HexDigit(req[1]) >= 0) ? HexDigit(req[1]) + 1 : 1;
    } else if (!req.empty() && req[0] >= 'G' && req[0] <= 'Z') {
        target = req.size() > 1 ? HexDigit(req[1]) + 1 : -1;
    } else {
        target = directUnit_;
    }
    // Direct register and memory requests go to the direct unit; the others by the number.
    const bool byNumber = !req.empty() && (req[0] == 'n' || (req[0] >= 'G' && req[0] <= 'Z'));
    if (byNumber)
        target = SlotOf(target);
    if (target < 1 || target > 6 || !units_[target].present)
        return; // nobody on the line answers
    Unit& u = units_[target];
    if (u.loseRequestPercent > 0 && std::uniform_real_distribution<double>(0, 100)(requestLossRandom_) < u.loseRequestPercent) {
        ++u.lostRequests; // never reached the unit: nothing done, nothing answered
        return;
    }
    answered = target;
    Fault fault = u.fault;
    if (fault != Fault::None && u.faultCount > 0 && --u.faultCount == 0)
        u.fault = Fault::None;
    bool varRead = false;
    const int var = VarOf(req, varRead);
    if (var >= 0 && varRead && var == u.silentRead)
        return;
    if (var >= 0 && !varRead && var == u.refusedWrite) {
        out += '?';
        return;
    }
    switch (fault) {
    case Fault::Silent: return;
    case Fault::Reject: out += '?'; return;
    case Fault::Escape: out += char(27); return;
    default: break;
    }
    const bool ok = ParseAndExecute(req, unit, reply, isRead);
    if (!u.scripted.empty()) {
        out += u.scripted.front();
        u.scripted.pop_front();
        return;
    }
    if (!ok) {
        out += '?';
        return;
    }
    if (isRead && fault == Fault::WrongLength)
        reply = reply.substr(1);
    else if (isRead && fault == Fault::NotHex)
        reply = "0G" + reply.substr(2);
    if (reply.empty())
        return;
    if (fault == Fault::Late)
        held_ += reply;
    else
        out += reply;
}

int UnitEmulator::VarOf(const std::string& req, bool& isRead) const
{
    if (req.size() < 2)
        return -1;
    const char term = req.back();
    isRead = term == '?';
    if (term != '?' && term != '\r')
        return -1;
    std::string body = req.substr(0, req.size() - 1);
    if (body[0] == 'n') {
        size_t p = 1;
        if (p < body.size() && HexDigit(body[p]) >= 0)
            ++p;
        if (p >= body.size())
            return -1;
        const char bank = body[p++];
        std::string rest = body.substr(p);
        const size_t eq = rest.find('=');
        if (eq != std::string::npos)
            rest = rest.substr(0, eq);
        const long a = ParseHex(rest);
        if (a < 0)
            return -1;
        if (bank == 'v' && a < 0x100)
            return static_cast<int>(a);
        if (bank == 'p' && a < 0x40)
            return ('W' - 'G') * 16 + static_cast<int>(a);
        return -1;
    }
    if (body[0] >= 'G' && body[0] <= 'Z' && body.size() >= 3 && HexDigit(body[2]) >= 0)
        return (body[0] - 'G') * 16 + HexDigit(body[2]);
    return -1;
}

void UnitEmulator::RefuseWrites(int unit, char letter, int index)
{
    const auto lk = Caught();
    units_.at(unit).refusedWrite = letter ? (letter - 'G') * 16 + index : -1;
}

void UnitEmulator::SilentOnRead(int unit, char letter, int index)
{
    const auto lk = Caught();
    units_.at(unit).silentRead = letter ? (letter - 'G') * 16 + index : -1;
}

std::vector<std::string> UnitEmulator::WithoutEsc(const std::vector<std::string>& requests)
{
    std::vector<std::string> out;
    for (const auto& r : requests) {
        if (r != std::string(1, char(27)))
            out.push_back(r);
    }
    return out;
}

bool UnitEmulator::ParseAndExecute(const std::string& req, int& unit, std::string& reply, bool& isRead)
{
    const char term = req.back();
    const std::string body = req.substr(0, req.size() - 1);
    enum { Var, Reg, Mem } kind = Var;
    int letter = 0, index = 0, address = 0;
    std::string valueText;
    bool board = false;

    if (body.empty())
        return false;
    if (body[0] == 'n') {
        board = true;
        size_t p = 1;
        unit = 1;
        if (p < body.size() && HexDigit(body[p]) >= 0)
            unit = HexDigit(body[p++]) + 1;
        if (p >= body.size())
            return false;
        const char bank = body[p++];
        std::string rest = body.substr(p);
        if (term == '\r') {
            const size_t eq = rest.find('=');
            if (eq == std::string::npos)
                return false;
            valueText = rest.substr(eq + 1);
            rest = rest.substr(0, eq);
        } else if (term != '?') {
            return false;
        }
        const long a = ParseHex(rest);
        if (a < 0)
            return false;
        if (bank == 'v' && a < 0x100) {
            letter = static_cast<int>(a / 16);
            index = a % 16;
        } else if (bank == 'p' && a < 0x40) {
            letter = 'W' - 'G' + static_cast<int>(a / 16);
            index = a % 16;
        } else if (bank == 'o') {
            kind = Reg;
            address = static_cast<int>(a);
        } else if (bank == 'm') {
            kind = Mem;
            address = static_cast<int>(a);
        } else {
            return false;
        }
    } else if (body[0] >= 'G' && body[0] <= 'Z') {
        if (body.size() < 3)
            return false;
        letter = body[0] - 'G';
        unit = HexDigit(body[1]) + 1;
        index = HexDigit(body[2]);
        if (index < 0)
            return false;
        if (term == '\r') {
            if (body.size() < 4 || body[3] != '=')
                return false;
            valueText = body.substr(4);
        } else if (term != '?' || body.size() != 3) {
            return false;
        }
    } else {
        unit = directUnit_;
        std::string addr = body;
        char op = term;
        if (term == '\r') {
            const size_t p = body.find_first_of(":>");
            if (p == std::string::npos)
                return false;
            op = body[p];
            addr = body.substr(0, p);
            valueText = body.substr(p + 1);
        }
        const long a = ParseHex(addr);
        if (a < 0)
            return false;
        address = static_cast<int>(a);
        if (op == '@' || op == ':') kind = Reg;
        else if (op == '<' || op == '>') kind = Mem;
        else return false;
    }

    unit = (board || kind == Var) ? SlotOf(unit) : unit;
    if (unit < 1 || unit > 6)
        return false;
    Unit& u = units_[unit];
    isRead = term != '\r';
    long value = 0;
    if (!isRead) {
        value = ParseHex(valueText);
        if (value < 0)
            return false;
    }
    if (kind == Reg && address >= 128)
        return false;

    if (isRead) {
        if (kind == Var) {
            int16_t v = u.var[letter][index];
            const char l = static_cast<char>('G' + letter);
            if (l == 'X') {
                auto& store = u.store[index];
                v = store.empty() ? int16_t(-32768) : store.front();
                if (!store.empty())
                    store.pop_front();
            } else if (l == 'R') {
                v = static_cast<int16_t>(u.store[index].size());
            } else if (l == 'G' && index == 0) {
                CountCommandRead(u);
            }
            reply = Hex(v, 4) + "\r";
        } else if (kind == Reg) {
            reply = Hex(u.reg[address], 2) + "\r";
        } else {
            const auto it = u.mem.find(address);
            reply = Hex(it == u.mem.end() ? 0 : it->second, 4) + "\r";
        }
        return true;
    }

    const auto v16 = static_cast<int16_t>(static_cast<uint16_t>(value));
    if (kind == Var) {
        const char l = static_cast<char>('G' + letter);
        u.var[letter][index] = v16;
        // A recording starts with the sampling interval and an empty store: the unit samples from
        // then on, a whole interval after the write, and keeps nothing of before.
        if (l == 'R' && v16 == 0) {
            u.store[index].clear();
            sampleClock_[size_t(unit)][size_t(index)] = 0;
        }
        if (l == 'S')
            sampleClock_[size_t(unit)][size_t(index)] = 0;
        if (l == 'G' && index == 0)
            StartCommand(u, v16);
    } else if (kind == Reg) {
        u.reg[address] = static_cast<uint8_t>(value);
    } else {
        u.mem[address] = v16;
    }
    // A unit on a direct line does not acknowledge register and memory writes.
    if (board || kind == Var)
        reply = ".";
    return true;
}

namespace {

// The temperature of a unit's surroundings in 0.05 degC, which drifts slowly about 22 degC (one
// degree either way over half an hour), a little differently on every channel.
double Ambient(double time, int channel)
{
    return 440 + 20 * std::sin(2 * M_PI * time / 1800 + channel);
}

} // namespace

void UnitEmulator::Run(double seconds)
{
    std::lock_guard lk(m_);
    const bool first = time_ == 0;
    time_ += seconds;
    for (int n = 1; n <= 6; ++n) {
        Unit& u = units_[n];
        if (!u.present)
            continue;
        auto& Y = u.var['Y' - 'G'];
        auto& W = u.var['W' - 'G'];
        auto& Z = u.var['Z' - 'G'];
        auto& M = u.var['M' - 'G'];
        auto& I = u.var['I' - 'G'];
        // Units that were just switched on show the room's temperature at once.
        if (first) {
            for (int c = 1; c <= 4; ++c)
                if (Y[c] == 0)
                    Y[c] = static_cast<int16_t>(std::lround(Ambient(time_, c)));
        }
        for (int c = 1; c <= 4; ++c) {
            if (Z[c] == 3 && I[c] != 0) { // ramp: the setpoint moves towards the final value
                const double step = std::abs(I[c]) * 0.2 * seconds;
                const double w = W[c] < M[c] ? std::min<double>(W[c] + step, M[c]) : std::max<double>(W[c] - step, M[c]);
                W[c] = static_cast<int16_t>(std::lround(w));
            }
            // A controller that runs draws its input to the setpoint; one that is off leaves it to
            // the room. Either way the input follows within about a minute.
            const double target = (Z[c] == 2 || Z[c] == 3) ? W[c] : Ambient(time_, c);
            // The last counts are covered one at a time, so that the input reaches the target.
            long step = std::lround((target - Y[c]) * std::min(1.0, seconds / 60.0));
            if (step == 0 && std::lround(target) != Y[c])
                step = target > Y[c] ? 1 : -1;
            Y[c] = static_cast<int16_t>(Y[c] + step);
        }
        Y[0] = static_cast<int16_t>(std::lround(5 * Ambient(time_, 0))); // in 0.01 degC
        for (int ch = 5; ch < 16; ++ch)
            Y[ch] = static_cast<int16_t>(std::lround(Ambient(time_, ch)));
        // Each channel with a sampling interval stores a sample whenever a whole interval has passed
        // since its recording started (the write of its interval or of an empty store).
        const auto& S = u.var['S' - 'G'];
        const double unitSeconds = u.var['T' - 'G'][0] == 1 ? 1.0 : 10.0;
        for (int ch = 0; ch < 16; ++ch) {
            if (S[ch] <= 0)
                continue;
            const double interval = S[ch] * unitSeconds;
            sampleClock_[n][ch] += seconds;
            while (sampleClock_[n][ch] >= interval) {
                sampleClock_[n][ch] -= interval;
                StoreSample(u, ch, Y[ch]);
            }
        }
    }
}

void UnitEmulator::SetCommandOutcome(int unit, int command, int16_t result, int reads)
{
    const auto lk = Caught();
    units_.at(unit).commandOutcome[command] = {result, reads};
}

void UnitEmulator::SetVersion(int unit, int16_t version)
{
    const auto lk = Caught();
    units_.at(unit).var[0][9] = version;
}

int UnitEmulator::NumberOf(int slot) const
{
    const auto lk = Caught();
    const auto& mem = units_.at(slot).mem;
    const auto it = mem.find(0x8000);
    return (it == mem.end() ? 0 : it->second) + 1;
}

int UnitEmulator::SlotOf(int number) const
{
    for (int n = 1; n <= 6; ++n) {
        const Unit& u = units_[n];
        const auto it = u.mem.find(0x8000);
        if (u.present && it != u.mem.end() && it->second + 1 == number)
            return n;
    }
    return -1;
}

void UnitEmulator::StartCommand(Unit& u, int16_t value)
{
    u.command = 0;
    const auto it = u.commandOutcome.find(value);
    if (it == u.commandOutcome.end())
        return; // 0 or any other value: what runs is withdrawn, the value stays
    u.command = value;
    u.commandReadsLeft = it->second.second;
    if (u.commandReadsLeft == 0)
        CountCommandRead(u);
}

void UnitEmulator::CountCommandRead(Unit& u)
{
    if (u.command == 0 || u.commandReadsLeft < 0)
        return;
    if (u.commandReadsLeft > 0 && --u.commandReadsLeft > 0)
        return;
    // The command is done: its result in G8, G0 back to 0 for the next read.
    u.var[0][8] = u.commandOutcome[u.command].first;
    u.var[0][0] = 0;
    u.command = 0;
}

std::string UnitEmulator::Received() const
{
    const auto lk = Caught();
    return received_;
}

void UnitEmulator::ClearReceived()
{
    const auto lk = Caught();
    received_.clear();
}

void UnitEmulator::SendUnprompted(const std::string& raw)
{
    const auto lk = Caught();
    if (master_ >= 0 && !raw.empty())
        [[maybe_unused]] auto n = ::write(master_, raw.data(), raw.size());
}
