#include "operation/Installation.h"

#include "state/Context.h"
#include "state/Win1252.h"
#include "core/DataFile.h"
#include "core/RecordingFile.h"
#include "core/DataFolder.h"
#include "core/Helpers.h"
#include "core/SettingsFile.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <cmath>

namespace {

constexpr int kCodeLength = 3;

// The defaults of a test that is started afresh.
constexpr int16_t kNewSampling = 10; // in 10 s: a sample every 100 s
constexpr int16_t kDefaultYMax = 100;
constexpr int16_t kDefaultXMax = 60;
constexpr int16_t kDefaultPartX1 = 7600;
constexpr int16_t kDefaultPartY1 = 4600;
constexpr int16_t kDefaultPartX2 = 10000;
constexpr int16_t kDefaultPartY2 = 10000;
// Curve colours are numbered 1..14; the recorded inputs take them from 2 on in input order.
constexpr int kFirstInputColour = 2;
constexpr int kColourCount = 14;

const QString kExtensionReason = QStringLiteral("extension ?");

// A slot is installed while it has a unit and a data file: a record left behind by a file that
// could not be opened describes nothing that runs.
bool Installed(const Context& ctx, int t)
{
    return !ctx.core.DataFileName[t].isEmpty() && ctx.core.TestTable[t].UnitNo >= 1;
}

// What the window showed for the slot.
TestRecord Shown(const Context& ctx, int t)
{
    return ctx.core.DataFileName[t].isEmpty() ? TestRecord{} : ctx.core.TestTable[t];
}

bool SafeInFileName(const QString& code)
{
    // ".." would name the folder above; the signs are those that file systems refuse.
    if (code.contains(QStringLiteral("..")))
        return false;
    for (QChar c : code) {
        if (!c.isPrint() || QStringLiteral("/\\:*?\"<>|").contains(c))
            return false;
    }
    return true;
}

int CountRole(const TestRecord& r, int role, int from, int to)
{
    int n = 0;
    for (int i = from; i <= to; ++i)
        n += r.InputRole[i] == role ? 1 : 0;
    return n;
}

// Exactly one controller, and on one of the inputs that have a controller: a header naming a
// controller beyond them could not be opened again.
bool OneController(const TestRecord& r)
{
    return CountRole(r, RoleController, 1, kControllerInputs) == 1
        && CountRole(r, RoleController, 1, kMaxInputs) == 1;
}

// The next curve colour after `colour`, starting over at 1 after the last, so every recorded input
// has a colour the graph can draw.
int NextColour(int colour)
{
    return colour >= kColourCount ? 1 : colour + 1;
}

// The controller and recording settings of a slot that held no test.
void SetNewSlotDefaults(TestRecord& r)
{
    r.Sampling = kNewSampling;
    r.CtrlMode = 0;
    r.Reserved48 = 0;
    r.CtrlSetpoint = 0;
    r.CtrlUpperLimit = 0;
    r.CtrlLowerLimit = 0;
    r.CtrlIncrement = 0;
    r.CtrlFinalValue = 0;
    r.StopAction = 0;
}

// Unit, roles, default names and colours of the inputs with a role; inputs without one keep their
// name and colour. Every comment is emptied.
void TakeRoles(const Context& ctx, TestRecord& r, const TestRecord& wanted)
{
    r.UnitNo = wanted.UnitNo;
    r.InputCount = 0;
    int colour = kFirstInputColour - 1;
    for (int i = 1; i <= kMaxInputs; ++i) {
        const int16_t role = wanted.InputRole[i];
        if (role >= 1) {
            ++r.InputCount;
            colour = NextColour(colour);
            r.InputColor[i] = static_cast<int16_t>(colour);
        }
        if (role == RoleController)
            r.CtrlInput = static_cast<int16_t>(i);
        else if (role == RoleReference)
            r.RefInput = static_cast<int16_t>(i);
        if (role >= RoleController && role <= RoleMeasuring)
            r.InputName[i] = DefaultInputName(ctx, role);
        r.InputRole[i] = role;
        r.InputComment[i] = QString();
    }
}

// Recording, views, marks and program position of a test started afresh.
void SetFreshDefaults(TestRecord& r)
{
    r.Recording = 0;
    r.StopAfter = 0;
    r.Reserved60 = {0, 0};
    r.Reserved94 = 0;
    r.YMax = kDefaultYMax;
    r.XMax = kDefaultXMax;
    r.PartX1 = kDefaultPartX1;
    r.PartY1 = kDefaultPartY1;
    r.PartX2 = kDefaultPartX2;
    r.PartY2 = kDefaultPartY2;
    r.MarkCount = 0;
    r.ViewType = 0;
    r.YMin = 0;
    r.FastUnit = 0;
    // A setpoint program that runs for the test begins again with its first step.
    r.ProgTimeLeft = 0;
    r.ProgStepNo = 0;
    r.ProgName = QString();
    r.SourceFile = QString();
}

// Finishes the test's old data file: recording ends, the header goes to the file, and a file that
// never got a sample is not kept. A header that cannot be written now stays owed to the old file
// after the test has moved on: it goes in once the file is back.
void FinishOldFile(Context& ctx, int t, bool away)
{
    CoreState& c = ctx.core;
    c.TestTable[t].Recording = 0;
    c.RecState[t] = RecIdle;
    if (away) {
        // Said before and after the apply. A header written under the file's path now would make a
        // new file there (its folder made anew by another test's new file) that the file moved away
        // could no longer be put back over.
        CloseDataFile(ctx, t);
        c.HeaderChanged[t] = true;
        c.HeaderOwed[t] = true;
        LeaveDataFile(ctx, t);
        return;
    }
    WriteDataHeader(ctx, t);
    const bool owed = c.HeaderOwed[t];
    LeaveDataFile(ctx, t);
    if (!owed && c.SampleCount[t] == 0)
        DeleteDataFile(ctx, t);
}

void InstallTest(Context& ctx, int t, const TestRecord& wanted, bool away)
{
    CoreState& c = ctx.core;
    TestRecord& r = c.TestTable[t];
    const bool wasInstalled = Installed(ctx, t);
    // The old file is finished in its old form, under the apparatus it recorded: the new
    // designation (and code) belongs to the new file alone.
    if (wasInstalled)
        FinishOldFile(ctx, t, away);
    r.Designation = wanted.Designation;
    if (wanted.UnitNo < 1) {
        r.UnitNo = 0;
        LetGoOfDataFile(ctx, t);
        c.DataFileName[t].clear();
        ctx.settings.ActiveFile[t].clear();
        return;
    }
    if (!wasInstalled)
        SetNewSlotDefaults(r);
    TakeRoles(ctx, r, wanted);
    SetFreshDefaults(r);
    // A program that runs for the test begins again: no step of before is sent any more.
    ctx.sup.ProgSend[t] = ProgSending{};
    // The test is made in the data path as it is now, and its files stay there.
    c.DataFileDir[t] = DataDirectory(ctx);
    NewDataFile(ctx, t, r.Sampling);
    // The data-file layer has said why the file could not be made. No file is left open under
    // the slot's number, so nothing (the program runner included) works for a test that has none.
    if (c.DataFileName[t].isEmpty()) {
        CloseDataFile(ctx, t);
        ctx.settings.ActiveFile[t].clear();
    }
}

// Whether a test has (or its header is owed to) a data file in `dir`: a missing folder that held
// them was moved away, one that held none is made as on a fresh installation.
bool FolderHeldFiles(const Context& ctx, const QString& dir)
{
    for (int t = 1; t <= 12; ++t) {
        if (!ctx.core.DataFileName[t].isEmpty() && SameFolder(ctx, TestFolder(ctx, t), dir))
            return true;
    }
    for (const CoreState::LeftFile& left : ctx.core.LeftFiles) {
        if (SameFolder(ctx, QFileInfo(left.path).absolutePath(), dir))
            return true;
    }
    return false;
}

bool IsAway(const InstallationRisk& risk, int t)
{
    return std::any_of(risk.away.begin(), risk.away.end(), [t](const AwayFile& a) { return a.test == t; });
}

QString TestLine(int t, const QString& what)
{
    return QStringLiteral("   test %1:  ").arg(t) + what;
}

} // namespace

