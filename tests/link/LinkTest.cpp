#include "FakeViews.h"
#include "LinkFixture.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QSocketNotifier>
#include <QTemporaryDir>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace {

using Fault = UnitEmulator::Fault;

struct Worked {
    const char* what;
    int kind; // 0 var, 1 register, 2 memory
    bool write;
    int unit;
    const char* addr;
    int index;
    int value;
    const char* board;
    const char* direct;
};

// The requests as the units must receive them, in both forms.
const std::vector<Worked> kWorked = {
    {"read Y3 of unit 1", 0, false, 1, "Y", 3, 0, "np23?", "Y03?"},
    {"read X2 of unit 3", 0, false, 3, "X", 2, 0, "n2p12?", "X22?"},
    {"read X12 of unit 3", 0, false, 3, "X", 12, 0, "n2p1C?", "X2C?"},
    {"read G0 of unit 4", 0, false, 4, "G", 0, 0, "n3v0?", "G30?"},
    {"read R5 of unit 1", 0, false, 1, "R", 5, 0, "nvB5?", "R05?"},
    {"write Z1 := 2 on unit 2", 0, true, 2, "Z", 1, 2, "n1p31=2\r", "Z11=2\r"},
    {"write W1 := -100 on unit 1", 0, true, 1, "W", 1, -100, "np1=FF9C\r", "W01=FF9C\r"},
    {"read register 3F of unit 1", 1, false, 1, "3F", 0, 0, "no3F?", "3F@"},
    {"write register 20 := 0x81 on unit 2", 1, true, 2, "20", 0, 0x81, "n1o20=81\r", "20:81\r"},
    {"read memory 8000 of unit 2", 2, false, 2, "8000", 0, 0, "n1m8000?", "8000<"},
    {"write memory 8000 := 2 on unit 1", 2, true, 1, "8000", 0, 2, "nm8000=2\r", "8000>2\r"},
};

class WorkedRequests : public LinkFixture, public ::testing::WithParamInterface<int> {};

TEST_P(WorkedRequests, EveryTransactionSendsTheExactRequestAndSucceeds)
{
    const int mode = GetParam();
    Open(mode);
    for (int u = 1; u <= 6; ++u)
        emu->SetPresent(u);
    emu->SetDirectUnit(2);
    for (const Worked& w : kWorked) {
        SCOPED_TRACE(w.what);
        emu->ClearRequests();
        auto& l = ctx->link;
        l.CommUnit = static_cast<int16_t>(w.unit);
        l.CommAddr = QString::fromLatin1(w.addr);
        l.CommIndex = static_cast<int16_t>(w.index);
        l.CommValue = static_cast<int16_t>(w.value);
        using Op = void (*)(Context&);
        const Op ops[3][2] = {{ReadUnitVar, WriteUnitVar}, {ReadUnitReg, WriteUnitReg}, {ReadUnitMem, WriteUnitMem}};
        ops[w.kind][w.write ? 1 : 0](*ctx);
        const bool noAnswer = mode == 0 && w.write && w.kind != 0;
        if (noAnswer) {
            ASSERT_TRUE(emu->WaitForRequests(1));
        }
        const auto reqs = emu->Requests();
        ASSERT_EQ(reqs.size(), 1u);
        EXPECT_EQ(reqs[0], mode == 0 ? w.direct : w.board);
        EXPECT_EQ(l.CommStatus, StatusOk);
        EXPECT_EQ(l.UnitStatus[w.unit], StatusOk);
    }
    // What was written reads back through the unit.
    EXPECT_EQ(emu->Var(2, 'Z', 1), 2);
    EXPECT_EQ(emu->Var(1, 'W', 1), -100);
    EXPECT_EQ(emu->Reg(2, 0x20), 0x81);
}

INSTANTIATE_TEST_SUITE_P(Forms, WorkedRequests, ::testing::Values(0, 1, 2),
                         [](const auto& info) { return info.param == 0 ? std::string("Direct") : "Board" + std::to_string(info.param); });

// One row per outcome: what the unit answers, and what the transaction block shows afterwards.
struct Outcome {
    const char* what;
    bool write;
    const char* raw;
    int status;
    const char* reply; // nullptr: CommReply as before
    bool valueChanged;
    int value;
};

class Outcomes : public LinkFixture {};

TEST_F(Outcomes, EveryAnswerGivesItsStatusReplyAndValue)
{
    const std::vector<Outcome> rows = {
        {"valid four digits", false, "01F4\r", 1, "01F4", true, 500},
        {"negative", false, "FF9C\r", 1, "FF9C", true, -100},
        {"no value", false, "8000\r", 1, "8000", true, -32768},
        {"two digits are 0..255", false, "9C\r", 1, "9C", true, 156},
        {"three digits", false, "1F4\r", 6, "1F4", false, 0},
        {"lower case is not hexadecimal", false, "01f4\r", 5, "01f4", false, 0},
        {"not hexadecimal", false, "0G12\r", 5, "0G12", false, 0},
        {"more than five characters", false, "01F4\r\n", 6, "01F4", false, 0},
        {"question mark alone", false, "?", 7, "", false, 0},
        {"question mark then CR", false, "?\r", 6, "?", false, 0},
        {"ESC", false, "\x1b", 7, "", false, 0},
        {"nothing conclusive", false, "01", 3, "", false, 0},
        {"acknowledged", true, ".", 1, nullptr, false, 0},
        {"dot anywhere", true, "x.", 1, nullptr, false, 0},
        {"write rejected", true, "?", 7, nullptr, false, 0},
        {"write ESC", true, "\x1b", 7, nullptr, false, 0},
        {"write unanswered", true, "", 3, nullptr, false, 0},
    };
    Open(1);
    auto& l = ctx->link;
    for (const Outcome& o : rows) {
        SCOPED_TRACE(o.what);
        l.CommReply = QStringLiteral("before");
        emu->Script(1, o.raw);
        const int16_t before = 1234;
        if (o.write) {
            Write(1, "W", 1, before);
        } else {
            l.CommValue = before;
            Read(1, "Y", 3);
        }
        EXPECT_EQ(l.CommStatus, o.status);
        EXPECT_EQ(l.UnitStatus[1], o.status);
        EXPECT_EQ(l.CommReply.toStdString(), o.reply ? o.reply : "before");
        EXPECT_EQ(l.CommValue, o.valueChanged ? o.value : before);
        WaitOutQuiet(*ctx);
    }
}

