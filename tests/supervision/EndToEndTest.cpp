#include "MainWindowFixture.h"
#include "core/ui/TovWait.h"
#include "operation/Installation.h"
#include "operation/ui/TovRec.h"
#include "operation/ui/TovWork.h"
#include "supervision/MainLoop.h"

#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTimer>
#include <QToolButton>
#include <QtEndian>

#include <functional>
#include <string>
#include <vector>

namespace {

// An operator's whole session against emulated units on a direct line, from the main window: a
// test is installed, its worksheet opened through its row button, recording started (the wait
// window stepped by the main timer), the main timer collects for minutes of the test clock while
// the unit stores samples, recording is stopped and a new file with another sampling time is
// opened through the recording dialog, then recording goes on into the new file. Everything that
// reaches the unit and the disk is checked: the requests of each command, every row of both files,
// their headers and the settings file.
class EndToEnd : public MainWindowFixture {
protected:
    static constexpr int kTest = 2;
    static constexpr int kUnit = 1;
    // The recorded inputs in the order of their columns in a row of the data file.
    const std::vector<int> inputs{1, 2, 5};

    void SetUp() override
    {
        MainWindowFixture::SetUp();
        MakeForm();
    }

    using Row = std::vector<int>;

    // One sample as the unit stores it: a value per recorded input, distinct for every input and
    // every sample (one of them negative) so that a row in the wrong column or order shows.
    static Row Sample(int k) { return {200 + k, -(300 + k), 500 + 7 * k}; }

    void Push(int k)
    {
        const Row s = Sample(k);
        for (size_t c = 0; c < inputs.size(); ++c)
            emu->PushSamples(kUnit, inputs[c], {static_cast<int16_t>(s[c])});
    }

    // Runs the main timer for `seconds` of the test clock, 0.05 s per tick; while `pushing`, the
    // unit stores a new sample every 10 s, numbered on from `next`.
    void Collect(double seconds, bool pushing, int& next)
    {
        const float end = clock.Timer() + float(seconds);
        float nextPush = clock.Timer();
        while (clock.Timer() < end) {
            if (pushing && clock.Timer() >= nextPush) {
                Push(next++);
                nextPush += 10;
            }
            Timer_Main_Timer(*ctx);
            clock.Advance(0.05);
        }
    }

    // Clicks a button that opens the wait window; the main timer steps the window's bar (it sends
    // nothing meanwhile) until it closes by itself. Bounded: after 1000 ticks the window is closed
    // and the test fails.
    void ClickThroughWait(QToolButton* button)
    {
        int ticks = 0;
        bool waited = false;
        QTimer mainTimer;
        mainTimer.setInterval(0);
        QObject::connect(&mainTimer, &QTimer::timeout, [&] {
            if (ctx->sup.ActiveFormCode != CodeWait)
                return;
            waited = true;
            clock.Advance(0.05);
            Timer_Main_Timer(*ctx);
            if (++ticks > 1000 && ctx->views.wait) {
                ADD_FAILURE() << "the wait window did not close by itself";
                ctx->views.wait->Close();
            }
        });
        mainTimer.start();
        button->click();
        mainTimer.stop();
        EXPECT_TRUE(waited) << "the recording start holds the operator in the wait window";
    }

    QByteArray FileBytes(const QString& name) const
    {
        QFile f(ctx->settings.DefPath + u'/' + name);
        EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << name.toStdString();
        return f.readAll();
    }
    static int Word(const QByteArray& b, int offset) { return qFromLittleEndian<qint16>(b.constData() + offset); }

    // The rows after the header, three 16-bit values each.
    std::vector<Row> Rows(const QByteArray& b) const
    {
        const int n = int(inputs.size());
        EXPECT_EQ((b.size() - kRecordBytes) % (2 * n), 0) << "no partial row";
        std::vector<Row> rows;
        for (qsizetype p = kRecordBytes; p + 2 * n <= b.size(); p += 2 * n) {
            Row r;
            for (int c = 0; c < n; ++c)
                r.push_back(Word(b, int(p) + 2 * c));
            rows.push_back(r);
        }
        return rows;
    }

    // What a recording of samples first..last (inclusive) leaves: the first one twice.
    static std::vector<Row> Expected(int first, int last)
    {
        std::vector<Row> rows{Sample(first)};
        for (int k = first; k <= last; ++k)
            rows.push_back(Sample(k));
        return rows;
    }