InstallationRecords TakeInstallation(const Context& ctx)
{
    InstallationRecords inst{};
    for (int t = 1; t <= 12; ++t)
        inst[t] = Shown(ctx, t);
    return inst;
}

QString ComposeDesignation(const QString& code, const QString& text)
{
    QString c = TrimBlanks(code).left(kCodeLength);
    for (QChar& ch : c) {
        const QChar upper = ch.toUpper();
        if (FitsWin1252(QString(upper)))
            ch = upper;
    }
    return c.leftJustified(kCodeLength, u' ') + u':' + TrimBlanks(text);
}

bool IsTestCode(const QString& code)
{
    return !code.isEmpty() && FitsWin1252(code) && SafeInFileName(code) && IsDataFileName(QStringLiteral("x.") + code);
}

InstallationError FindInstallationError(const InstallationRecords& inst)
{
    InstallationError e;
    auto fail = [&e](int t, const QString& reason) {
        e.row = t;
        e.reason = reason;
    };
    bool anyInstalled = false;
    for (int t = 1; t <= 12; ++t) {
        if (inst[t].UnitNo < 1)
            continue;
        anyInstalled = true;
        if (!IsTestCode(TrimBlanks(inst[t].Designation.Mid(1, kCodeLength))))
            fail(t, kExtensionReason);
    }
    for (int t = 1; t <= 12; ++t) {
        if (inst[t].UnitNo > 0 && !OneController(inst[t]))
            fail(t, QStringLiteral("one input must be defined as controller"));
    }
    for (int t = 1; t <= 12; ++t) {
        if (inst[t].UnitNo > 0 && CountRole(inst[t], RoleReference, 1, kMaxInputs) != 1)
            fail(t, QStringLiteral("one input must be defined as reference"));
    }
    // No input of a unit may serve two tests.
    for (int u = 1; u <= kMaxUnit; ++u) {
        std::array<bool, kMaxInputs + 1> used{};
        for (int t = 1; t <= 12; ++t) {
            if (inst[t].UnitNo != u)
                continue;
            for (int i = 1; i <= kMaxInputs; ++i) {
                const int16_t role = inst[t].InputRole[i];
                if (role < RoleController || role > RoleMeasuring)
                    continue;
                if (used[i])
                    fail(t, QStringLiteral("one input is defined more than once"));
                used[i] = true;
            }
        }
    }
    if (!anyInstalled)
        fail(12, QStringLiteral("nothing to install ?"));
    return e;
}