TEST_F(Outcomes, UnitFaultsOnTheLine)
{
    Open(0);
    auto& l = ctx->link;
    emu->PushSamples(1, 3, {500, 510});
    Read(1, "X", 3);
    EXPECT_EQ(l.CommValue, 500);
    Read(1, "R", 3);
    EXPECT_EQ(l.CommValue, 1);
    Read(1, "X", 3);
    Read(1, "X", 3);
    EXPECT_EQ(l.CommStatus, StatusOk);
    EXPECT_EQ(l.CommValue, -32768) << "an empty store reads as no value";

    const struct {
        Fault fault;
        int status;
    } faults[] = {{Fault::Silent, 3}, {Fault::Reject, 7}, {Fault::Escape, 7}, {Fault::WrongLength, 6}, {Fault::NotHex, 5}};
    for (const auto& f : faults) {
        emu->SetFault(1, f.fault, 1);
        l.CommValue = 77;
        Read(1, "Y", 1);
        EXPECT_EQ(l.CommStatus, f.status);
        EXPECT_EQ(l.CommValue, 77);
        WaitOutQuiet(*ctx);
        Read(1, "Y", 1);
        EXPECT_EQ(l.CommStatus, StatusOk) << "the fault lasted one request";
    }
}

TEST_F(Outcomes, UnitStatusIsKeptPerUnit)
{
    Open(1);
    emu->SetPresent(2);
    Read(1, "Y", 0);
    Read(3, "Y", 0); // nobody answers as unit 3
    Read(2, "Y", 0);
    EXPECT_EQ(ctx->link.UnitStatus[1], StatusOk);
    EXPECT_EQ(ctx->link.UnitStatus[2], StatusOk);
    EXPECT_EQ(ctx->link.UnitStatus[3], StatusTimeout);
    EXPECT_EQ(ctx->link.UnitStatus[4], 0);
}

TEST_F(Outcomes, SilentUnitTimesOutAfterTheDeadlineOfTheClock)
{
    Open(1);
    emu->SetFault(1, Fault::Silent);
    clock.SetTimeOfDay(43200.0);
    ctx->link.CommValue = 5;
    Read(1, "Y", 1);
    EXPECT_EQ(ctx->link.CommStatus, StatusTimeout);
    EXPECT_EQ(ctx->link.CommValue, 5);
    // The pause and the deadline: the quiet kept for a late answer is not part of the request.
    const double spent = clock.Timer() - 43200.0;
    EXPECT_GT(spent, 0.1);
    EXPECT_LT(spent, 0.13);
}

TEST_F(Outcomes, WaitAcrossMidnightEndsAtItsBoundNotADayLater)
{
    Open(1);
    emu->SetFault(1, Fault::Silent);
    for (double start : {86399.95, 86399.99, 86389.0}) {
        SCOPED_TRACE(start);
        const QDate day = clock.Now().date();
        clock.SetTimeOfDay(start);
        Write(1, "Z", 1, 0);
        EXPECT_EQ(ctx->link.CommStatus, StatusTimeout);
        // Pause and wait: never more than the deadline's tenth of a second and the pause, however
        // the day wraps. The quiet kept for a late answer after it costs the next request, not this.
        const double spent = clock.Now().toMSecsSinceEpoch() - QDateTime(clock.Now().date(), QTime(0, 0), Qt::UTC).toMSecsSinceEpoch()
                           + (clock.Now().date() != day ? 86400000.0 : 0.0) - start * 1000.0;
        EXPECT_LT(spent, 150.0);
        EXPECT_GT(spent, 99.0);
        WaitOutQuiet(*ctx);
        clock.Set(QDateTime(day, QTime(12, 0), Qt::UTC));
    }
}

// The link is synchronous: once a request is answered, nothing of the port is left to wake the
// event loop (a write notifier left armed fires on every pass while the line can take data).
TEST_F(Outcomes, AnsweredRequestsLeaveNothingForTheEventLoop)
{
    for (int mode : {0, 1}) {
        SCOPED_TRACE(mode == 0 ? "direct" : "board");
        ClosePort(*ctx);
        Open(mode);
        emu->SetVar(1, 'Y', 1, 111);
        Read(1, "Y", 1);
        ASSERT_EQ(ctx->link.CommStatus, StatusOk);
        Write(1, "Z", 1, 2);
        ASSERT_EQ(ctx->link.CommStatus, StatusOk);
        ctx->link.CommAddr = QStringLiteral("20");
        ctx->link.CommValue = 0x81;
        WriteUnitReg(*ctx);
        ASSERT_EQ(ctx->link.CommStatus, StatusOk);
        for (const QSocketNotifier* n : ctx->Comm1->Port().findChildren<QSocketNotifier*>())
            EXPECT_FALSE(n->type() == QSocketNotifier::Write && n->isEnabled()) << "the write notifier is armed";
        struct Counter : QObject {
            int notified = 0;
            bool eventFilter(QObject*, QEvent* e) override
            {
                if (e->type() == QEvent::SockAct)
                    ++notified;
                return false;
            }
        } counter;
        for (QSocketNotifier* n : ctx->Comm1->Port().findChildren<QSocketNotifier*>())
            n->installEventFilter(&counter);
        QCoreApplication::processEvents();
        QCoreApplication::processEvents();
        EXPECT_EQ(counter.notified, 0);
    }
}

