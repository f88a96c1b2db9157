#include "operation/ui/TovProg.h"
#include "platform/Clock.h"
#include "platform/Desktop.h"
#include "state/Context.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QFont>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QScrollBar>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>

#include <deque>
#include <functional>
#include <string>
#include <vector>

namespace {

const QColor kWhite(0xFF, 0xFF, 0xFF);

// The editor's window, shown modally as the main window shows it. Messages are kept as
// "title|text"; questions are answered from a queue, the file dialog from a queue of paths.
class ProgWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(tmp.isValid());
        ctx.core.AppPath = tmp.path() + QLatin1Char('/');
        ctx.settings.ProgPath = tmp.path() + QLatin1Char('/');
        ctx.ui.MainTop = 20;
        ctx.ui.MainRight = 780;
        ctx.sup.ActiveFormCode = CodeMain;
        ctx.ui.hooks.Message = [this](const MessageRequest& r) {
            messages.push_back((r.title + QLatin1Char('|') + r.text).toStdString());
            if (r.buttons != MsgButtons::YesNo)
                return MsgAnswer::Ok;
            EXPECT_FALSE(answers.empty()) << "a question nobody expected: " << r.text.toStdString();
            if (answers.empty())
                return MsgAnswer::No;
            const MsgAnswer a = answers.front();
            answers.pop_front();
            return a;
        };
        ctx.ui.hooks.FileDialog = [this](const FileDialogRequest&) {
            EXPECT_FALSE(paths.empty()) << "a file dialog nobody expected";
            if (paths.empty())
                return QString();
            const QString p = paths.front();
            paths.pop_front();
            return p;
        };
    }

    // Opens the editor; `during` runs inside its modal loop, then the window is closed by its
    // close box unless `during` closed it.
    void RunOpen(const std::function<void(TovProg&)>& during)
    {
        bool ran = false;
        QTimer::singleShot(0, [&] {
            auto* w = qobject_cast<TovProg*>(QApplication::activeModalWidget());
            EXPECT_NE(w, nullptr) << "the editor is the modal window";
            if (!w)
                return;
            ran = true;
            during(*w);
            if (w->isVisible()) {
                w->Program().Changed = false;
                w->close();
            }
        });
        SetBusyPointer(true);
        ShowTovProg(ctx);
        EXPECT_TRUE(ran);
        EXPECT_EQ(ctx.sup.ActiveFormCode, CodeMain) << "the previous code comes back";
    }

    static void Key(QWidget* to, int key)
    {
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
        QApplication::sendEvent(to, &press);
    }
    static void Click(TovProg& w, int row, int col)
    {
        const QPoint at = w.CellRect(row, col).center();
        QWidget* vp = w.Grid->viewport();
        QMouseEvent down(QEvent::MouseButtonPress, at, vp->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QMouseEvent up(QEvent::MouseButtonRelease, at, vp->mapToGlobal(at), Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(vp, &down);
        QApplication::sendEvent(vp, &up);
    }
    // Types a text into the open text editor and presses Enter there.
    static void TypeEnter(TovProg& w, const QString& text)
    {
        w.txtEdit->setText(text);
        Key(w.txtEdit, Qt::Key_Return);
    }
    QString Path(const QString& name) const { return tmp.path() + QLatin1Char('/') + name; }
    static QByteArray Get(const QString& path)
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }

    QTemporaryDir tmp;
    TestClock clock;
    Context ctx{clock};
    std::vector<std::string> messages;
    std::deque<MsgAnswer> answers;
    std::deque<QString> paths;
};

