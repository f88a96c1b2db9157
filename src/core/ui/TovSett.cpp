/*
 * Builds and runs the modal settings dialog over working copies of ctx.settings. ShowTovSett
 * constructs it, places it with Form_Load, fills the controls with Form_Activate and blocks in
 * exec. ReadControls puts the controls back into the copies. Only CmdOK_Click applies the copies
 * to ctx.settings and writes the settings file; CloseForm asks before it drops changes. Both
 * routes close an open serial port and end in Finish, which gives back the active-form code.
 * reject and closeEvent send Esc and the close box through CloseForm.
 */
#include "core/ui/TovSett.h"

#include "core/CommonDialogs.h"
#include "core/DataFolder.h"
#include "core/Helpers.h"
#include "core/SettingsFile.h"
#include "core/ui/CorePictures.h"
#include "core/ui/DialogFrame.h"
#include "link/Link.h"
#include "platform/Desktop.h"
#include "state/Context.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QGroupBox>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QToolButton>

namespace {

// Pixel layout of the client area: its width, the command strip at the top, the label and field
// columns inside each group box, and the pitch between rows.
constexpr int kClientWidth = 430;
constexpr int kStrip = 40;
constexpr int kLabelX = 10;
constexpr int kLabelWidth = 160;
constexpr int kFieldX = 176;
constexpr int kFieldWidth = 232;
constexpr int kRow = 28;

// A combo box in the field column at height y of its group box; the caller fills it.
QComboBox* List(QWidget* parent, const char* name, int y)
{
    auto* c = new QComboBox(parent);
    c->setObjectName(QString::fromLatin1(name));
    c->setGeometry(kFieldX, y, kFieldWidth, 24);
    return c;
}

} // namespace