TEST_F(Outcomes, LateReplyIsNotTakenForTheNextAnswer)
{
    Open(1);
    emu->SetVar(1, 'Y', 1, 111);
    emu->SetVar(1, 'Y', 2, 222);
    emu->SetFault(1, Fault::Late, 1);
    Read(1, "Y", 1);
    EXPECT_EQ(ctx->link.CommStatus, StatusTimeout);
    emu->ReleaseLate(); // the answer to Y1 arrives between the two transactions
    Read(1, "Y", 2);
    EXPECT_EQ(ctx->link.CommStatus, StatusOk);
    EXPECT_EQ(ctx->link.CommValue, 222);
}

// After a request that got no answer in time the line is kept quiet for the late answer. The main
// timer asks LineReady, which never blocks, and sends nothing until the answer is in or could no
// longer come (1.1 s). A request of another caller costs the window no second: it waits until 0.2 s
// after the unanswered request; then one to another unit goes out, and one to the same unit fails
// without going out. Neither ends the quiet that the main timer keeps.
TEST_F(Outcomes, AfterATimeoutTheLineIsKeptQuietForTheMainTimerAndOtherRequestsWaitBriefly)
{
    Open(1);
    emu->SetPresent(2);
    emu->SetVar(1, 'Y', 1, 111);
    emu->SetVar(2, 'Y', 1, 222);

    // A late answer ends the quiet as soon as it is in.
    emu->SetFault(1, Fault::Late, 1);
    clock.SetTimeOfDay(43200.0);
    Read(1, "Y", 1);
    ASSERT_EQ(ctx->link.CommStatus, StatusTimeout);
    EXPECT_FALSE(LineReady(*ctx));
    EXPECT_FALSE(LineReady(*ctx)) << "asking does not end the quiet";
    emu->ReleaseLate();
    EXPECT_TRUE(LineReady(*ctx));
    EXPECT_TRUE(ctx->link.CommReceived.startsWith(QStringLiteral("006F"))) << "what came is kept";

    // A silent unit.
    emu->SetFault(1, Fault::Silent);
    clock.SetTimeOfDay(43200.0);
    Read(1, "Y", 1);
    ASSERT_EQ(ctx->link.CommStatus, StatusTimeout);
    const size_t asked = emu->RequestCount();
    const uint32_t sent = ctx->link.RequestsSent;

    // The same unit again, by read and by write: failed 0.2 s after the unanswered request, then
    // at once, and nothing sent.
    ctx->link.CommValue = 5;
    Read(1, "Y", 1);
    EXPECT_EQ(ctx->link.CommStatus, StatusTimeout);
    EXPECT_EQ(ctx->link.CommValue, 5);
    const float failedAt = clock.Timer();
    EXPECT_GE(failedAt, 43200.0f + 0.2f);
    EXPECT_LT(failedAt, 43200.0f + 0.25f);
    Write(1, "Z", 1, 0);
    EXPECT_EQ(ctx->link.CommStatus, StatusTimeout);
    EXPECT_EQ(ctx->link.UnitStatus[1], StatusTimeout);
    EXPECT_EQ(clock.Timer(), failedAt);
    EXPECT_EQ(ctx->link.RequestsSent, sent);

    // Another unit goes out, answered with its own value.
    Read(2, "Y", 1);
    EXPECT_EQ(ctx->link.CommStatus, StatusOk);
    EXPECT_EQ(ctx->link.CommValue, 222);
    EXPECT_LT(clock.Timer(), 43200.0f + 0.35f) << "the request waited for the main timer's quiet";

    // The main timer still waits for the late answer, and the silent unit is still not asked.
    EXPECT_FALSE(LineReady(*ctx));
    Read(1, "Y", 1);
    EXPECT_EQ(ctx->link.CommStatus, StatusTimeout);
    EXPECT_EQ(emu->RequestCount(), asked + 1);
    clock.SetTimeOfDay(43200.0 + 1.05);
    EXPECT_FALSE(LineReady(*ctx));
    // Unit 1's answer can no longer come; but the answer unit 2's read took may have been unit 1's,
    // and then unit 2's own may still come, until 1.1 s after that read.
    clock.SetTimeOfDay(43200.0 + 1.15);
    EXPECT_FALSE(LineReady(*ctx));
    clock.SetTimeOfDay(43200.0 + 1.35);
    EXPECT_TRUE(LineReady(*ctx));
    // Once the quiet is over the unit is asked again.
    Read(1, "Y", 1);
    EXPECT_EQ(ctx->link.CommStatus, StatusTimeout);
    EXPECT_EQ(emu->RequestCount(), asked + 2);

    // A port that cannot receive has nothing to wait for.
    ClosePort(*ctx);
    EXPECT_TRUE(LineReady(*ctx));
}

// A unit whose answer comes within the short wait is alive: the next request to it goes out.
TEST_F(Outcomes, UnitWhoseLateAnswerComesWithinTheShortWaitIsAskedAgain)
{
    Open(1);
    emu->SetVar(1, 'Y', 2, 222);
    emu->SetFault(1, Fault::Late, 1);
    clock.SetTimeOfDay(43200.0);
    Read(1, "Y", 1);
    ASSERT_EQ(ctx->link.CommStatus, StatusTimeout);
    clock.SetTimeOfDay(43200.15);
    emu->ReleaseLate();
    Read(1, "Y", 2);
    EXPECT_EQ(ctx->link.CommStatus, StatusOk);
    EXPECT_EQ(ctx->link.CommValue, 222);
}