TEST_F(ProgWindow, OpensEmptyWithItsHeadingsAndStepNumbers)
{
    RunOpen([&](TovProg& w) {
        EXPECT_EQ(ctx.sup.ActiveFormCode, CodeProgEditor);
        EXPECT_EQ(w.PrevFormCode, CodeMain);
        EXPECT_FALSE(BusyPointerShown()) << "the normal pointer once it is in front";
        EXPECT_EQ(w.windowTitle(), QStringLiteral(" controller  program"));
        EXPECT_EQ(w.x() + w.width(), 780) << "its right edge lines up with the main window's";
        EXPECT_EQ(w.y(), 20);
        const char* heads[2][5] = {{"step", "time", "setpoint", "controller", "increment"},
                                   {"", "[ min ]", "[ °C ]", "[ status ]", "[ °C / sec ]"}};
        for (int r = 0; r < 2; ++r)
            for (int c = 0; c < TovProg::kCols; ++c)
                EXPECT_EQ(w.TextMatrix(r, c), QString::fromUtf8(heads[r][c])) << r << "," << c;
        EXPECT_EQ(w.Grid->rowCount() + 2, 52);
        EXPECT_EQ(w.Grid->columnCount(), 5);
        for (int r = 2; r <= 51; ++r) {
            EXPECT_EQ(w.TextMatrix(r, 0), QString::number(r - 1));
            for (int c = 1; c <= 4; ++c) {
                EXPECT_EQ(w.TextMatrix(r, c), QString());
                EXPECT_EQ(w.CellBackColor(r, c), kWhite);
            }
        }
        for (int s = 1; s <= 50; ++s)
            EXPECT_EQ(w.Program().StepTime[s] & w.Program().StepStatus[s] & w.Program().StepSetpoint[s]
                          & w.Program().StepIncrement[s],
                      -1);
        QStringList entries;
        for (int i = 0; i < w.Cstat->count(); ++i)
            entries << w.Cstat->itemText(i);
        EXPECT_EQ(entries, (QStringList{QStringLiteral("       ---"), QStringLiteral("       off"),
                                        QStringLiteral("       iso"), QStringLiteral("      dyn")}));
        EXPECT_EQ(w.Grid->rowHeight(0), w.Cstat->sizeHint().height()) << "the list covers one cell";
        EXPECT_EQ(w.cmdSave->toolTip(), QStringLiteral(" save setpoint-program as ... "));
        EXPECT_EQ(w.MnuFile->title(), QStringLiteral("File  "));
        EXPECT_FALSE(w.txtEdit->isVisible());
        EXPECT_FALSE(w.Cstat->isVisible());
        // Nothing changed: closing asks nothing.
        EXPECT_TRUE(w.close());
        EXPECT_TRUE(messages.empty());
    });
}

// The editor covers the main window from its top: its client area is as high as the main
// window's (7065 twips) and no wider (9510 twips), and the grid fills it between equal margins, so
// no empty strip lies under the grid; the grid shows more than the 18 steps of a short window.
// Whatever height the font gives a row (a desktop's fonts give higher rows than the tests' own),
// the steps show as whole rows down to the grid's bottom.
TEST_F(ProgWindow, IsAsHighAsTheMainWindowAndTheGridFillsIt)
{
    struct FontBack {
        QFont font = QApplication::font();
        ~FontBack() { QApplication::setFont(font); }
    } original;
    for (const int points : {0, 10, 11, 12, 14, 16}) { // 0: the tests' font as it is
        SCOPED_TRACE(points);
        if (points > 0) {
            QFont f = original.font;
            f.setPointSize(points);
            QApplication::setFont(f);
        }
        RunOpen([&](TovProg& w) {
            const QWidget* client = w.findChild<QWidget*>(QStringLiteral("client"));
            ASSERT_NE(client, nullptr);
            EXPECT_EQ(client->height(), 7065 / 15);
            EXPECT_LE(client->width(), 9510 / 15);
            const QRect grid = w.Grid->geometry();
            EXPECT_EQ(client->height() - (grid.bottom() + 1), grid.top()) << "the same margin above and below";
            const int rowHeight = w.Grid->rowHeight(0);
            EXPECT_EQ(rowHeight, w.Cstat->sizeHint().height()) << "the status list covers one cell";
            const int shown = w.Grid->viewport()->height();
            EXPECT_EQ(shown % rowHeight, 0) << "whole rows down to the bottom: " << shown << " for rows of " << rowHeight;
            EXPECT_LT(client->height() - grid.height(), 2 * 8 + rowHeight) << "no room for one more row";
            if (points == 0) {
                EXPECT_GT(shown / rowHeight, 18);
            }
        });
    }
}