    QString ActiveLine() const
    {
        QFile f(ctx->core.AppPath + QStringLiteral("TOVMAR.USR"));
        EXPECT_TRUE(f.open(QIODevice::ReadOnly));
        for (const QByteArray& line : f.readAll().split('\n'))
            if (line.startsWith("\"ACTIVE02"))
                return QString::fromLatin1(line);
        return {};
    }

    // Checks what the main timer sent while collecting: only reads (no command reaches the unit),
    // only of the worksheet's live values, of the stores' counts (which show them level after the
    // start's emptyings) and of the samples, and the samples read whole, the
    // highest input first, each sample exactly once; `samples` is how many it should have read.
    void CheckCollectionRequests(const std::vector<std::string>& requests, int samples)
    {
        std::string samplesRead;
        int lastInputReads = 0;
        for (const std::string& q : requests) {
            EXPECT_EQ(q.find('='), std::string::npos) << "a write while collecting: " << q;
            ASSERT_FALSE(q.empty());
            EXPECT_NE(std::string("TZWYXR").find(q[0]), std::string::npos) << q;
            if (q[0] == 'X') {
                samplesRead += q;
                lastInputReads += q == "X01?";
            }
        }
        // A unit with nothing left answers the first read without a value; otherwise the sample
        // is read from input 5 down to input 1.
        static const QRegularExpression whole(QStringLiteral("^(X05\\?(X02\\?X01\\?)?)*$"));
        EXPECT_TRUE(whole.match(QString::fromStdString(samplesRead)).hasMatch()) << samplesRead;
        EXPECT_EQ(lastInputReads, samples);
    }