// A late answer that has begun to come in when the short wait ends is let finish: its rest is not
// read as the next request's answer ("F4" of "01F4" would be a valid value).
TEST_F(Outcomes, LateAnswerHalfInIsLetFinishBeforeAnotherUnitIsAsked)
{
    Open(1);
    emu->SetPresent(2);
    emu->SetVar(2, 'Y', 1, 222);
    emu->SetFault(1, Fault::Silent);
    clock.SetTimeOfDay(43200.0);
    Read(1, "Y", 1);
    ASSERT_EQ(ctx->link.CommStatus, StatusTimeout);
    clock.SetTimeOfDay(43200.19);
    emu->SendUnprompted("01");
    EXPECT_FALSE(LineReady(*ctx));
    clock.SetTimeOfDay(43200.21);
    // The rest of the answer comes while the request to unit 2 waits for the line.
    emu->SendUnprompted("F4\r");
    Read(2, "Y", 1);
    EXPECT_EQ(ctx->link.CommStatus, StatusOk);
    EXPECT_EQ(ctx->link.CommValue, 222);
    EXPECT_TRUE(LineReady(*ctx)) << "the late answer is in: the quiet is over";
}

// A unit whose answers go astray rather than come late: once eight requests in a row have gone
// unanswered through their whole late bound, the line is kept quiet only 0.3 s after its next
// unanswered one. A late answer it sends after all, in that short quiet or between two later
// requests, is nobody's answer, and puts the unit back to the whole quiet.
TEST_F(Outcomes, AUnitThatLosesAnswersOutrightKeepsTheLineQuietBrieflyUntilOneComesLate)
{
    Open(1);
    emu->SetPresent(2);
    emu->SetVar(1, 'Y', 1, 111);
    emu->SetVar(2, 'Y', 1, 222);
    double at = 43200.0;
    // A request of unit 1 that gets no answer; the line is free again `free` seconds after it.
    const auto quietAfterLoss = [&](double free) {
        clock.SetTimeOfDay(at);
        Read(1, "Y", 1);
        EXPECT_EQ(ctx->link.CommStatus, StatusTimeout);
        clock.SetTimeOfDay(at + free - 0.05);
        EXPECT_FALSE(LineReady(*ctx)) << free;
        clock.SetTimeOfDay(at + free + 0.05);
        EXPECT_TRUE(LineReady(*ctx)) << free;
        at += 2;
    };
    // Eight lost in a row with no late answer, then the short quiet.
    const auto learn = [&] {
        emu->SetFault(1, Fault::Silent);
        for (int k = 0; k < 8; ++k)
            quietAfterLoss(1.1);
        quietAfterLoss(0.3);
    };
    // A request whose answer the unit holds back until ReleaseLate.
    const auto lateRead = [&] {
        emu->SetFault(1, Fault::Late, 1);
        clock.SetTimeOfDay(at);
        Read(1, "Y", 1);
        EXPECT_EQ(ctx->link.CommStatus, StatusTimeout);
    };
    learn();
    quietAfterLoss(0.3);

    // A late answer within the short quiet ends it, and the next lost answers keep the whole.
    lateRead();
    EXPECT_FALSE(LineReady(*ctx));
    emu->ReleaseLate();
    EXPECT_TRUE(LineReady(*ctx));
    at += 2;
    learn();

    // A late answer after the short quiet, before the next request (to another unit): that request
    // takes its own answer, and the unit is back to the whole quiet.
    lateRead();
    clock.SetTimeOfDay(at + 0.4);
    EXPECT_TRUE(LineReady(*ctx));
    const uint32_t lateBefore = ctx->link.LateAnswers;
    emu->ReleaseLate();
    Read(2, "Y", 1);
    EXPECT_EQ(ctx->link.CommStatus, StatusOk);
    EXPECT_EQ(ctx->link.CommValue, 222);
    EXPECT_EQ(ctx->link.LateAnswers, lateBefore + 1);
    at += 2;
    emu->SetFault(1, Fault::Silent);
    quietAfterLoss(1.1);
}

// Answers lost outright count towards the short quiet only while the unit keeps losing them: a
// punctual unit whose answer goes astray now and then, with a long run of answers in time between
// two losses, keeps the whole quiet after its ninth, however many it has lost over the day; a unit
// that loses one answer in a few comes to the short quiet.
TEST_F(Outcomes, OnlyAUnitThatKeepsLosingAnswersComesToTheShortQuiet)
{
    Open(1);
    const struct {
        const char* what;
        int unit;
        int answeredBetween; // answers in time after each lost one
        bool shortQuiet;
    } cases[] = {
        {"a lossy unit", 1, 3, true},
        {"a glitch now and then", 2, 64, false},
    };
    double at = 43200.0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        emu->SetPresent(c.unit);
        emu->SetVar(c.unit, 'Y', 1, 111);
        for (int k = 0; k <= 8; ++k) {
            emu->SetFault(c.unit, Fault::Silent, 1);
            clock.SetTimeOfDay(at);
            Read(c.unit, "Y", 1);
            ASSERT_EQ(ctx->link.CommStatus, StatusTimeout);
            clock.SetTimeOfDay(at + 0.35);
            if (k == 8) {
                EXPECT_EQ(LineReady(*ctx), c.shortQuiet) << "after the ninth lost answer";
            }
            clock.SetTimeOfDay(at + 1.2);
            ASSERT_TRUE(LineReady(*ctx));
            for (int n = 0; n < c.answeredBetween; ++n) {
                Read(c.unit, "Y", 1);
                ASSERT_EQ(ctx->link.CommValue, 111);
            }
            at += 2 + 0.02 * c.answeredBetween;
        }
    }
}