TOVSETT::TOVSETT(Context& ctx, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint), ctx_(ctx)
{
    setObjectName(QStringLiteral("TOVSETT"));
    setWindowTitle(QStringLiteral(" Settings"));
    setModal(true);

    // Each group box is 24 pixels of title plus one row per control, giving 136, 80 and 108. The
    // client is then 40 + 324 + 16 = 380 high, the 16 covering the two 4-pixel gaps and a margin
    // below.
    const int systemHeight = 24 + 4 * kRow;
    const int printerHeight = 24 + 2 * kRow;
    const int userHeight = 24 + 3 * kRow;
    const int height = kStrip + systemHeight + printerHeight + userHeight + 16;
    QWidget* client = HelpMenuAndClient(this, QSize(kClientWidth, height), [this] { MnuHelp_Click(); }, &menuBar);

    picCmds = new QFrame(client);
    picCmds->setObjectName(QStringLiteral("picCmds"));
    picCmds->setFrameStyle(QFrame::Box | QFrame::Plain);
    picCmds->setGeometry(4, 4, kClientWidth - 8, kStrip - 6);
    CmdOK = new QToolButton(picCmds);
    CmdOK->setObjectName(QStringLiteral("CmdOK"));
    // The OK button sits at the right end of the strip: the strip is 422 wide, so x = 374.
    CmdOK->setGeometry(picCmds->width() - 48, 1, 44, kStrip - 8);
    CmdOK->setIcon(OkPicture());
    CmdOK->setIconSize(QSize(28, 20));
    connect(CmdOK, &QToolButton::clicked, this, &TOVSETT::CmdOK_Click);

    // Keeps each label in LblSet at the given index; the indices follow no row order, so LblSet[0]
    // labels the fourth row.
    auto label = [this](QWidget* parent, int index, const char* text, int y) {
        auto* l = new QLabel(QString::fromLatin1(text), parent);
        l->setObjectName(QStringLiteral("LblSet_") + QString::number(index));
        l->setGeometry(kLabelX, y, kLabelWidth, 24);
        LblSet[size_t(index)] = l;
    };
    // y runs down the client: the system box starts at 40, the printer box at 180 and the user box
    // at 264.
    int y = kStrip;
    frSystem = new QGroupBox(QStringLiteral(" System "), client);
    frSystem->setObjectName(QStringLiteral("frSystem"));
    frSystem->setGeometry(4, y, kClientWidth - 8, systemHeight);
    label(frSystem, 1, "1.  Serial port on PC", 20);
    cboCom = List(frSystem, "cboCom", 20);
    label(frSystem, 5, "2.  Help-language", 20 + kRow);
    cboHelp = List(frSystem, "cboHelp", 20 + kRow);
    label(frSystem, 6, "3.  Type of interface", 20 + 2 * kRow);
    cboMode = List(frSystem, "cboMode", 20 + 2 * kRow);
    label(frSystem, 0, "4.  Diagnostic", 20 + 3 * kRow);
    cboDia = List(frSystem, "cboDia", 20 + 3 * kRow);
    y += systemHeight + 4;

    frPrinter = new QGroupBox(QStringLiteral(" Printer "), client);
    frPrinter->setObjectName(QStringLiteral("frPrinter"));
    frPrinter->setGeometry(4, y, kClientWidth - 8, printerHeight);
    CmdFont = new QPushButton(frPrinter);
    CmdFont->setObjectName(QStringLiteral("CmdFont"));
    CmdFont->setGeometry(kLabelX, 20, kClientWidth - 8 - 2 * kLabelX, 24);
    // Not an auto-default button, so Enter reaches the dialog's own key handling instead of
    // pressing it.
    CmdFont->setAutoDefault(false);
    CboWidth = new QComboBox(frPrinter);
    CboWidth->setObjectName(QStringLiteral("CboWidth"));
    CboWidth->setGeometry(kLabelX, 20 + kRow, 100, 24);
    connect(CmdFont, &QPushButton::clicked, this, &TOVSETT::CmdFont_Click);
    y += printerHeight + 4;

    frUser = new QGroupBox(QStringLiteral(" User "), client);
    frUser->setObjectName(QStringLiteral("frUser"));
    frUser->setGeometry(4, y, kClientWidth - 8, userHeight);
    label(frUser, 3, "5.  Company", 20);
    Txt_Plant = new QLineEdit(frUser);
    Txt_Plant->setObjectName(QStringLiteral("Txt_Plant"));
    Txt_Plant->setGeometry(kFieldX, 20, kFieldWidth, 24);
    label(frUser, 4, "6.  Name", 20 + kRow);
    Txt_Lab = new QLineEdit(frUser);
    Txt_Lab->setObjectName(QStringLiteral("Txt_Lab"));
    Txt_Lab->setGeometry(kFieldX, 20 + kRow, kFieldWidth, 24);
    label(frUser, 2, "7.  Path", 20 + 2 * kRow);
    cmdPath = new QPushButton(frUser);
    cmdPath->setObjectName(QStringLiteral("cmdPath"));
    cmdPath->setGeometry(kFieldX, 20 + 2 * kRow, kFieldWidth, 24);
    cmdPath->setAutoDefault(false);
    cmdPath->setStyleSheet(QStringLiteral("text-align: left; padding-left: 4px;"));
    connect(cmdPath, &QPushButton::clicked, this, &TOVSETT::cmdPath_Click);
    // activated fires only on the operator's choice, not when ShowSettings sets the index.
    connect(cboHelp, &QComboBox::activated, this, [this] { cboHelp_Click(); });

    // Enter saves and Esc leaves, whichever control has the focus; the fields select their text.
    new DialogKeys(this, [this] { CmdOK_Click(); }, [this] { CloseForm(); });
    adjustSize();
    setFixedSize(sizeHint());
}

void TOVSETT::Form_Load()
{
    const UiState& ui = ctx_.ui;
    // A MainRight of zero or less means the main window has no place yet; without a primary screen
    // the dialog's own width is used, which puts it at x = 0.
    if (ui.MainRight <= 0) {
        const QScreen* screen = QGuiApplication::primaryScreen();
        PlaceTopLeft(*this, ((screen ? screen->geometry().width() : width()) - width()) / 2, ui.MainTop);
    } else {
        PlaceTopRight(*this, ui.MainRight, ui.MainTop);
    }
    SetToolTips();
}

void TOVSETT::Form_Activate()
{
    // A second activation while in front must not reload the copies, or unsaved edits would be
    // lost and PrevFormCode would hold this dialog's own code.
    if (ctx_.sup.ActiveFormCode == FormCode)
        return;
    PrevFormCode = ctx_.sup.ActiveFormCode;
    ctx_.sup.ActiveFormCode = FormCode;
    copies = TakeSettings(ctx_.settings);
    ShowSettings();
    SetBusyPointer(false);
}

