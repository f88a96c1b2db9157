/*
 * Builds the main window's menu bar and handles its entries and the table's own commands: opening
 * a data file for viewing, opening a row's worksheet, choosing a unit, editing a row's
 * designation. Each child window is opened through ShowFormByCode with the window's position saved
 * just before, so it can place itself by the main window. Row clicks and key releases reach the
 * handlers through the event filter. Changing the current test or its designation clears the
 * shared WorkReady, OverviewValid and PartValid flags so the worksheet rebuilds.
 */
#include "supervision/ui/Tovmar.h"

#include "state/Context.h"
#include "core/DataFile.h"
#include "core/Helpers.h"
#include "core/ui/TovSett.h"
#include "link/Link.h"
#include "platform/Desktop.h"
#include "supervision/Shutdown.h"
#include "supervision/ViewingFile.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QTimer>

namespace {

QAction* Entry(QMenu* menu, const char* name, const char* caption)
{
    QAction* a = menu->addAction(QString::fromLatin1(caption));
    a->setObjectName(QString::fromLatin1(name));
    return a;
}

QAction* Separator(QMenu* menu, const char* name)
{
    QAction* a = menu->addSeparator();
    a->setObjectName(QString::fromLatin1(name));
    return a;
}

} // namespace

// The two drop-down menus refresh their enabled entries each time they open. Help and Exit sit
// directly on the bar and are never disabled.
void Tovmar::BuildMenus()
{
    QMenuBar* bar = menuBar();
    MnuTools = bar->addMenu(QStringLiteral("Tools  "));
    MnuTools->setObjectName(QStringLiteral("MnuTools"));
    MnuSettings = Entry(MnuTools, "MnuSettings", "System:    Settings  ");
    MnuInst = Entry(MnuTools, "MnuInst", "System:    Installation");
    MnuSep1 = Separator(MnuTools, "MnuSep1");
    MnuChannels = Entry(MnuTools, "MnuChannels", "Tovmar:    adjust   channels");
    MnuTovNo = Entry(MnuTools, "MnuTovNo", "Tovmar:    assign  numbers");
    MnuProg = Entry(MnuTools, "MnuProg", "Tovmar:    program");
    MnuSep2 = Separator(MnuTools, "MnuSep2");
    MnuExit2 = Entry(MnuTools, "MnuExit2", "Exit");

    MnuDiagnostic = bar->addMenu(QStringLiteral("Diagnostic  "));
    MnuDiagnostic->setObjectName(QStringLiteral("MnuDiagnostic"));
    MnuQS = Entry(MnuDiagnostic, "MnuQS", "Quality  System");
    MnuSep5 = Separator(MnuDiagnostic, "MnuSep5");
    MnuComm = Entry(MnuDiagnostic, "MnuComm", "Test:     Com - Port");
    MnuMemory = Entry(MnuDiagnostic, "MnuMemory", "Test:     Memory");
    MnuOutputs = Entry(MnuDiagnostic, "MnuOutputs", "Test:     Outputs");
    MnuWdog = Entry(MnuDiagnostic, "MnuWdog", "Test:     Watchdog");
    MnuSep3 = Separator(MnuDiagnostic, "MnuSep3");
    MnuVariables = Entry(MnuDiagnostic, "MnuVariables", "Show:   Variables");
    MnuRegisters = Entry(MnuDiagnostic, "MnuRegisters", "Show:   Registers");
    MnuSep4 = Separator(MnuDiagnostic, "MnuSep4");
    MnuTerminal = Entry(MnuDiagnostic, "MnuTerminal", "Terminal");

    MnuHelp = bar->addAction(QStringLiteral("Help   "));
    MnuHelp->setObjectName(QStringLiteral("MnuHelp"));
    MnuExit = bar->addAction(QStringLiteral("Exit"));
    MnuExit->setObjectName(QStringLiteral("MnuExit"));

    // Pairs each action with its slot. A new entry needs a row here, and also one in UpdateMenus
    // if it opens a window.
    const std::pair<QAction*, void (Tovmar::*)()> handlers[] = {
        {MnuSettings, &Tovmar::MnuSettings_Click}, {MnuInst, &Tovmar::MnuInst_Click},
        {MnuChannels, &Tovmar::MnuChannels_Click}, {MnuTovNo, &Tovmar::MnuTovNo_Click},
        {MnuProg, &Tovmar::MnuProg_Click},         {MnuExit2, &Tovmar::MnuExit2_Click},
        {MnuQS, &Tovmar::MnuQS_Click},             {MnuComm, &Tovmar::MnuComm_Click},
        {MnuMemory, &Tovmar::MnuMemory_Click},     {MnuOutputs, &Tovmar::MnuOutputs_Click},
        {MnuWdog, &Tovmar::MnuWdog_Click},         {MnuVariables, &Tovmar::MnuVariables_Click},
        {MnuRegisters, &Tovmar::MnuRegisters_Click}, {MnuTerminal, &Tovmar::MnuTerminal_Click},
        {MnuHelp, &Tovmar::MnuHelp_Click},         {MnuExit, &Tovmar::MnuExit_Click},
    };
    for (const auto& [action, handler] : handlers)
        connect(action, &QAction::triggered, this, handler);
    connect(MnuTools, &QMenu::aboutToShow, this, &Tovmar::UpdateMenus);
    connect(MnuDiagnostic, &QMenu::aboutToShow, this, &Tovmar::UpdateMenus);
}