// The far end of the line goes away (the emulated units end, an adapter is pulled): the port is
// closed as soon as that is found, and every transaction then ends as on a closed port, at its
// deadline and without listening for a late answer that cannot come. Opened anew on a line that
// is there, the port works again.
TEST_F(Outcomes, PortThatHangsUpIsClosedAndAnsweredAsAClosedPort)
{
    for (int mode : {0, 1}) {
        SCOPED_TRACE(mode == 0 ? "direct" : "board");
        Open(mode);
        Read(1, "Y", 1);
        ASSERT_EQ(ctx->link.CommStatus, StatusOk);
        emu->HangUp();
        for (int i = 0; i < 3; ++i) {
            clock.SetTimeOfDay(43200.0);
            ctx->link.CommValue = 77;
            Read(1, "Y", 1);
            EXPECT_EQ(ctx->link.CommStatus, StatusTimeout);
            EXPECT_EQ(ctx->link.UnitStatus[1], StatusTimeout);
            EXPECT_EQ(ctx->link.CommValue, 77);
            EXPECT_GE(clock.Timer() - 43200.0, 0.1);
            EXPECT_LT(clock.Timer() - 43200.0, 0.13) << "nothing is listened for after the deadline";
        }
        EXPECT_FALSE(ctx->Comm1->PortOpen());
        Write(1, "Z", 1, 2);
        EXPECT_EQ(ctx->link.CommStatus, StatusTimeout);
        // A direct register write waits for no answer: as on a port that did not open, it reports
        // success.
        ctx->link.CommAddr = QStringLiteral("20");
        WriteUnitReg(*ctx);
        EXPECT_EQ(ctx->link.CommStatus, mode == 0 ? StatusOk : StatusTimeout);

        // New units on a new line, the port opened anew.
        ClosePort(*ctx);
        emu = std::make_unique<UnitEmulator>();
        qputenv("TOVMAR_COM9", emu->SlavePath().toLocal8Bit());
        Open(mode);
        emu->SetVar(1, 'Y', 1, 111);
        Read(1, "Y", 1);
        EXPECT_EQ(ctx->link.CommStatus, StatusOk);
        EXPECT_EQ(ctx->link.CommValue, 111);
        ClosePort(*ctx);
    }
}

// Whether the number of the line `name` (/dev/pts/N) is free: new pseudo-terminals are opened,
// which the system numbers from the lowest free number up, until one gets it or a higher one; a
// higher one shows the number taken at that moment. They are all closed again.
bool NumberFree(const QString& name)
{
    const int wanted = name.section(QLatin1Char('/'), -1).toInt();
    std::vector<int> masters;
    bool got = false;
    for (int i = 0; i < 256 && !got; ++i) {
        const int m = ::posix_openpt(O_RDWR | O_NOCTTY);
        if (m < 0)
            break;
        masters.push_back(m);
        char buf[64] = {};
        if (::ptsname_r(m, buf, sizeof buf) != 0)
            break;
        const int n = QString::fromLatin1(buf).section(QLatin1Char('/'), -1).toInt();
        got = n == wanted;
        if (n > wanted)
            break;
    }
    for (int m : masters)
        ::close(m);
    return got;
}

// Handles of this process open on the character device `rdev`.
int HandlesOn(dev_t rdev)
{
    int count = 0;
    DIR* dir = ::opendir("/proc/self/fd");
    if (dir == nullptr)
        return -1;
    while (const dirent* e = ::readdir(dir)) {
        struct stat st {};
        if (e->d_name[0] >= '0' && e->d_name[0] <= '9' && ::fstat(std::atoi(e->d_name), &st) == 0
            && S_ISCHR(st.st_mode) && st.st_rdev == rdev)
            ++count;
    }
    ::closedir(dir);
    return count;
}

// Units that hang up keep their line's number until the program's port has closed the line and
// given back the lock named after it, whether the units are still there or already gone when the
// port finds the line lost. Meanwhile no new pseudo-terminal, of this process or another, is given
// the number, so no other line finds that lock taken and the old name reaches no other units. The
// next units made let go of a number nothing here holds any more.
TEST_F(Outcomes, LineThatHangsUpKeepsItsNumberUntilThePortHasLetGo)
{
    for (const bool unitsGoFirst : {false, true}) {
        SCOPED_TRACE(unitsGoFirst ? "the units are gone before the port closes" : "the units stay");
        Open(1);
        const QString name = emu->SlavePath();
        struct stat st {};
        ASSERT_EQ(::stat(QFile::encodeName(name).constData(), &st), 0);
        emu->HangUp();
        EXPECT_FALSE(QFileInfo::exists(name)) << "the old name reaches nothing";
        if (unitsGoFirst)
            emu.reset();
        EXPECT_TRUE(ctx->Comm1->PortOpen()) << "the port has not looked at the line yet";
        Read(1, "Y", 1);
        EXPECT_EQ(ctx->link.CommStatus, StatusTimeout);
        ASSERT_FALSE(ctx->Comm1->PortOpen());
        EXPECT_TRUE(PortLocks(name).isEmpty()) << "the lock is given back";
        EXPECT_FALSE(NumberFree(name)) << "the number is still taken when the port has let go";
        emu = std::make_unique<UnitEmulator>();
        qputenv("TOVMAR_COM9", emu->SlavePath().toLocal8Bit());
        // The new units may be given the number again: their own handle is then the only one.
        struct stat now {};
        ASSERT_EQ(::stat(QFile::encodeName(emu->SlavePath()).constData(), &now), 0);
        EXPECT_EQ(HandlesOn(st.st_rdev), now.st_rdev == st.st_rdev ? 1 : 0) << "the old line is let go";
    }
}