void TOVSETT::ShowSettings()
{
    // ShowEntries turns the copies into the list indices and texts used by the controls below.
    const SettingsEntries e = ShowEntries(copies, ctx_.settings);
    cboCom->clear();
    // Index 0 is the " ----" entry and index n stands for COMn, n from 1 to 30.
    cboCom->addItem(QStringLiteral(" ----"));
    for (int n = 1; n <= 30; ++n)
        cboCom->addItem(QStringLiteral(" COM") + QString::number(n));
    cboCom->setCurrentIndex(e.port);

    cboHelp->clear();
    cboHelp->addItems({QStringLiteral(" English"), QStringLiteral(" German")});
    cboHelp->setCurrentIndex(e.help);

    cboMode->clear();
    cboMode->addItems({QStringLiteral(" direct  (RS-232)"), QStringLiteral(" plug-in  ZKT232"), QStringLiteral(" plug-in  ZKT485")});
    cboMode->setCurrentIndex(e.mode);

    cboDia->clear();
    cboDia->addItems({QStringLiteral(" no"), QStringLiteral(" yes")});
    cboDia->setCurrentIndex(e.dia);

    CboWidth->clear();
    for (int w = 1; w <= 5; ++w)
        CboWidth->addItem(QStringLiteral("   ") + QString::number(w) + QStringLiteral(" pt"));
    CboWidth->setCurrentIndex(e.width);

    CmdFont->setText(FontCaption(copies.NewFontName, copies.NewFontSize));
    cmdPath->setText(ShortenPath(copies.NewDefPath));
    Txt_Plant->setText(e.plant);
    Txt_Lab->setText(e.lab);
}

void TOVSETT::ReadControls()
{
    SettingsEntries e;
    e.port = cboCom->currentIndex();
    e.help = cboHelp->currentIndex();
    e.mode = cboMode->currentIndex();
    // Index 0 is no; any other index reads as 1.
    e.dia = cboDia->currentIndex() == 0 ? 0 : 1;
    e.width = CboWidth->currentIndex();
    e.plant = Txt_Plant->text();
    e.lab = Txt_Lab->text();
    // Only the copies change here; ctx.settings stays as it was until OK.
    ReadEntries(copies, e);
}

void TOVSETT::SetToolTips()
{
    const bool german = GermanHelp(ctx_.settings);
    auto tip = [german](QWidget* w, const char* en, const char* de) {
        // The texts are decoded as UTF-8, which the umlauts in the German texts need.
        w->setToolTip(german ? QString::fromUtf8(de) : QString::fromUtf8(en));
    };
    tip(cboCom, " (----) = Tovmar will be simulated ", " (----) = Tovmar wird simuliert ");
    tip(cboMode, " default = 'direct' ", " Normaleinstellung = 'direct' ");
    tip(cboDia, " default = 'no' ", " empfohlen = 'nein' ");
    tip(cboHelp, " select ... ", " Sprache für Hilfe ");
    tip(CboWidth, " line width (default = 2) ", " Graphik-Linienstärke  (Protokolle) ");
    tip(CmdOK, " save new settings  (enter-key) ", " Einstellungen speichern  (Eingabe-Taste) ");
    tip(CmdFont, " font, size ", " Schriftart und Grösse  (Protokolle) ");
    tip(cmdPath, " default path for Tovmar-files ", " Pfad für Tovmar-Dateien ");
    tip(Txt_Plant, " any text ... ", " beliebiger Text ... ");
    tip(Txt_Lab, " any text ... ", " beliebiger Text ... ");
}

void TOVSETT::CmdFont_Click()
{
    // The caption is redrawn only when the font dialog returns true.
    if (ShowFontDialog(ctx_, copies.NewFontName, copies.NewFontSize))
        CmdFont->setText(FontCaption(copies.NewFontName, copies.NewFontSize));
}

