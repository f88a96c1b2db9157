/*
 * Gives the output tests a small data file, written from a known record and rows into DefPath and
 * opened as data file 0. Opening builds the curve list, invalidates both views and ticks the
 * overview and then the part view, so view state is ready before each test. The host hooks only
 * count their calls, and the message hook logs "title|text" and answers through answer, or Ok when
 * answer is empty. The locale is fixed to US English in SetUp and put back in TearDown.
 */
#pragma once

#include "GraphFixture.h"
#include "graph/GraphExport.h"

#include <QLocale>

#include <string>
#include <vector>

// The hand-made file M261213A.ABC: 4 inputs with the roles 1, 2, 3, 3 and the colours 2, 0, 4, 0
// (inputs 1 and 3 shown, the reference 2 hidden), names "Oven", "Ref", "Sample", "Spare", 10 s,
// five rows, and its part view 0..1 min set up as the drawing timer does.
class OutputFixture : public GraphFixture {
protected:
    QLocale savedLocale;
    // Counts of each host hook call, compared by tests to check that the timer is switched off and
    // back on in pairs.
    int timerOffs = 0, timerOns = 0, restores = 0, cancels = 0, yields = 0;
    OutputHost host;
    std::vector<std::string> asked; // "title|text" of every message, in order
    std::function<MsgAnswer(const MessageRequest&)> answer;

    static QString Name() { return QStringLiteral("M261213A.ABC"); }
    QString FilePath() const { return ctx->settings.DefPath + QLatin1Char('/') + Name(); }

    // The part codes equal the full overview window. With XMax 1, X codes 7689..29211 cover 0..1
    // min, and Y codes 4692..28083 cover 0..100 °C.
    static TestRecord Record()
    {
        TestRecord r;
        r.UnitNo = 1;
        r.InputCount = 4;
        r.CtrlInput = 1;
        r.RefInput = 2;
        const int16_t roles[] = {1, 2, 3, 3};
        const int16_t colours[] = {2, 0, 4, 0};
        const char* names[] = {"Oven", "Ref", "Sample", "Spare"};
        for (int i = 1; i <= 4; ++i) {
            r.InputRole[i] = roles[i - 1];
            r.InputColor[i] = colours[i - 1];
            r.InputName[i] = QString::fromLatin1(names[i - 1]);
            r.InputComment[i] = QStringLiteral("comment %1").arg(i);
        }
        r.Sampling = 1;
        r.XMax = 1;
        r.YMax = 100;
        r.YMin = 0;
        r.PartX1 = 7689;
        r.PartX2 = 29211;
        r.PartY1 = 4692;
        r.PartY2 = 28083;
        r.Recording = 1;
        r.MarkCount = 1;
        r.MarkPos[1] = 9000;
        r.MarkPos[2] = 9000;
        r.MarkPos[3] = 15000;
        r.MarkPos[4] = 20000;
        r.MarkText[1] = QStringLiteral("peak");
        r.Designation = QStringLiteral("ABC: Oven 3");
        r.StartTime = QStringLiteral("12-13-2026 / 10:00");
        return r;
    }
    // The record of a file of one input, which is also its reference, over 90 hours: room for a
    // file of 32,000 rows.
    static TestRecord OneInputRecord()
    {
        // Only input 1 stays recorded, and as it is also the reference it stays in a sub-file. The
        // longer XMax leaves room for many more rows.
        TestRecord r = Record();
        r.InputCount = 1;
        r.RefInput = 1;
        for (int i = 2; i <= 4; ++i)
            r.InputRole[i] = 0;
        r.XMax = 5400;
        return r;
    }
    static QByteArray Rows()
    {
        // Five rows of four values each, one value per input in input order.
        return RowBytes({400, 400, 399, 1000}) + RowBytes({410, 400, 399, 1001}) + RowBytes({420, 401, -247, 1002})
            + RowBytes({430, 402, 0, 1003}) + RowBytes({440, 403, 20, 1004});
    }

    void SetUp() override
    {
        GraphFixture::SetUp();
        savedLocale = QLocale();
        // A fixed locale keeps numbers and texts formatted by the code the same on every machine.
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
        OpenFile(Record(), Rows());
        host.SetTimer = [this](bool on) { ++(on ? timerOns : timerOffs); };
        host.RestoreScreen = [this] { ++restores; };
        host.CancelTool = [this] { ++cancels; };
        host.Yield = [this] { ++yields; };
        ctx->ui.hooks.Message = [this](const MessageRequest& r) {
            asked.push_back((r.title + QStringLiteral("|") + r.text).toStdString());
            return answer ? answer(r) : MsgAnswer::Ok;
        };
    }
    void TearDown() override
    {
        QLocale::setDefault(savedLocale);
        GraphFixture::TearDown();
    }

    void OpenFile(const TestRecord& rec, const QByteArray& rows)
    {
        // The file is the record's bytes followed directly by the rows. A failed ASSERT here
        // returns only from OpenFile, not from the test.
        QFile f(FilePath());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(RecordToBytes(rec));
        f.write(rows);
        f.close();
        ctx->core.DataFileDir[0] = ctx->settings.DefPath;
        ctx->core.DataFileName[0] = Name();
        OpenDataFile(*ctx, 0);
        ASSERT_NE(DataFileHandle(*ctx, 0), nullptr);
        ctx->core.CurTest = 0;
        BuildCurveList(*ctx, g);
        // Both views are invalidated so that Tick(0) and then Tick(1) rebuild them from this file.
        // The part view needs the overview first.
        ctx->sup.OverviewValid = false;
        ctx->sup.PartValid = false;
        Tick(0);
        Tick(1);
    }
    // The file dialog answers with `path` (empty: cancelled) and keeps what it was asked.
    FileDialogRequest lastDialog;
    int dialogs = 0;
    void AnswerFileDialog(const QString& path)
    {
        // The path is captured by value, so every later dialog in the test returns it until
        // AnswerFileDialog is called again.
        ctx->ui.hooks.FileDialog = [this, path](const FileDialogRequest& r) {
            lastDialog = r;
            ++dialogs;
            return path;
        };
    }
    static QByteArray ReadAll(const QString& path)
    {
        QFile f(path);
        // A file that cannot be opened reads as an empty array, so tests can compare contents
        // without a separate existence check.
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
};