// An entry is enabled only when FormsByCode holds a non-null window for its code; a missing key
// and a null value both disable it. Exit2 is not listed, so it stays enabled.
void Tovmar::UpdateMenus()
{
    const std::pair<QAction*, int> windows[] = {
        {MnuSettings, CodeSettings}, {MnuInst, CodeInstall},        {MnuChannels, CodeChannels},
        {MnuTovNo, CodeUnitNumbers}, {MnuProg, CodeProgEditor},     {MnuQS, CodeQuality},
        {MnuComm, CodeLinkTest},     {MnuMemory, CodeMemTest},      {MnuOutputs, CodeOutputs},
        {MnuWdog, CodeWatchdog},     {MnuVariables, CodeVariables}, {MnuRegisters, CodeRegisters},
        {MnuTerminal, CodeTerminal},
    };
    for (const auto& [action, code] : windows) {
        const auto it = ctx_.ui.FormsByCode.find(code);
        action->setEnabled(it != ctx_.ui.FormsByCode.end() && it->second);
    }
}

// ---- commands of the table ----

void Tovmar::SaveGeometry()
{
    // Deactivating first keeps the start-up count of stored samples from showing again once a
    // child window opens.
    Form_Deactivate();
    const QRect frame = frameGeometry();
    ctx_.ui.MainTop = frame.top();
    ctx_.ui.MainLeft = frame.left();
    // The right edge is derived from the frame, borders and title bar included, e.g. left 100 and
    // width 800 give 900.
    ctx_.ui.MainRight = frame.left() + frame.width();
}

void Tovmar::ShowCommands(bool on)
{
    // Only hiding saves the position; showing the panel again leaves the saved values as they are.
    if (!on)
        SaveGeometry();
    picCmds->setVisible(on);
}

void Tovmar::cmd_Open_Click()
{
    // When no file was opened, row 0 is left exactly as it was.
    if (!OpenFileForViewing(ctx_))
        return;
    // Row 0 is written once here; the table refresh leaves it alone.
    const ViewingRow row = ViewingRowTexts(ctx_);
    ShowTestRow(0, true);
    lb_TovNo[0]->setText(row.unit);
    lb_File[0]->setText(row.file);
    tx_Des[0]->setText(row.designation);
    tx_Des[0]->show();
    lb_Rec[0]->setText(row.hours);
    Sheet[0]->show();
    // Cleared here because cmd_Work_Click clears it only when the current test changes; with row 0
    // already current, the worksheet would otherwise keep showing the previous file.
    ctx_.sup.WorkReady = false;
    cmd_Work[0]->show();
    cmd_Work[0]->setFocus();
    cmd_Work_Click(0);
}