// A line that hangs up while nothing is asked of it: the event loop, which reads the port between
// requests, finds the line readable on every pass with nothing to read. The port is closed there,
// so the loop goes back to sleep and the next request meets a closed port.
TEST_F(Outcomes, LineThatHangsUpBetweenRequestsIsClosedByTheEventLoop)
{
    Open(1);
    Read(1, "Y", 1);
    ASSERT_EQ(ctx->link.CommStatus, StatusOk);
    emu->HangUp();
    for (int i = 0; i < 100 && ctx->Comm1->PortOpen(); ++i)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    EXPECT_FALSE(ctx->Comm1->PortOpen());
    EXPECT_FALSE(ctx->Comm1->LastErrorText().isEmpty());
    Read(1, "Y", 1);
    EXPECT_EQ(ctx->link.CommStatus, StatusTimeout);
}

// The line stops taking output (the far end has flow-controlled it): every kind of transaction
// gives up on its request at the deadline of the program's clock and reports the port error, not
// a silent unit. The test clock's waits take no real time here, so any real-time wait would show.
TEST_F(Outcomes, RequestTheLineDoesNotTakeIsACommunicationErrorAtTheClocksDeadline)
{
    for (int mode : {0, 1}) {
        SCOPED_TRACE(mode == 0 ? "direct" : "board");
        ClosePort(*ctx);
        Open(mode);
        auto& l = ctx->link;
        const int fd = ctx->Comm1->Port().handle();
        ASSERT_EQ(tcflow(fd, TCOOFF), 0);
        const struct {
            const char* what;
            std::function<void()> run;
        } steps[] = {
            {"read", [this] { Read(1, "Y", 1); }},
            {"acknowledged write", [this] { Write(1, "Z", 1, 3); }},
            {"register write", [&l, this] {
                 l.CommAddr = QStringLiteral("20");
                 l.CommValue = 0x81;
                 WriteUnitReg(*ctx);
             }},
        };
        for (const auto& step : steps) {
            SCOPED_TRACE(step.what);
            clock.SetTimeOfDay(43200.0);
            l.CommValue = 77;
            step.run();
            EXPECT_EQ(l.CommStatus, StatusCommError);
            EXPECT_EQ(l.UnitStatus[1], StatusCommError);
            EXPECT_GE(clock.Timer() - 43200.0, 0.1) << "the request's deadline passed on the test clock";
            EXPECT_LT(clock.Timer() - 43200.0, 0.25);
        }
        EXPECT_TRUE(ctx->Comm1->PortOpen()) << "a stalled line is not a lost port";
        // Once the line moves again, the next request goes out alone: nothing of the abandoned
        // ones is left to run in front of it.
        ASSERT_EQ(tcflow(fd, TCOON), 0);
        emu->ClearRequests();
        emu->SetVar(1, 'Y', 2, 222);
        Read(1, "Y", 2);
        EXPECT_EQ(l.CommStatus, StatusOk);
        EXPECT_EQ(l.CommValue, 222);
        EXPECT_EQ(emu->Requests(), std::vector<std::string>{mode == 0 ? "Y02?" : "np22?"});
        EXPECT_EQ(emu->Var(1, 'Z', 1), 0);
    }
}

// --- Opening the port ---------------------------------------------------------------------

class Opening : public LinkFixture {};

TEST_F(Opening, NoPortNumberMeansSimulated)
{
    for (const char* port : {"----", " ----", "", "COMx", "COM0"}) {
        SCOPED_TRACE(port);
        ctx->settings.CommPort = QString::fromLatin1(port);
        OpenPort(*ctx);
        EXPECT_TRUE(ctx->link.CommSimulated);
        EXPECT_TRUE(ctx->link.CommOpen);
        EXPECT_EQ(ctx->link.CommText, QStringLiteral("(simulated)"));
        EXPECT_EQ(ctx->link.ErrNo, 0);
        EXPECT_FALSE(ctx->Comm1->PortOpen());
    }
}

// The settings dialog picks its list entry by the same number the link opens.
TEST_F(Opening, PortNumberOfThePortName)
{
    const struct {
        const char* name;
        int number;
    } rows[] = {
        {"COM3", 3},   {" COM12", 12}, {"COM30 ", 30}, {"  COM9  ", 9}, {"COM 7", 7}, {"COM3x", 3},
        {"com4", 4},   {"----", 0},    {" ----", 0},   {"", 0},         {"COM", 0},   {"COMx", 0},
        {"COM0", 0},   {"COM-2", -2},  {"3", 0},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.name);
        EXPECT_EQ(PortNumber(QString::fromLatin1(r.name)), r.number);
    }
}

TEST_F(Opening, InterfaceTypeChoosesFormAndLineSettings)
{
    const struct {
        int mode;
        bool direct;
        const char* settings;
    } rows[] = {{0, true, "4800,n,8,2"}, {1, false, "9600,e,8,1"}, {2, false, "9600,e,8,1"}, {3, true, "4800,n,8,2"}, {-1, true, "4800,n,8,2"}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.mode);
        ClosePort(*ctx);
        Open(r.mode);
        EXPECT_EQ(ctx->link.CommDirect, r.direct);
        EXPECT_FALSE(ctx->link.CommSimulated);
        // A pseudo-terminal drops parity on the wire: what counts is what the control has set.
        EXPECT_EQ(ctx->Comm1->Settings().toStdString(), r.settings);
        EXPECT_EQ(ctx->link.CommText.toStdString(), std::string("COM9: ") + r.settings);
        emu->ClearRequests();
        Read(1, "Y", 3);
        EXPECT_EQ(ctx->link.CommStatus, StatusOk);
        EXPECT_EQ(emu->Requests().at(0), r.direct ? "Y03?" : "np23?");
    }
}

