/*
 * Two modal windows built the same way: ALL_COPY copies the chosen files to a destination folder,
 * and ALL_DIR lets the operator pick a folder. Each constructor builds its controls hidden, and
 * Open runs Form_Load (placement, tooltip), then Form_Activate (loads the folder lists, then shows
 * them), then exec. Form_Activate stores the shared ActiveFormCode in PrevFormCode and sets its
 * own. Every way out goes through CloseForm or an OK path that puts the previous code back before
 * Unload.
 */
#include "core/ui/AllCopy.h"

#include "core/FileCopy.h"
#include "core/Helpers.h"
#include "core/ui/CorePictures.h"
#include "core/ui/DialogFrame.h"
#include "core/ui/FolderListViews.h"
#include "platform/Desktop.h"
#include "state/Context.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QGroupBox>
#include <QLabel>
#include <QToolButton>

namespace {

// Client width shared by both windows; kStrip is the height of the button strip at the top, and
// the group box begins below it.
constexpr int kClientWidth = 300;
constexpr int kStrip = 40;

// With a 300 px client the bar is 292 wide and 34 high, inset 4 px; buttons are placed against its
// width.
QFrame* ButtonBar(QWidget* client)
{
    auto* bar = new QFrame(client);
    bar->setObjectName(QStringLiteral("picCmd"));
    bar->setFrameStyle(QFrame::Box | QFrame::Plain);
    bar->setGeometry(4, 4, kClientWidth - 8, kStrip - 6);
    return bar;
}

QToolButton* PictureButton(QWidget* parent, const char* name, const QPixmap& picture, const QRect& r)
{
    auto* b = new QToolButton(parent);
    b->setObjectName(QString::fromLatin1(name));
    b->setGeometry(r);
    b->setIcon(picture);
    b->setIconSize(picture.size());
    return b;
}

// Both windows keep their right edge on the main window's.
void PlaceAtMain(QDialog* w, const Context& ctx)
{
    PlaceTopRight(*w, ctx.ui.MainRight, ctx.ui.MainTop);
}

} // namespace

// ---- ALL_COPY ----

ALL_COPY::ALL_COPY(Context& ctx, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint), ctx_(ctx)
{
    setObjectName(QStringLiteral("ALL_COPY"));
    setWindowTitle(QStringLiteral(" Copy"));
    setModal(true);
    constexpr int kHeight = 380;
    QWidget* client = HelpMenuAndClient(this, QSize(kClientWidth, kHeight), [this] { MnuHelp_Click(); }, &menuBar);

    picCmd = ButtonBar(client);
    cmdCopy = PictureButton(picCmd, "cmdCopy", CopyPicture(), QRect(2, 1, 44, kStrip - 8));
    noFiles = new QLabel(picCmd);
    noFiles->setObjectName(QStringLiteral("noFiles"));
    // Right edge of the count: 292 - 70 = 222 left, 64 wide, leaving 6 px to the bar's edge.
    noFiles->setGeometry(picCmd->width() - 70, 5, 64, kStrip - 16);
    noFiles->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    noFiles->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    noFiles->setToolTip(QStringLiteral(" no. of files "));

    frPath = new QGroupBox(client);
    frPath->setObjectName(QStringLiteral("frPath"));
    frPath->setGeometry(4, kStrip, kClientWidth - 8, kHeight - kStrip - 4);
    lblCopyTo = new QLabel(QStringLiteral("Copy to:"), frPath);
    lblCopyTo->setObjectName(QStringLiteral("LblFiles_2"));
    lblCopyTo->setGeometry(8, 10, 200, 18);
    lbPath = new QLabel(frPath);
    lbPath->setObjectName(QStringLiteral("lbPath"));
    lbPath->setGeometry(8, 28, frPath->width() - 16, 22);
    lbPath->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    // The lists begin below the path label (28 + 22 = 50); with a 336 px group box (380 - 40 - 4)
    // they are 336 - 56 - 74 = 206 high.
    lists = new FolderListViews(folders, frPath, 8, 56, frPath->width() - 16, frPath->height() - 56 - 74);
    lists->onDirClick = [this] { DestinationChosen(); };
    lists->onDirChange = [this] { DestinationChosen(); };
    lists->onDriveChange = [this] { DestinationChosen(); };
    // Shown only by Form_Activate, after the destination has been loaded into the lists.
    cmdCopy->hide();
    frPath->hide();
    connect(cmdCopy, &QToolButton::clicked, this, &ALL_COPY::cmdCopy_Click);

    // Enter has no work here; Esc leaves.
    new DialogKeys(this, [] {}, [this] { CloseForm(); });
    // Size taken from the built layout and fixed, so the window cannot be resized.
    adjustSize();
    setFixedSize(sizeHint());
}

void ALL_COPY::Form_Load()
{
    PlaceAtMain(this, ctx_);
    cmdCopy->setToolTip(GermanHelp(ctx_.settings) ? QStringLiteral(" Datei(en) kopieren ") : QStringLiteral(" Copy file(s)  "));
    folders.Syncing = true;
}

void ALL_COPY::Form_Activate()
{
    SupervisionState& s = ctx_.sup;
    // Only the first activation counts: running it again would store the window's own code in
    // PrevFormCode, and closing could not restore the window before it.
    if (s.ActiveFormCode == FormCode)
        return;
    PrevFormCode = s.ActiveFormCode;
    s.ActiveFormCode = FormCode;
    // Inclusive count of the selected range: CopyFirst 3 and CopyLast 7 show 5.
    noFiles->setText(QString::number(ctx_.files.CopyLast + 1 - ctx_.files.CopyFirst));
    LoadCopyDestination(ctx_, folders);
    lists->Show();
    lbPath->setText(ctx_.settings.DestPath.toLower());
    frPath->show();
    cmdCopy->show();
    SetBusyPointer(false);
}