void Tovmar::cmd_Work_Click(int Index)
{
    // Rows 0..12 are accepted, row 0 being the viewing row; any other index is ignored.
    if (Index < 0 || Index > 12)
        return;
    SupervisionState& s = ctx_.sup;
    // Clicking the row that is already current keeps the worksheet's prepared state, so it is not
    // rebuilt.
    if (ctx_.core.CurTest != Index) {
        ctx_.core.CurTest = static_cast<int16_t>(Index);
        s.WorkReady = false;
        s.OverviewValid = false;
        s.PartValid = false;
    }
    SetBusyPointer(true);
    SaveGeometry();
    s.RefreshDeadline = 0;
    // The worksheet, once it exists.
    ShowFormByCode(ctx_, CodeWorksheet);
    // Zeroed again after the worksheet returns, so a deadline set while it was open does not carry
    // over; the row cursor starts again at 0.
    s.RefreshDeadline = 0;
    s.RowCursor = 0;
}

void Tovmar::lb_TovNo_Click(int Index)
{
    // The viewing row and out-of-range indices take no part in unit selection.
    if (Index < 1 || Index > 12)
        return;
    const CoreState& c = ctx_.core;
    const int16_t unit = c.TestTable[static_cast<size_t>(Index)].UnitNo;
    // Clicking the unit already selected changes nothing.
    if (ctx_.sup.SelectedUnit == unit)
        return;
    ctx_.sup.SelectedUnit = unit;
    // A slot without an active test has no row, whatever unit its record names.
    for (size_t i = 1; i <= 12; ++i)
        imgTovSel[i]->setVisible(!c.DataFileName[i].isEmpty() && c.TestTable[i].UnitNo == unit);
}

void Tovmar::tx_Des_KeyUp(int Index, int /*KeyCode*/, int /*Shift*/)
{
    if (Index < 0 || Index > 12)
        return;
    const size_t i = static_cast<size_t>(Index);
    CoreState& c = ctx_.core;
    SupervisionState& s = ctx_.sup;
    // Runs on every key release, whatever the key, so even an arrow key marks the header changed
    // and copies the whole field into the test record.
    c.HeaderChanged[i] = true;
    SetApparatus(c.TestTable[i], tx_Des[i]->text());
    // Only the viewing row's designation invalidates the index.
    if (Index == 0)
        s.IndexValid = false;
    if (c.CurTest == Index) {
        s.WorkReady = false;
        s.OverviewValid = false;
        s.PartValid = false;
    }
}