TEST_F(ProgWindow, EnterWalksDownEscCancelsAClickElsewhereCommits)
{
    RunOpen([&](TovProg& w) {
        Click(w, 2, 2);
        ASSERT_TRUE(w.Editing);
        EXPECT_TRUE(w.txtEdit->isVisible());
        EXPECT_TRUE(w.CellRect(2, 2).contains(w.txtEdit->geometry())) << "the editor sits inside its cell";
        TypeEnter(w, QStringLiteral("12,5"));
        EXPECT_EQ(w.TextMatrix(2, 2), QStringLiteral("12.5"));
        EXPECT_EQ(w.CellBackColor(2, 2), QColor(0xE0, 0xE0, 0xE0));
        EXPECT_EQ(w.Program().StepSetpoint[1], 250);
        EXPECT_TRUE(w.Program().Changed);
        EXPECT_EQ(std::pair(w.EditRow, w.EditCol), std::pair(3, 2)) << "Enter moves one row down";
        EXPECT_TRUE(w.Editing);

        // Out of range: the message, the cell as it was, and Enter still moves down.
        TypeEnter(w, QStringLiteral("600"));
        EXPECT_EQ(messages, std::vector<std::string>{"check|setpoint:\r0 ... 500"});
        EXPECT_EQ(w.TextMatrix(3, 2), QString());
        EXPECT_EQ(w.EditRow, 4);

        // Esc puts the stored value back and closes the editor; the window stays.
        w.txtEdit->setText(QStringLiteral("7"));
        Key(w.txtEdit, Qt::Key_Escape);
        EXPECT_FALSE(w.Editing);
        EXPECT_FALSE(w.txtEdit->isVisible());
        EXPECT_EQ(w.TextMatrix(4, 2), QString());
        EXPECT_TRUE(w.isVisible());

        // The status list: opened on the step's status, committed by a click elsewhere.
        Click(w, 2, 3);
        ASSERT_TRUE(w.Cstat->isVisible());
        EXPECT_EQ(w.Cstat->currentIndex(), 0);
        w.Cstat->setCurrentIndex(2);
        Click(w, 2, 1);
        EXPECT_EQ(w.TextMatrix(2, 3), QStringLiteral("iso"));
        EXPECT_EQ(w.CellBackColor(2, 3), QColor(0xC0, 0xFF, 0xC0));
        EXPECT_FALSE(w.Cstat->isVisible());
        EXPECT_TRUE(w.txtEdit->isVisible()) << "the clicked time cell is being edited";
        // A click on a step number commits and opens nothing.
        w.txtEdit->setText(QStringLiteral("45"));
        Click(w, 5, 0);
        EXPECT_EQ(w.TextMatrix(2, 1), QStringLiteral("45"));
        EXPECT_EQ(w.CellBackColor(2, 1), QColor(0xFF, 0xFF, 0xC0));
        EXPECT_FALSE(w.Editing);

        // The editor scrolls with the grid and leaves the scrolling to the operator.
        Click(w, 2, 1);
        QScrollBar* bar = w.Grid->verticalScrollBar();
        bar->setValue(bar->maximum());
        EXPECT_EQ(bar->value(), bar->maximum());
        EXPECT_TRUE(w.CellRect(2, 1).contains(w.txtEdit->geometry())) << "it went out of view with its cell";
        Key(w.txtEdit, Qt::Key_Escape);
        bar->setValue(0);

        // Enter in the last row commits without moving; the grid brings it into view.
        Click(w, 51, 4);
        EXPECT_TRUE(w.CellRect(51, 4).contains(w.txtEdit->geometry()));
        TypeEnter(w, QStringLiteral("0.5"));
        EXPECT_FALSE(w.Editing);
        EXPECT_EQ(w.TextMatrix(51, 4), QStringLiteral("0.50"));

        // Choosing "---" empties the status and still counts as an edit.
        w.Program().Changed = false;
        Click(w, 2, 3);
        w.Cstat->setCurrentIndex(0);
        Key(w.Cstat, Qt::Key_Return);
        EXPECT_EQ(w.TextMatrix(2, 3), QString());
        EXPECT_TRUE(w.Program().Changed);
        EXPECT_EQ(w.EditRow, 3);
        Key(w.Cstat, Qt::Key_Escape);
        messages.clear();
    });
}