int CheckInstallation(Context& ctx, const InstallationRecords& inst)
{
    const InstallationError e = FindInstallationError(inst);
    if (e.row != 0) {
        ShowMessage(ctx, QStringLiteral("error in row") + QString::number(e.row) + u':' + CrLf + e.reason,
                    QStringLiteral("check installation"), MsgOkOnly, MsgExclamation);
    }
    return e.row;
}

bool InstallationChanged(const Context& ctx, int t, const TestRecord& wanted)
{
    const TestRecord shown = Shown(ctx, t);
    if (wanted.UnitNo != shown.UnitNo)
        return true;
    // The designation as the window composes it from its fields: one stored in another form (the
    // start-up's default test has a blank after its colon) is not an edit of the operator's.
    const Text20 untouched = ComposeDesignation(shown.Designation.Mid(1, kCodeLength), shown.Designation.Mid(5, 16));
    if (wanted.UnitNo >= 1 && wanted.Designation != untouched)
        return true;
    for (int i = 1; i <= kMaxInputs; ++i) {
        if (wanted.InputRole[i] != shown.InputRole[i])
            return true;
    }
    return false;
}

InstallationRisk FindInstallationRisk(Context& ctx, const InstallationRecords& inst)
{
    const CoreState& c = ctx.core;
    InstallationRisk risk;
    bool newFiles = false;
    for (int t = 1; t <= 12; ++t) {
        if (!InstallationChanged(ctx, t, inst[t]))
            continue;
        newFiles = newFiles || inst[t].UnitNo >= 1;
        if (!Installed(ctx, t))
            continue;
        const QString why = HeldFileAway(ctx, t);
        if (why.isEmpty())
            continue;
        AwayFile a;
        a.test = t;
        a.unit = c.TestTable[t].UnitNo;
        a.recording = c.TestTable[t].Recording == 1 || c.RecState[t] != RecIdle;
        a.empty = c.SampleCount[t] == 0;
        a.name = c.DataFileName[t].trimmed();
        a.path = DataFilePath(ctx, t);
        a.why = why;
        risk.away.push_back(a);
    }
    const QString dir = DataDirectory(ctx);
    if (newFiles && !QFileInfo(dir).isDir() && FolderHeldFiles(ctx, dir)) {
        risk.folderAway = QDir::cleanPath(dir);
        // The program's own data folder is made when it is missing; a folder the operator chose is not.
        risk.folderMade = QDir::cleanPath(dir) == QDir::cleanPath(DefaultDataDirectory(ctx));
    }
    return risk;
}