// A board's port must open every time, not only the first: the settings dialog closes the port and
// opens it again, and a restart finds the line as the last run left it, which after a run that was
// killed is the line already set up for a board (a pseudo-terminal keeps all of that but parity).
TEST_F(Opening, BoardPortOpensAgainOnTheSameLine)
{
    struct Line {
        int fd;
        ~Line() { if (fd >= 0) ::close(fd); }
    } line{::open(emu->SlavePath().toLocal8Bit().constData(), O_RDWR | O_NOCTTY)};
    ASSERT_GE(line.fd, 0);
    termios setUp{};
    emu->SetVar(1, 'Y', 3, 0x1234);
    const char* rounds[] = {"first opening", "closed and opened again", "the other board", "restart",
                            "restart after a killed run", "once more after that"};
    for (int round = 0; round < 6; ++round) {
        SCOPED_TRACE(rounds[round]);
        if (round >= 3)
            ctx = std::make_unique<Context>(clock); // the old run's port is closed here
        if (round == 4) {
            ASSERT_EQ(tcsetattr(line.fd, TCSANOW, &setUp), 0);
        }
        ClosePort(*ctx);
        Open(round == 2 ? 2 : 1);
        if (round == 0) {
            ASSERT_EQ(tcgetattr(line.fd, &setUp), 0);
        }
        EXPECT_TRUE(ctx->Comm1->PortOpen());
        EXPECT_EQ(ctx->Comm1->Settings().toStdString(), "9600,e,8,1");
        EXPECT_EQ(ctx->link.CommText.toStdString(), "COM9: 9600,e,8,1");
        emu->ClearRequests();
        Read(1, "Y", 3);
        EXPECT_EQ(ctx->link.CommStatus, StatusOk);
        EXPECT_EQ(ctx->link.CommValue, 0x1234);
        ASSERT_EQ(emu->Requests().size(), 1u);
        EXPECT_EQ(emu->Requests().at(0), "np23?");
    }
    // Direct wiring on the same line, then a board again.
    ClosePort(*ctx);
    Open(0);
    EXPECT_EQ(ctx->Comm1->Settings().toStdString(), "4800,n,8,2");
    Read(1, "Y", 3);
    EXPECT_EQ(ctx->link.CommStatus, StatusOk);
    ClosePort(*ctx);
    Open(1);
    EXPECT_EQ(ctx->Comm1->Settings().toStdString(), "9600,e,8,1");
    Read(1, "Y", 3);
    EXPECT_EQ(ctx->link.CommStatus, StatusOk);
}

TEST_F(Opening, MissingDeviceFailsWithNumberAndTextAndReadsTimeOut)
{
    ctx->settings.CommPort = QStringLiteral("COM11");
    qputenv("TOVMAR_COM11", "/nonexistent/tty-of-nobody");
    OpenPort(*ctx);
    qunsetenv("TOVMAR_COM11");
    EXPECT_NE(ctx->link.ErrNo, 0);
    EXPECT_FALSE(ctx->link.ErrText.isEmpty());
    qputenv("TOVMAR_COM11", "/nonexistent/tty-of-nobody");
    EXPECT_EQ(PortDevice(*ctx), "/nonexistent/tty-of-nobody (TOVMAR_COM11)");
    qunsetenv("TOVMAR_COM11");
    EXPECT_EQ(PortDevice(*ctx), "/dev/ttyS10") << "without the variable, the system's own port";
    EXPECT_FALSE(ctx->link.CommOpen);
    EXPECT_FALSE(ctx->link.CommSimulated);
    ctx->link.CommValue = 9;
    const float before = clock.Timer();
    Read(2, "Y", 1);
    EXPECT_EQ(ctx->link.CommStatus, StatusTimeout);
    EXPECT_EQ(ctx->link.UnitStatus[2], StatusTimeout);
    EXPECT_EQ(ctx->link.CommValue, 9);
    EXPECT_NEAR(clock.Timer() - before, 0.11, 0.02);
    // A direct register write needs no answer and still reports success.
    ctx->link.CommAddr = QStringLiteral("20");
    WriteUnitReg(*ctx);
    EXPECT_EQ(ctx->link.CommStatus, StatusOk);
}

// A second copy of the program on the same port (another program folder, the same TOVMAR_COMn) is
// told that the port is in use and by which process, not sent to look for a permission it has;
// once the first copy lets go, the port opens. Also through a link to the device, as the emulated
// units' port is named.
TEST_F(Opening, PortThatAnotherProgramHoldsIsToldInUseByThatProcess)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString link = dir.filePath(QStringLiteral("port"));
    ASSERT_TRUE(QFile::link(emu->SlavePath(), link));
    const QString holder = QStringLiteral("The port is in use by another program (%1, process %2)")
                               .arg(QCoreApplication::applicationName())
                               .arg(QCoreApplication::applicationPid());
    for (const QString& device : {emu->SlavePath(), link}) {
        SCOPED_TRACE(device.toStdString());
        qputenv("TOVMAR_COM9", device.toLocal8Bit());
        Open(0);
        Context second(clock);
        second.settings.CommPort = QStringLiteral("COM9");
        second.settings.CommMode = 0;
        OpenPort(second);
        EXPECT_EQ(second.link.ErrNo, SerialControl::ErrInUse);
        EXPECT_EQ(second.link.ErrText.toStdString(), holder.toStdString());
        EXPECT_FALSE(second.link.CommOpen);

        ClosePort(*ctx);
        OpenPort(second);
        EXPECT_EQ(second.link.ErrNo, 0) << second.link.ErrText.toStdString();
        EXPECT_TRUE(second.link.CommOpen);
        ClosePort(second);
    }
}

TEST_F(Opening, DefaultDeviceOfAPortNumber)
{
    qunsetenv("TOVMAR_COM4");
    ASSERT_TRUE(ctx->Comm1->SetCommPort(4));
    EXPECT_EQ(ctx->Comm1->DeviceName(), QStringLiteral("/dev/ttyS3"));
    qputenv("TOVMAR_COM4", "/dev/pts/77");
    EXPECT_EQ(ctx->Comm1->DeviceName(), QStringLiteral("/dev/pts/77"));
    qunsetenv("TOVMAR_COM4");
}