    std::vector<std::string> Texts() const
    {
        std::vector<std::string> out;
        for (const auto& m : messages)
            out.push_back((m.title + u'|' + m.text).toStdString());
        return out;
    }
};

TEST_F(EndToEnd, InstallRecordStopAndNewFileFromTheMainWindow)
{
    Open(0);
    emu->SetVar(kUnit, 'T', 0, 0);

    // ---- the installation: unit 1, controller on input 1, reference on 2, measuring on 5 ----
    InstallationRecords inst = TakeInstallation(*ctx);
    TestRecord& wanted = inst[kTest];
    wanted.UnitNo = kUnit;
    wanted.InputRole[1] = RoleController;
    wanted.InputRole[2] = RoleReference;
    wanted.InputRole[5] = RoleMeasuring;
    wanted.Designation = ComposeDesignation(QStringLiteral("abc"), QStringLiteral("Oven"));
    ASSERT_EQ(FindInstallationError(inst).row, 0);
    ApplyInstallation(*ctx, inst);
    const QString first = QStringLiteral("M260302A.ABC"); // the test clock's day
    ASSERT_EQ(ctx->core.DataFileName[kTest], first);
    EXPECT_EQ(ActiveLine(), QStringLiteral("\"ACTIVE02:: M260302A.ABC\"\r"));
    const QByteArray installed = FileBytes(first);
    ASSERT_EQ(installed.size(), kRecordBytes);
    EXPECT_EQ(Word(installed, 40), 0) << "a new test does not record yet";
    EXPECT_EQ(Word(installed, 44), 10) << "the default sampling, 100 s";

    // The main window builds the row of the new test on its ticks.
    ctx->sup.ActiveFormCode = CodeMain;
    int unused = 0;
    Collect(2, false, unused);
    ASSERT_TRUE(Shown(form->cmd_Work[kTest]));

    // ---- the worksheet, opened through the row button ----
    int next = 0; // the number of the next sample the unit stores
    bool opened = false;
    QTimer::singleShot(0, [&] {
        auto* w = qobject_cast<TovWork*>(QApplication::activeModalWidget());
        ASSERT_NE(w, nullptr) << "the worksheet is the modal window";
        opened = true;
        EXPECT_EQ(ctx->sup.ActiveFormCode, CodeWorksheet);

        // Recording start: S := 10 (100 s) and R := 0 for each recorded input, ascending (a direct
        // request names the unit less one, then the input), while the wait window holds the
        // operator; recording begins only after it.
        emu->ClearRequests();
        ClickThroughWait(w->cmd_Rec[1]);
        EXPECT_EQ(emu->Requests(),
                  (std::vector<std::string>{"S01=A\r", "R01=0\r", "S02=A\r", "R02=0\r", "S05=A\r", "R05=0\r"}));
        EXPECT_EQ(ctx->sup.ActiveFormCode, CodeWorksheet);
        EXPECT_EQ(ctx->core.TestTable[kTest].Recording, 1);
        EXPECT_EQ(Word(FileBytes(first), 40), 1) << "the header is written at the start";

        // Three minutes of samples, then the main timer empties the unit's store.
        emu->ClearRequests();
        Collect(180, true, next);
        Collect(30, false, next);
        CheckCollectionRequests(emu->Requests(), next);
        for (int i : inputs)
            EXPECT_EQ(emu->Stored(kUnit, i), 0u) << "input " << i << " collected";
        EXPECT_EQ(next, 18);

        // Stop: asked first, nothing sent.
        emu->ClearRequests();
        w->cmd_Rec[2]->click();
        EXPECT_TRUE(emu->Requests().empty());
        EXPECT_EQ(ctx->core.TestTable[kTest].Recording, 0);
        // A sample the unit stores now is not taken any more.
        Push(100);
        Collect(30, false, next);
        EXPECT_EQ(emu->Stored(kUnit, 1), 1u);

        // A new file with 60 s through the recording dialog; nothing sent.
        emu->ClearRequests();
        bool dialog = false;
        QTimer::singleShot(0, [&] {
            auto* rec = qobject_cast<TovRec*>(QApplication::activeModalWidget());
            ASSERT_NE(rec, nullptr) << "the recording dialog is the modal window";
            dialog = true;
            EXPECT_EQ(ctx->sup.ActiveFormCode, CodeRec);
            EXPECT_EQ(rec->Cbo_Sampl->currentText(), QStringLiteral("100"));
            rec->Cbo_Sampl->setEditText(QStringLiteral("60"));
            QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
            QApplication::sendEvent(rec->Cbo_Sampl->lineEdit(), &enter);
            if (rec->isVisible()) {
                ADD_FAILURE() << "the dialog stayed open";
                rec->CloseForm();
            }
        });
        w->cmd_New->click();
        EXPECT_TRUE(dialog);
        EXPECT_TRUE(emu->Requests().empty());
        EXPECT_EQ(ctx->sup.ActiveFormCode, CodeWorksheet);
        EXPECT_EQ(w->TovFile->text(), QStringLiteral("m260302b.abc"));

        // Recording again, now into the new file at 60 s: the unit gets S := 6, and R := 0 drops
        // the sample it stored while recording was off, so it never reaches either file.
        emu->ClearRequests();
        ClickThroughWait(w->cmd_Rec[1]);
        EXPECT_EQ(emu->Requests(),
                  (std::vector<std::string>{"S01=6\r", "R01=0\r", "S02=6\r", "R02=0\r", "S05=6\r", "R05=0\r"}));
        for (int i : inputs)
            EXPECT_EQ(emu->Stored(kUnit, i), 0u) << "R := 0 empties the store of input " << i;
        emu->ClearRequests();
        next = 40;
        Collect(120, true, next);
        Collect(30, false, next);
        CheckCollectionRequests(emu->Requests(), next - 40);
        EXPECT_EQ(next, 52);
        w->cmdExit_Click();
    });
    form->cmd_Work[kTest]->click();
    ASSERT_TRUE(opened);
    EXPECT_EQ(ctx->sup.ActiveFormCode, CodeMain);

    // The questions of the stop and of the new file, answered with OK; no file failed.
    EXPECT_EQ(Texts(), (std::vector<std::string>{" |stop acquisition", "recording|create a new file"}));
    EXPECT_TRUE(notices.empty());

    // The first file: kept (it has samples) with recording off and the old sampling time, and
    // every sample of the first recording in its columns, the first one twice.
    const QByteArray old = FileBytes(first);
    EXPECT_EQ(Word(old, 40), 0);
    EXPECT_EQ(Word(old, 44), 10);
    EXPECT_EQ(Rows(old), Expected(0, 17));

    // The new file: the new sampling time, recording on since the second start, and only the
    // samples of the second recording.
    const QString second = QStringLiteral("M260302B.ABC");
    EXPECT_EQ(ctx->core.DataFileName[kTest], second);
    const QByteArray now = FileBytes(second);
    EXPECT_EQ(Word(now, 40), 1);
    EXPECT_EQ(Word(now, 44), 6);
    EXPECT_EQ(now.left(kRecordBytes), RecordToBytes(ctx->core.TestTable[kTest])) << "the header is the test's record";
    EXPECT_EQ(Rows(now), Expected(40, 51));
    EXPECT_EQ(ctx->core.SampleCount[kTest], 13);
    EXPECT_EQ(ActiveLine(), QStringLiteral("\"ACTIVE02:: M260302B.ABC\"\r"));
}

} // namespace