QString InstallationQuestion(const InstallationRisk& risk)
{
    QString text = QStringLiteral("new installation");
    if (!risk.Any())
        return text;
    for (const AwayFile& a : risk.away) {
        QString then;
        if (a.recording)
            then = QStringLiteral("The samples that unit %1 holds for this file are given up: they are not written anywhere. ")
                       .arg(a.unit);
        then += a.empty ? QStringLiteral("The file stays where it was moved; it holds no sample and is deleted once it is "
                                         "back under this path.")
                        : QStringLiteral("The file stays where it was moved; its header is written once it is back under "
                                         "this path.");
        text += CrLf + CrLf
            + FailureText(QStringLiteral("test %1 (%2): ").arg(a.test).arg(a.name) + a.why, a.path, then);
    }
    if (!risk.folderAway.isEmpty()) {
        const QString then = risk.folderMade
            ? QStringLiteral("A new one is made in its place for the new data files. To put back the folder that was "
                             "moved away, move the new one aside first.")
            : QStringLiteral("No new data file can be made there: the tests that would get one are left out.");
        text += CrLf + CrLf + FailureText(QStringLiteral("The data folder is not there:"), risk.folderAway, then);
    }
    return text + CrLf + CrLf + QStringLiteral("Cancel changes nothing.");
}

QString InstallationReport(const InstallationOutcome& outcome)
{
    const InstallationRisk& risk = outcome.risk;
    if (!risk.Any())
        return {};
    QString text = outcome.made.empty() ? QStringLiteral("No new data file was made.") : QStringLiteral("New data files:");
    for (const auto& [t, path] : outcome.made)
        text += CrLf + TestLine(t, path);
    if (risk.folderMade) {
        text += CrLf + CrLf
            + FailureText(QStringLiteral("The data folder was made anew:"), risk.folderAway,
                          QStringLiteral("To put back the folder that was moved away, move this one aside first, "
                                         "then its files into the folder put back."));
    }
    if (!risk.away.empty()) {
        text += CrLf + CrLf
            + QStringLiteral("Left where they were moved; each is finished once it is back under its path:");
        for (const AwayFile& a : risk.away)
            text += CrLf + TestLine(a.test, a.path);
    }
    return text;
}

InstallationOutcome ApplyInstallation(Context& ctx, const InstallationRecords& inst)
{
    CoreState& c = ctx.core;
    // Before anything changes: a new file may make the data folder anew.
    InstallationOutcome outcome;
    outcome.risk = FindInstallationRisk(ctx, inst);
    for (int t = 1; t <= 12; ++t) {
        ShowTestRow(ctx, t, false);
        if (InstallationChanged(ctx, t, inst[t])) {
            InstallTest(ctx, t, inst[t], IsAway(outcome.risk, t));
            if (inst[t].UnitNo >= 1 && !c.DataFileName[t].isEmpty())
                outcome.made.emplace_back(t, DataFilePath(ctx, t));
        }
        // Rows of removed tests, and of tests left without a file, stay hidden.
        if (c.TestTable[t].UnitNo > 0 && !c.DataFileName[t].isEmpty())
            ShowTestRow(ctx, t, true);
    }
    WriteSettings(ctx);
    SupervisionState& s = ctx.sup;
    s.OverviewValid = false;
    s.PartValid = false;
    s.IndexValid = false;
    s.TableReady = false;
    s.WorkReady = false;
    s.RefreshDeadline = 0;
    if (outcome.risk.folderMade)
        outcome.risk.folderMade = QFileInfo(outcome.risk.folderAway).isDir();
    return outcome;
}

QString DefaultInputName(const Context& ctx, int role)
{
    const bool german = GermanHelp(ctx.settings);
    switch (role) {
    case RoleController: return german ? QStringLiteral("Regler") : QStringLiteral("Controller");
    case RoleReference: return german ? QStringLiteral("Referenz") : QStringLiteral("Reference");
    case RoleMeasuring: return german ? QStringLiteral("Messeingang") : QStringLiteral("Measuring input");
    default: return {};
    }
}

std::optional<SheetCell> SheetCellAt(double x, double y)
{
    if (!std::isfinite(x) || !std::isfinite(y))
        return std::nullopt;
    const double row = std::floor(y) + 1;
    if (row < 1 || row > 12)
        return std::nullopt;
    SheetCell cell;
    cell.test = static_cast<int>(row);
    if (x <= kInputColumn) {
        cell.column = SheetCell::Text;
    } else if (x < kUnitColumn) {
        cell.column = SheetCell::Input;
        cell.input = static_cast<int>(std::floor((x - kInputColumn) / kInputWidth)) + 1;
    } else {
        cell.column = SheetCell::Unit;
    }
    return cell;
}