void ALL_COPY::DestinationChosen()
{
    // A change that the lists make while the window positions them is not the operator's choice;
    // a highlighted entry always is.
    CopyDestinationChosen(ctx_, folders);
    lbPath->setText(ctx_.settings.DestPath.toLower());
}

void ALL_COPY::cmdCopy_Click()
{
    // The program goes on between two files: the main timer keeps the acquisition running.
    if (CopySelectedFiles(ctx_, [] { QCoreApplication::processEvents(); })) {
        ctx_.sup.ActiveFormCode = PrevFormCode;
        Unload();
    }
}

void ALL_COPY::CloseForm()
{
    ctx_.sup.ActiveFormCode = PrevFormCode;
    Unload();
}

void ALL_COPY::Unload()
{
    // While set, the reject and closeEvent that done may raise go straight to QDialog instead of
    // back into CloseForm; done is called with Accepted for every way out.
    unloading_ = true;
    done(QDialog::Accepted);
    unloading_ = false;
}

void ALL_COPY::MnuHelp_Click()
{
    ShowHelp(ctx_, this);
}

void ALL_COPY::Open()
{
    // The order matters: placement and tooltip first, then the loading and showing of the
    // controls, then the modal loop.
    Form_Load();
    Form_Activate();
    exec();
}

void ALL_COPY::reject()
{
    // Esc and other rejects outside Unload pass through CloseForm, so the previous form code is
    // restored.
    if (unloading_)
        QDialog::reject();
    else
        CloseForm();
}

void ALL_COPY::closeEvent(QCloseEvent* event)
{
    if (unloading_) {
        QDialog::closeEvent(event);
        return;
    }
    // The close button's event is ignored here; CloseForm then closes the window through Unload.
    event->ignore();
    CloseForm();
}

void ShowAllCopy(Context& ctx, QWidget* parent)
{
    // Lives on the stack: the call returns only after the window has closed.
    ALL_COPY window(ctx, parent);
    window.Open();
}

// ---- ALL_DIR ----

ALL_DIR::ALL_DIR(Context& ctx, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint), ctx_(ctx)
{
    setObjectName(QStringLiteral("ALL_DIR"));
    setWindowTitle(QStringLiteral(" Select ..."));
    setModal(true);
    constexpr int kHeight = 330;
    QWidget* client = HelpMenuAndClient(this, QSize(kClientWidth, kHeight), [this] { MnuHelp_Click(); }, &menuBar);

    picCmd = ButtonBar(client);
    CmdOK = PictureButton(picCmd, "CmdOK", OkPicture(), QRect(picCmd->width() - 48, 1, 44, kStrip - 8));
    frPath = new QGroupBox(client);
    frPath->setObjectName(QStringLiteral("frPath"));
    frPath->setGeometry(4, kStrip, kClientWidth - 8, kHeight - kStrip - 4);
    lists = new FolderListViews(folders, frPath, 8, 10, frPath->width() - 16, frPath->height() - 10 - 74);
    // Each list event refreshes CurPath from the highlighted entry without its trailing separator;
    // nothing leaves the window until OK.
    auto chosen = [this] { CurPath = WithoutTrailingSeparator(folders.dirs.HighlightedPath()); };
    lists->onDirClick = chosen;
    lists->onDirChange = chosen;
    lists->onDriveChange = chosen;
    CmdOK->hide();
    frPath->hide();
    connect(CmdOK, &QToolButton::clicked, this, &ALL_DIR::CmdOK_Click);

    new DialogKeys(this, [this] { CmdOK_Click(); }, [this] { CloseForm(); });
    adjustSize();
    setFixedSize(sizeHint());
}

void ALL_DIR::Form_Load()
{
    PlaceAtMain(this, ctx_);
    CmdOK->setToolTip(GermanHelp(ctx_.settings) ? QStringLiteral(" Auswählen  (Eingabe-Taste) ")
                                                : QStringLiteral(" ok  (enter-key)  "));
    folders.Syncing = true;
}

void ALL_DIR::Form_Activate()
{
    SupervisionState& s = ctx_.sup;
    if (s.ActiveFormCode == FormCode)
        return;
    PrevFormCode = s.ActiveFormCode;
    s.ActiveFormCode = FormCode;
    // CurPath starts at the loaded folder, so OK without a click keeps that folder.
    CurPath = LoadChooserFolder(ctx_, folders);
    lists->Show();
    CmdOK->show();
    frPath->show();
    SetBusyPointer(false);
}

void ALL_DIR::CmdOK_Click()
{
    // Only OK writes DirPath; Esc or the close button leaves it as it was.
    ctx_.files.DirPath = CurPath;
    ctx_.sup.ActiveFormCode = PrevFormCode;
    Unload();
}

void ALL_DIR::CloseForm()
{
    ctx_.sup.ActiveFormCode = PrevFormCode;
    Unload();
}

void ALL_DIR::Unload()
{
    unloading_ = true;
    done(QDialog::Accepted);
    unloading_ = false;
}

void ALL_DIR::MnuHelp_Click()
{
    ShowHelp(ctx_, this);
}

void ALL_DIR::Open()
{
    Form_Load();
    Form_Activate();
    exec();
}

void ALL_DIR::reject()
{
    if (unloading_)
        QDialog::reject();
    else
        CloseForm();
}

void ALL_DIR::closeEvent(QCloseEvent* event)
{
    if (unloading_) {
        QDialog::closeEvent(event);
        return;
    }
    event->ignore();
    CloseForm();
}

void ShowAllDir(Context& ctx, QWidget* parent)
{
    // The caller finds the choice in ctx.files.DirPath once this returns.
    ALL_DIR window(ctx, parent);
    window.Open();
}