// Tab and Shift+Tab store what was typed and open the next (previous) cell along the step, from the
// last column on to the first of the next step and back, as in any table: a hurried "2", Tab, "40"
// is two entries, never "240" in one cell. The keys go where the focus is, as a person's would.
TEST_F(ProgWindow, TabAndShiftTabStoreTheEntryAndMoveFromCellToCell)
{
    auto typed = [](TovProg& w, const QString& text) {
        for (QChar c : text) {
            QWidget* to = w.focusWidget();
            ASSERT_NE(to, nullptr);
            QKeyEvent press(QEvent::KeyPress, c.unicode(), Qt::NoModifier, QString(c));
            QApplication::sendEvent(to, &press);
            QKeyEvent release(QEvent::KeyRelease, c.unicode(), Qt::NoModifier, QString(c));
            QApplication::sendEvent(to, &release);
        }
    };
    auto tab = [](TovProg& w, bool back = false) {
        QWidget* to = w.focusWidget();
        ASSERT_NE(to, nullptr);
        const int key = back ? Qt::Key_Backtab : Qt::Key_Tab;
        const Qt::KeyboardModifiers mods = back ? Qt::ShiftModifier : Qt::NoModifier;
        QKeyEvent press(QEvent::KeyPress, key, mods);
        QApplication::sendEvent(to, &press);
        QKeyEvent release(QEvent::KeyRelease, key, mods);
        QApplication::sendEvent(w.focusWidget() ? w.focusWidget() : to, &release);
    };
    auto at = [](const TovProg& w) { return std::pair(w.EditRow, w.EditCol); };
    RunOpen([&](TovProg& w) {
        Click(w, 2, 1);
        typed(w, QStringLiteral("2"));
        tab(w);
        typed(w, QStringLiteral("40"));
        EXPECT_EQ(w.TextMatrix(2, 1), QStringLiteral("2")) << "the time alone";
        EXPECT_EQ(w.Program().StepTime[1], 2);
        ASSERT_TRUE(w.Editing);
        EXPECT_EQ(at(w), std::pair(2, 2));
        EXPECT_EQ(w.focusWidget(), w.txtEdit);
        EXPECT_EQ(w.txtEdit->text(), QStringLiteral("40"));
        EXPECT_TRUE(w.CellRect(2, 2).contains(w.txtEdit->geometry())) << "the editor moved with it";

        // On to the status list, which Tab leaves with its choice, then the increment.
        tab(w);
        EXPECT_EQ(w.Program().StepSetpoint[1], 800);
        EXPECT_EQ(at(w), std::pair(2, 3));
        ASSERT_TRUE(w.Cstat->isVisible());
        EXPECT_EQ(w.focusWidget(), w.Cstat);
        EXPECT_FALSE(w.txtEdit->isVisible());
        w.Cstat->setCurrentIndex(3);
        tab(w);
        EXPECT_EQ(w.TextMatrix(2, 3), QStringLiteral("dyn"));
        EXPECT_EQ(at(w), std::pair(2, 4));
        EXPECT_FALSE(w.Cstat->isVisible());
        typed(w, QStringLiteral("0.5"));
        // From the last column to the first of the next step.
        tab(w);
        EXPECT_EQ(w.TextMatrix(2, 4), QStringLiteral("0.50"));
        EXPECT_EQ(at(w), std::pair(3, 1));

        // Shift+Tab goes back the same way, from the first column to the last of the step before;
        // the cell it opens shows its stored value, ready to be typed over.
        typed(w, QStringLiteral("15"));
        tab(w, true);
        EXPECT_EQ(w.TextMatrix(3, 1), QStringLiteral("15"));
        EXPECT_EQ(at(w), std::pair(2, 4));
        EXPECT_EQ(w.txtEdit->text(), QStringLiteral("0.50"));
        EXPECT_EQ(w.txtEdit->selectedText(), QStringLiteral("0.50"));
        tab(w, true);
        EXPECT_EQ(at(w), std::pair(2, 3));
        EXPECT_EQ(w.Cstat->currentIndex(), 3);
        tab(w, true);
        tab(w, true);
        EXPECT_EQ(at(w), std::pair(2, 1));
        EXPECT_EQ(w.txtEdit->text(), QStringLiteral("2"));
        EXPECT_EQ(w.TextMatrix(2, 2), QStringLiteral("40.0")) << "passing a cell keeps its value";
        // Before the first cell there is none: the entry is stored and the editor closes.
        typed(w, QStringLiteral("3"));
        tab(w, true);
        EXPECT_FALSE(w.Editing);
        EXPECT_FALSE(w.txtEdit->isVisible());
        EXPECT_EQ(w.TextMatrix(2, 1), QStringLiteral("3"));

        // A refused entry: the message, the cell as it was, and Tab still moves on.
        Click(w, 4, 2);
        typed(w, QStringLiteral("600"));
        tab(w);
        EXPECT_EQ(messages, std::vector<std::string>{"check|setpoint:\r0 ... 500"});
        EXPECT_EQ(w.TextMatrix(4, 2), QString());
        EXPECT_EQ(at(w), std::pair(4, 3));
        messages.clear();

        // After the last cell there is none either.
        Click(w, 51, 4);
        typed(w, QStringLiteral("1"));
        tab(w);
        EXPECT_FALSE(w.Editing);
        EXPECT_EQ(w.TextMatrix(51, 4), QStringLiteral("1.00"));
        EXPECT_TRUE(w.isVisible());
    });
}