bool Tovmar::eventFilter(QObject* watched, QEvent* event)
{
    // Returning false in every handled case lets the label or field still process the event
    // itself. A press on row 0's label ends in lb_TovNo_Click, which ignores it.
    for (int r = 0; r <= 12; ++r) {
        const size_t i = static_cast<size_t>(r);
        if (watched == lb_TovNo[i] && event->type() == QEvent::MouseButtonPress) {
            lb_TovNo_Click(r);
            return false;
        }
        if (watched == tx_Des[i]) {
            if (event->type() == QEvent::KeyRelease) {
                const auto* key = static_cast<QKeyEvent*>(event);
                tx_Des_KeyUp(r, key->key(), static_cast<int>(key->modifiers()));
            } else if (event->type() == QEvent::FocusIn) {
                QLineEdit* field = tx_Des[i];
                // Selecting is put off to the event loop so it runs after the field has handled
                // the focus event and any click that caused it.
                QTimer::singleShot(0, field, [field] { field->selectAll(); });
            }
            return false;
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

// ---- menus ----

void Tovmar::SetTimer(bool on)
{
    ctx_.views.Program().SetMainTimer(on);
}

// With hideCommands, hiding the panel saves the position and the following call saves it again.
// The panel comes back once ShowFormByCode returns; the busy pointer is not reset here.
void Tovmar::OpenChild(int code, bool busy, bool hideCommands)
{
    if (hideCommands)
        ShowCommands(false);
    if (busy)
        SetBusyPointer(true);
    SaveGeometry();
    ShowFormByCode(ctx_, code);
    if (hideCommands)
        ShowCommands(true);
}

void Tovmar::MnuSettings_Click()
{
    picCmds->hide();
    // A failed port opening leads to a choice of Retry or Cancel. Retry shows the settings again,
    // and Cancel asks whether to exit. If the operator declines, ErrNo is still nonzero and the
    // loop shows the settings once more. ExitPrepared is checked after each step so nothing more
    // runs once the shutdown is under way.
    do {
        SetBusyPointer(true);
        SaveGeometry();
        ShowFormByCode(ctx_, TOVSETT::FormCode);
        if (ctx_.sup.ExitPrepared)
            return;
        OpenPort(ctx_);
        if (ctx_.link.ErrNo != 0) {
            const int answer = ShowMessage(ctx_, FailureText(ctx_.link.ErrText, PortDevice(ctx_)), QStringLiteral("Open ") + ctx_.settings.CommPort.trimmed(),
                                           MsgRetryCancel, MsgCritical);
            if (answer == MsgAnswerCancel)
                MnuExit_Click();
            if (ctx_.sup.ExitPrepared)
                return;
        }
    } while (ctx_.link.ErrNo != 0);
    // The command panel and the tool tips return only after the port has opened without error.
    picCmds->show();
    SetToolTips();
}

void Tovmar::MnuInst_Click()
{
    // No tick may run while the tests are being installed.
    SetBusyPointer(true);
    // The timer is switched off before the window opens and back on after it closes, so the two
    // calls always come as a pair.
    SetTimer(false);
    picCmds->hide();
    SaveGeometry();
    ShowFormByCode(ctx_, CodeInstall);
    picCmds->show();
    SetTimer(true);
}

void Tovmar::MnuTerminal_Click()
{
    // The terminal uses the port itself: the timer makes no requests while it is open.
    ShowCommands(false);
    SetTimer(false);
    SaveGeometry();
    ShowFormByCode(ctx_, CodeTerminal);
    SetTimer(true);
    ShowCommands(true);
}

// Channels and the program editor set the busy pointer and keep the command panel; the remaining
// windows hide the panel and set no busy pointer.
void Tovmar::MnuChannels_Click() { OpenChild(CodeChannels, true, false); }
void Tovmar::MnuTovNo_Click() { OpenChild(CodeUnitNumbers, false, true); }
void Tovmar::MnuProg_Click() { OpenChild(CodeProgEditor, true, false); }
void Tovmar::MnuQS_Click() { OpenChild(CodeQuality, false, true); }
void Tovmar::MnuComm_Click() { OpenChild(CodeLinkTest, false, true); }
void Tovmar::MnuMemory_Click() { OpenChild(CodeMemTest, false, true); }
void Tovmar::MnuOutputs_Click() { OpenChild(CodeOutputs, false, true); }
void Tovmar::MnuWdog_Click() { OpenChild(CodeWatchdog, false, true); }
void Tovmar::MnuVariables_Click() { OpenChild(CodeVariables, false, true); }
void Tovmar::MnuRegisters_Click() { OpenChild(CodeRegisters, false, true); }

void Tovmar::MnuHelp_Click()
{
    ShowHelp(ctx_, this);
}

void Tovmar::MnuExit_Click()
{
    // Only an OK answer runs the shutdown; Cancel leaves the program running.
    if (ShowMessage(ctx_, QStringLiteral("Exit"), QStringLiteral("TOVMAR"), MsgOkCancel, MsgQuestion) == MsgAnswerOk)
        ExitProgram(ctx_);
}

void Tovmar::MnuExit2_Click()
{
    MnuExit_Click();
}

void Tovmar::closeEvent(QCloseEvent* event)
{
    // Closed by the operator or the system: the shutdown runs and the program ends; the closing is
    // never refused.
    ExitProgram(ctx_);
    event->accept();
}
