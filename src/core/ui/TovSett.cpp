#include "core/ui/TovSett.h"

#include "state/Context.h"
#include "core/Helpers.h"
#include "core/SettingsFile.h"
#include "link/Link.h"
#include "platform/Desktop.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>

TOVSETT::TOVSETT(Context& ctx, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint), ctx_(ctx)
{
    setObjectName(QStringLiteral("TOVSETT"));
    setWindowTitle(QStringLiteral(" Settings"));
    setModal(true);

    auto* frSystem = new QGroupBox(QStringLiteral(" System "), this);
    frSystem->setObjectName(QStringLiteral("frSystem"));
    auto* form = new QFormLayout(frSystem);
    cboCom = new QComboBox(frSystem);
    cboCom->setObjectName(QStringLiteral("cboCom"));
    cboHelp = new QComboBox(frSystem);
    cboHelp->setObjectName(QStringLiteral("cboHelp"));
    cboMode = new QComboBox(frSystem);
    cboMode->setObjectName(QStringLiteral("cboMode"));
    for (QComboBox* list : {cboCom, cboHelp, cboMode}) {
        list->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
        list->setMinimumContentsLength(18);
    }
    form->addRow(QStringLiteral("1.  Serial port on PC"), cboCom);
    form->addRow(QStringLiteral("2.  Help-language"), cboHelp);
    form->addRow(QStringLiteral("3.  Type of interface"), cboMode);

    CmdOK = new QPushButton(QStringLiteral("OK"), this);
    CmdOK->setObjectName(QStringLiteral("CmdOK"));
    CmdOK->setAutoDefault(false);
    connect(CmdOK, &QPushButton::clicked, this, &TOVSETT::CmdOK_Click);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(frSystem);
    layout->addWidget(CmdOK, 0, Qt::AlignRight);
    adjustSize();

    // Enter and Esc reach the dialog before any list or field.
    installEventFilter(this);
    for (QWidget* w : findChildren<QWidget*>())
        w->installEventFilter(this);
}

void TOVSETT::Form_Load()
{
    const UiState& ui = ctx_.ui;
    int left = ui.MainRight - width();
    if (ui.MainRight <= 0) {
        const QScreen* screen = QGuiApplication::primaryScreen();
        left = ((screen ? screen->geometry().width() : width()) - width()) / 2;
    }
    move(left, ui.MainTop);
    SetToolTips();
}

void TOVSETT::Form_Activate()
{
    if (ctx_.sup.ActiveFormCode == FormCode)
        return;
    PrevFormCode = ctx_.sup.ActiveFormCode;
    ctx_.sup.ActiveFormCode = FormCode;
    TakeSettings();
    ShowSettings();
    SetBusyPointer(false);
}

void TOVSETT::TakeSettings()
{
    NewCommPort = ctx_.settings.CommPort;
    NewHelpLang = ctx_.settings.HelpLang;
    NewCommMode = ctx_.settings.CommMode;
}

void TOVSETT::ShowSettings()
{
    cboCom->clear();
    cboCom->addItem(QStringLiteral(" ----"));
    for (int n = 1; n <= 30; ++n)
        cboCom->addItem(QStringLiteral(" COM") + QString::number(n));
    // The port number as the link reads it when it opens the port.
    const int n = PortNumber(NewCommPort);
    cboCom->setCurrentIndex(n >= 1 && n <= 30 ? n : 0);

    cboHelp->clear();
    cboHelp->addItem(QStringLiteral(" English"));
    cboHelp->addItem(QStringLiteral(" German"));
    cboHelp->setCurrentIndex(NewHelpLang.startsWith(u'E') ? 0 : 1);

    cboMode->clear();
    cboMode->addItem(QStringLiteral(" direct  (RS-232)"));
    cboMode->addItem(QStringLiteral(" plug-in  ZKT232"));
    cboMode->addItem(QStringLiteral(" plug-in  ZKT485"));
    cboMode->setCurrentIndex(NewCommMode >= 0 && NewCommMode <= 2 ? NewCommMode : -1);
}

void TOVSETT::ReadControls()
{
    const int mode = cboMode->currentIndex();
    NewCommMode = static_cast<int16_t>(mode >= 0 && mode <= 2 ? mode : 0);
    const int port = cboCom->currentIndex();
    NewCommPort = port >= 1 && port <= 30 ? QStringLiteral("COM") + QString::number(port) : QStringLiteral("----");
    NewHelpLang = cboHelp->currentIndex() == 1 ? QStringLiteral("German") : QStringLiteral("English");
}

bool TOVSETT::CheckChanged() const
{
    const Settings& s = ctx_.settings;
    return NewCommPort != s.CommPort || NewHelpLang != s.HelpLang || NewCommMode != s.CommMode;
}

void TOVSETT::ApplySettings()
{
    Settings& s = ctx_.settings;
    s.CommPort = NewCommPort;
    s.HelpLang = NewHelpLang;
    s.CommMode = NewCommMode;
}

void TOVSETT::SetToolTips()
{
    const bool german = GermanHelp(ctx_.settings);
    cboCom->setToolTip(german ? QStringLiteral(" (----) = Tovmar wird simuliert ") : QStringLiteral(" (----) = Tovmar will be simulated "));
    cboMode->setToolTip(german ? QStringLiteral(" Normaleinstellung = 'direct' ") : QStringLiteral(" default = 'direct' "));
    cboHelp->setToolTip(german ? QString::fromUtf8(" Sprache für Hilfe ") : QStringLiteral(" select ... "));
    CmdOK->setToolTip(german ? QStringLiteral(" Einstellungen speichern  (Eingabe-Taste) ")
                             : QStringLiteral(" save new settings  (enter-key) "));
}

void TOVSETT::Finish()
{
    if (ctx_.link.CommOpen)
        ClosePort(ctx_);
    ctx_.sup.ActiveFormCode = PrevFormCode;
    closing_ = true;
    done(QDialog::Accepted);
    closing_ = false;
}

void TOVSETT::CmdOK_Click()
{
    ReadControls();
    ApplySettings();
    if (ctx_.link.CommOpen)
        ClosePort(ctx_);
    ctx_.sup.IndexValid = false;
    WriteSettings(ctx_);
    Finish();
}

bool TOVSETT::CloseForm()
{
    ReadControls();
    if (CheckChanged()) {
        ctx_.MsgText = QStringLiteral("Parameters changed !") + CrChar + QStringLiteral("Quit anyway ?");
        if (ShowMessage(ctx_, ctx_.MsgText, QStringLiteral("Settings"), MsgOkCancel, MsgQuestion) != MsgAnswerOk)
            return false;
    }
    Finish();
    return true;
}

bool TOVSETT::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            CmdOK_Click();
            return true;
        }
        if (key == Qt::Key_Escape) {
            CloseForm();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

void TOVSETT::reject()
{
    if (!closing_)
        CloseForm();
}

void TOVSETT::closeEvent(QCloseEvent* event)
{
    if (closing_ || CloseForm())
        event->accept();
    else
        event->ignore();
}

void ShowTovSett(Context& ctx, QWidget* parent)
{
    TOVSETT dlg(ctx, parent);
    dlg.Form_Load();
    dlg.Form_Activate();
    dlg.exec();
}