TEST_F(ProgWindow, CloseBoxAsksAndAFailedSaveKeepsTheWindowOpen)
{
    RunOpen([&](TovProg& w) {
        // A failing check keeps it open.
        Click(w, 2, 1);
        TypeEnter(w, QStringLiteral("30"));
        Key(w.txtEdit, Qt::Key_Escape);
        answers = {MsgAnswer::Yes};
        EXPECT_FALSE(w.close());
        EXPECT_TRUE(w.isVisible());
        EXPECT_EQ(messages, (std::vector<std::string>{"program|Save Program ?", "check of program|missing: status on row 1"}));
        EXPECT_EQ(ctx.sup.ActiveFormCode, CodeProgEditor);

        // A complete program whose write fails keeps it open too, with the file's message.
        Click(w, 2, 2);
        TypeEnter(w, QStringLiteral("100"));
        Key(w.txtEdit, Qt::Key_Escape);
        Click(w, 2, 3);
        w.Cstat->setCurrentIndex(1);
        Key(w.Cstat, Qt::Key_Escape); // Esc cancels: the status is not taken
        EXPECT_EQ(w.TextMatrix(2, 3), QString());
        Click(w, 2, 3);
        w.Cstat->setCurrentIndex(1);
        Click(w, 3, 0);
        EXPECT_EQ(w.TextMatrix(2, 3), QStringLiteral("off"));
        EXPECT_EQ(w.CellBackColor(2, 3), QColor(0xFF, 0xE0, 0xC0));
        messages.clear();
        answers = {MsgAnswer::Yes};
        paths = {Path(QStringLiteral("gone/off.prg"))};
        EXPECT_FALSE(w.close());
        EXPECT_TRUE(w.isVisible());
        ASSERT_EQ(messages.size(), 2u);
        EXPECT_EQ(messages[1].rfind("Write file|off.prg: ", 0), 0u) << messages[1];
        EXPECT_TRUE(w.Program().Changed);

        // Yes and a write that works: closed, file written.
        messages.clear();
        answers = {MsgAnswer::Yes};
        paths = {Path(QStringLiteral("off.prg"))};
        EXPECT_TRUE(w.close());
        EXPECT_EQ(Get(Path(QStringLiteral("off.prg"))).size(), 16);
    });
}