TEST_F(Opening, EscapeGoesOnlyToAnOpenBoard)
{
    Open(0);
    SendEsc(*ctx);
    ClosePort(*ctx);
    Open(1);
    SendEsc(*ctx);
    Read(1, "Y", 0); // the ESC is on the line before this request
    EXPECT_EQ(emu->EscCount(), 1);
    ClosePort(*ctx);
    SendEsc(*ctx);
    ctx->settings.CommPort = QStringLiteral("----");
    OpenPort(*ctx);
    SendEsc(*ctx);
    ctx->settings.CommPort = QStringLiteral("COM9");
    ctx->settings.CommMode = 1;
    OpenPort(*ctx);
    Read(1, "Y", 0);
    EXPECT_EQ(emu->EscCount(), 1) << "nothing sent in direct, closed or simulated mode";
}

// --- Pause and events ---------------------------------------------------------------------

TEST_F(Opening, PauseIsOneWaitOfTenMillisecondsButNeverInTheLastSecondsOfTheDay)
{
    Open(0);
    const struct {
        double start;
        double pause;
        int waits;
    } rows[] = {{43200.0, 0.01, 1}, {86389.0, 0.01, 1}, {86389.996, 0.004, 1}, {86395.0, 0.0, 0}, {86391.0, 0.0, 0}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.start);
        clock.SetTimeOfDay(r.start);
        const int before = clock.pauseCalls;
        PauseLink(*ctx);
        // Deadlines are single precision: near 86400 s a step of the clock is about 8 ms.
        EXPECT_NEAR(clock.Timer() - r.start, r.pause, 0.008);
        // The pause waits once for its whole time instead of reading the clock in a loop.
        EXPECT_EQ(clock.pauseCalls - before, r.waits);
        if (r.start < 86390.0) {
            EXPECT_LE(clock.Timer(), 86390.008f) << "no pause runs into the last ten seconds";
        }
    }
    ctx->settings.CommPort = QStringLiteral("----");
    ClosePort(*ctx);
    OpenPort(*ctx);
    clock.SetTimeOfDay(43200.0);
    PauseLink(*ctx);
    EXPECT_FLOAT_EQ(clock.Timer(), 43200.0f);
}

TEST_F(Opening, PortEventsGoToTheWaitsOrToTheTerminal)
{
    FakeTerminal terminal;
    ctx->views.terminal = &terminal;
    const int& received = terminal.received;
    Comm1_OnComm(*ctx, 1004);
    EXPECT_EQ(ctx->link.LastCommEvent, 1004);
    ctx->link.TermOpen = true;
    ctx->link.LastCommEvent = 0;
    Comm1_OnComm(*ctx, SerialControl::EvReceive);
    Comm1_OnComm(*ctx, 1004);
    EXPECT_EQ(ctx->link.LastCommEvent, 0);
    EXPECT_EQ(received, 1);
}

// --- Simulated units ------------------------------------------------------------------------

class Simulated : public LinkFixture {
protected:
    void SetUp() override
    {
        LinkFixture::SetUp();
        ctx->settings.CommPort = QStringLiteral("----");
        OpenPort(*ctx);
    }
};

TEST_F(Simulated, WrittenValuesReadBackAndEverythingElseIsZero)
{
    auto& l = ctx->link;
    const float t0 = clock.Timer();
    Write(2, "Y", 3, 500);
    EXPECT_EQ(l.CommStatus, StatusOk);
    EXPECT_EQ(l.CommReply, QStringLiteral("1F4"));
    Read(2, "Y", 3);
    EXPECT_EQ(l.CommValue, 500);
    EXPECT_EQ(l.CommReply, QStringLiteral("1F4"));
    Read(3, "Y", 3);
    EXPECT_EQ(l.CommValue, 0);
    EXPECT_EQ(l.CommReply, QStringLiteral("0"));
    Write(1, "W", 1, -100);
    EXPECT_EQ(l.CommReply, QStringLiteral("FF9C"));
    EXPECT_EQ(l.UnitStatus[1], StatusOk);
    EXPECT_EQ(l.UnitStatus[2], StatusOk);
    EXPECT_EQ(clock.Timer(), t0) << "a simulated transaction takes no time";

    l.CommAddr = QStringLiteral("3F");
    l.CommValue = 0x42;
    l.CommReply = QStringLiteral("kept");
    WriteUnitReg(*ctx);
    EXPECT_EQ(l.CommReply, QStringLiteral("kept"));
    l.CommValue = 0;
    ReadUnitReg(*ctx);
    EXPECT_EQ(l.CommValue, 0x42);
    l.CommAddr = QStringLiteral("FFF"); // clamps to the last register
    ReadUnitReg(*ctx);
    EXPECT_EQ(l.CommValue, 0);
    l.CommAddr = QStringLiteral("7F");
    ReadUnitReg(*ctx);
    EXPECT_EQ(l.CommValue, 0);

    l.CommAddr = QStringLiteral("8000");
    l.CommValue = 2;
    WriteUnitMem(*ctx);
    l.CommValue = 0;
    ReadUnitMem(*ctx);
    EXPECT_EQ(l.CommValue, 2);
    EXPECT_EQ(l.SimMem[0], 2);
}

TEST_F(Simulated, OutsideTheStoresNothingChangesButTheStatusIsOk)
{
    auto& l = ctx->link;
    l.CommValue = 42;
    Write(9, "Y", 1, 42); // unit outside 0..7
    EXPECT_EQ(l.CommStatus, StatusOk);
    Read(9, "Y", 1);
    EXPECT_EQ(l.CommValue, 42);
    Read(1, "Y", 16);
    EXPECT_EQ(l.CommValue, 42);
    Read(1, "A", 1); // before "G": no slot
    EXPECT_EQ(l.CommValue, 42);
    EXPECT_EQ(l.UnitStatus[1], StatusOk);
}

} // namespace