void TOVSETT::cmdPath_Click()
{
    // ctx.files.DirPath carries the folder both ways: it starts the folder window at the current
    // choice and is read back once ShowFormByCode returns.
    ctx_.files.DirPath = copies.NewDefPath;
    ShowFormByCode(ctx_, CodeDir);
    // A folder the settings file cannot keep is refused, and so is another folder while tests
    // record in this one; the path chosen before stays.
    if (StorableInSettings(ctx_, ctx_.files.DirPath) && DataPathMayChange(ctx_, ctx_.files.DirPath))
        copies.NewDefPath = ctx_.files.DirPath;
    cmdPath->setText(ShortenPath(copies.NewDefPath));
}

void TOVSETT::cboHelp_Click()
{
    // The tool-tips in the language just chosen; the setting itself changes only with OK.
    const QString kept = ctx_.settings.HelpLang;
    ctx_.settings.HelpLang = cboHelp->currentIndex() == 1 ? QStringLiteral("German") : QStringLiteral("English");
    SetToolTips();
    ctx_.settings.HelpLang = kept;
}

void TOVSETT::MnuHelp_Click()
{
    // Help opens in the language the list now shows; the stored setting is put back afterwards.
    const QString kept = ctx_.settings.HelpLang;
    ctx_.settings.HelpLang = cboHelp->currentIndex() == 1 ? QStringLiteral("German") : QStringLiteral("English");
    ShowHelp(ctx_, this);
    ctx_.settings.HelpLang = kept;
}

void TOVSETT::Finish()
{
    // The active-form code goes back before done(). closing_ is held for the length of done() so
    // that reject and closeEvent let this close through instead of asking again.
    ctx_.sup.ActiveFormCode = PrevFormCode;
    closing_ = true;
    done(QDialog::Accepted);
    closing_ = false;
}

void TOVSETT::CmdOK_Click()
{
    // The copies must hold the current field texts before they are checked.
    ReadControls();
    // A text the settings file cannot keep is refused and its field shows the old value again;
    // the dialog stays open.
    if (!StorableInSettings(ctx_, copies.NewPlant, false)) {
        copies.NewPlant = ctx_.settings.Plant;
        // The field shows the stored text without outer spaces; the other copies keep their edits.
        Txt_Plant->setText(copies.NewPlant.trimmed());
        return;
    }
    if (!StorableInSettings(ctx_, copies.NewLab, false)) {
        copies.NewLab = ctx_.settings.Lab;
        Txt_Lab->setText(copies.NewLab.trimmed());
        return;
    }
    // The copies become the settings first, so the file written below holds them.
    ApplySettings(copies, ctx_.settings);
    if (ctx_.link.CommOpen)
        ClosePort(ctx_);
    // The default folder may have changed.
    ctx_.sup.IndexValid = false;
    WriteSettings(ctx_);
    Finish();
}

bool TOVSETT::CloseForm()
{
    ReadControls();
    // ParamsChanged records whether the copies differ from ctx.settings after the controls were
    // read.
    ParamsChanged = CheckChanged(copies, ctx_.settings);
    if (ParamsChanged) {
        ctx_.MsgText = QStringLiteral("Parameters changed !") + CrChar + QStringLiteral("Quit anyway ?");
        // Any answer but OK keeps the dialog open with its edits, and the port stays as it is.
        if (ShowMessage(ctx_, ctx_.MsgText, QStringLiteral("Settings"), MsgOkCancel, MsgQuestion) != MsgAnswerOk)
            return false;
    }
    if (ctx_.link.CommOpen)
        ClosePort(ctx_);
    Finish();
    return true;
}

void TOVSETT::reject()
{
    // While Finish runs, the close is the dialog's own and passes. Otherwise Esc asks through
    // CloseForm; QDialog::reject is never called here, so a refused close leaves the dialog open.
    if (!closing_)
        CloseForm();
}

void TOVSETT::closeEvent(QCloseEvent* event)
{
    // A close during Finish is accepted; any other close is accepted only when CloseForm lets the
    // operator leave.
    if (closing_ || CloseForm())
        event->accept();
    else
        event->ignore();
}

void ShowTovSett(Context& ctx, QWidget* parent)
{
    // The dialog lives on the stack: Form_Load places it, Form_Activate fills it, exec blocks
    // until Finish ends it, and it is destroyed on return.
    TOVSETT dlg(ctx, parent);
    dlg.Form_Load();
    dlg.Form_Activate();
    dlg.exec();
}
