#pragma once

#include "FakeViews.h"
#include "TestFolders.h"
#include "core/DataFile.h"
#include "core/RecordingFile.h"
#include "core/Helpers.h"
#include "graph/GraphChart.h"
#include "graph/GraphView.h"
#include "graph/ui/GraphWindows.h"
#include "graph/ui/TovGraph.h"
#include "platform/Clock.h"
#include "platform/DrawSurface.h"
#include "state/Context.h"

#include <gtest/gtest.h>

#include <QByteArray>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <functional>
#include <memory>
#include <vector>

// A data file made byte by byte and opened through OpenDataFile in slot 0: `n` inputs 1..n
// (input 1 the controller, input n the reference), sampling every 10 s.
inline TestRecord GraphRecord(int n)
{
    TestRecord r;
    r.UnitNo = 1;
    r.InputCount = static_cast<int16_t>(n);
    r.CtrlInput = 1;
    r.RefInput = static_cast<int16_t>(n);
    for (int i = 1; i <= n; ++i) {
        r.InputRole[i] = 3;
        r.InputColor[i] = static_cast<int16_t>(i % 14 + 1);
        r.InputName[i] = QStringLiteral("input %1").arg(i);
    }
    r.InputRole[n] = 2;
    r.InputRole[1] = 1;
    r.Sampling = 1;
    r.XMax = 60;
    r.YMax = 100;
    r.YMin = 0;
    r.Designation = QStringLiteral("ABC: Oven 3  ");
    return r;
}

// Rows of n values in 0.05 °C counts.
inline QByteArray RowBytes(const std::vector<int16_t>& values)
{
    QByteArray b;
    for (int16_t v : values) {
        b.append(char(uint16_t(v) & 0xFF));
        b.append(char(uint16_t(v) >> 8));
    }
    return b;
}

class GraphControlsLog : public GraphControls {
public:
    int yields = 0;
    int markPoints = 0;
    int markTexts = 0;
    bool toolsOn = false;
    QString resolution;
    std::array<QString, 2> unit;
    std::function<void(int)> onYield;
    void EnableTools(bool on) override { toolsOn = on; }
    void SetResolutionText(const QString& text) override { resolution = text; }
    void SetAxisUnit(int v, const QString& text) override { unit[static_cast<size_t>(v)] = text; }
    void DrawMarkPoint(int) override { ++markPoints; }
    void DrawMarkText(int) override { ++markTexts; }
    void Yield() override
    {
        ++yields;
        if (onYield)
            onYield(yields);
    }
};

class GraphFixture : public ::testing::Test {
protected:
    QTemporaryDir tmp;
    TestClock clock;
    std::unique_ptr<Context> ctx;
    std::unique_ptr<MessageLog> log;
    GraphView g;
    GraphControlsLog controls;
    std::array<std::unique_ptr<DrawSurface>, 8> owned;
    GraphSurfaces s;
    std::unique_ptr<GraphChart> chart;

    void SetUp() override
    {
        ASSERT_TRUE(tmp.isValid());
        ctx = std::make_unique<Context>(clock);
        UseProgramFolder(*ctx, tmp.path());
        log = std::make_unique<MessageLog>(*ctx);
        for (size_t i = 0; i < owned.size(); ++i) {
            owned[i] = std::make_unique<DrawSurface>();
            owned[i]->resize(i < 4 ? QSize(600, 300) : QSize(600, 30));
            owned[i]->Clear();
        }
        s.ImgC = {owned[0].get(), owned[1].get()};
        s.PicC = {owned[2].get(), owned[3].get()};
        s.PicX = {owned[4].get(), owned[5].get()};
        owned[6]->resize(50, 300);
        owned[7]->resize(50, 300);
        s.PicY = {owned[6].get(), owned[7].get()};
        chart = std::make_unique<GraphChart>(*ctx, g, s, controls);
    }

    QString Path() const { return ctx->settings.DefPath + QStringLiteral("/M0101A.ABC"); }

    // Writes the file (header and rows) and opens it for viewing as CurTest 0.
    void Open(const TestRecord& rec, const QByteArray& rows)
    {
        QFile f(Path());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(RecordToBytes(rec));
        f.write(rows);
        f.close();
        ctx->core.DataFileDir[0] = ctx->settings.DefPath;
        ctx->core.DataFileName[0] = QStringLiteral("M0101A.ABC");
        OpenDataFile(*ctx, 0);
        ASSERT_NE(DataFileHandle(*ctx, 0), nullptr);
        ctx->core.CurTest = 0;
    }
    // Appends rows as the acquisition does, and counts them.
    void Append(const QByteArray& rows, int count)
    {
        QFile f(Path());
        ASSERT_TRUE(f.open(QIODevice::Append));
        f.write(rows);
        f.close();
        ctx->core.SampleCount[0] += count;
    }
    TestRecord& Rec() { return ctx->core.TestTable[0]; }
    QColor Img(int v, double x, double y) const
    {
        const QPointF p = s.ImgC[static_cast<size_t>(v)]->ToPixel(x, y);
        return s.ImgC[static_cast<size_t>(v)]->Picture().pixelColor(int(p.x()), int(p.y()));
    }
    // Shows view v as the drawing timer does: set-up, then one pass.
    void Tick(int v)
    {
        g.ViewWanted = static_cast<int16_t>(v);
        g.ViewNo = static_cast<int16_t>(v);
        chart->SetupView();
        chart->DrawCurves();
    }
};

// Rows of n inputs, every value `value` counts.
inline QByteArray FlatRows(int n, int rows, int16_t value)
{
    QByteArray b;
    for (int r = 0; r < rows; ++r)
        b += RowBytes(std::vector<int16_t>(static_cast<size_t>(n), value));
    return b;
}

// The graph window opened from the worksheet on a file the test made.
class GraphWindowFixture : public GraphFixture {
protected:
    std::unique_ptr<QObject> windows;

    // Writes and opens the file, then makes the window known as the main window does.
    void Prepare(const TestRecord& r, const QByteArray& rows)
    {
        Open(r, rows);
        ctx->ui.MainTop = 10;
        ctx->ui.MainRight = 1200;
        ctx->sup.ActiveFormCode = CodeWorksheet;
        windows = RegisterGraphWindows(*ctx, nullptr);
    }
    void TearDown() override
    {
        windows.reset();
        GraphFixture::TearDown();
    }
    TovGraph* Window() const { return dynamic_cast<TovGraph*>(ctx->views.graph); }
    // Opens the window as the worksheet's graph button does; `inside` runs while it is shown.
    void Show(std::function<void(TovGraph&)> inside)
    {
        bool ran = false;
        QTimer::singleShot(0, [&] {
            TovGraph* w = Window();
            ASSERT_NE(w, nullptr);
            inside(*w);
            ran = true;
            if (w->isVisible()) {
                // A forgotten window would hold the test: close it the program's way.
                w->cmdExit_Click();
                w->Timer_Graph_Timer();
            }
        });
        ShowFormByCode(*ctx, CodeGraph);
        EXPECT_TRUE(ran);
    }
};