TEST_F(ProgWindow, FiftyStepsOpenSaveAndLook)
{
    // Fifty steps written by hand: iso, off and ramps in turn.
    QByteArray data(8, '\0');
    for (int s = 1; s <= 50; ++s) {
        const int16_t status = s % 3 == 0 ? 0 : s % 3 == 1 ? 2 : 3;
        const int16_t words[4] = {status, int16_t(s % 3 == 2 ? 2 * s : -1), int16_t(1000 + 150 * s), int16_t(10 * s)};
        for (int16_t v : words) {
            data.append(char(v & 0xFF));
            data.append(char((v >> 8) & 0xFF));
        }
    }
    {
        QFile f(Path(QStringLiteral("RAMPS.PRG")));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(data);
    }
    const QString shots = qEnvironmentVariable("TOVMAR_SHOTS");
    RunOpen([&](TovProg& w) {
        paths = {Path(QStringLiteral("RAMPS.PRG"))};
        w.cmdOpen->click();
        EXPECT_TRUE(w.cmdOpen->isEnabled());
        EXPECT_EQ(w.windowTitle(), QStringLiteral(" ramps.prg"));
        for (int s = 1; s <= 50; ++s) {
            EXPECT_EQ(w.TextMatrix(s + 1, 1), QString::number(10 * s)) << s;
            EXPECT_FALSE(w.TextMatrix(s + 1, 2).isEmpty()) << s;
            EXPECT_FALSE(w.TextMatrix(s + 1, 3).isEmpty()) << s;
        }
        EXPECT_EQ(w.TextMatrix(2, 2), QStringLiteral("57.5"));
        EXPECT_EQ(w.TextMatrix(3, 4), QStringLiteral("0.04"));
        EXPECT_EQ(w.TextMatrix(51, 3), QStringLiteral("dyn"));
        EXPECT_FALSE(w.Program().Changed);
        if (!shots.isEmpty()) {
            w.grab().save(shots + QStringLiteral("/tovprog-top.png"));
            w.Grid->verticalScrollBar()->setValue(w.Grid->verticalScrollBar()->maximum());
            Click(w, 51, 2);
            w.grab().save(shots + QStringLiteral("/tovprog-bottom.png"));
            Click(w, 50, 3);
            w.grab().save(shots + QStringLiteral("/tovprog-status.png"));
            Key(w.Cstat, Qt::Key_Escape);
        }
        // Saved under another name: the same bytes.
        paths = {Path(QStringLiteral("Copy.prg"))};
        w.cmdSave->click();
        EXPECT_EQ(Get(Path(QStringLiteral("Copy.prg"))), data);
        EXPECT_EQ(w.windowTitle(), QStringLiteral(" copy.prg"));

        // New after an edit, answered No: empty again.
        Click(w, 10, 1);
        TypeEnter(w, QStringLiteral("1"));
        answers = {MsgAnswer::No};
        w.MnuNew->trigger();
        EXPECT_EQ(w.windowTitle(), QStringLiteral(" new program"));
        EXPECT_EQ(w.TextMatrix(10, 1), QString());
        EXPECT_FALSE(w.Editing) << "an open edit is cancelled by New";
        EXPECT_FALSE(w.txtEdit->isVisible());
    });
    EXPECT_EQ(messages, std::vector<std::string>{"program|Save Program ?"});
}

TEST_F(ProgWindow, GermanToolTips)
{
    ctx.settings.HelpLang = QStringLiteral("german");
    RunOpen([&](TovProg& w) {
        EXPECT_EQ(w.cmdNew->toolTip(), QStringLiteral(" neues Programm "));
        EXPECT_EQ(w.cmdOpen->toolTip(), QStringLiteral(" Programm öffnen "));
        EXPECT_EQ(w.cmdSave->toolTip(), QStringLiteral(" Programm sichern "));
    });
}

} // namespace
