#include "operation/ui/TovProg.h"

#include "core/Helpers.h"
#include "platform/Desktop.h"
#include "state/Context.h"

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QFrame>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QScrollBar>
#include <QTableWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace {

constexpr int kGridLeft = 8;
constexpr int kGridTop = 8;
// The width the columns are worked out from.
constexpr int kGridWidth = 470;
constexpr int kBarWidth = 52;
// The client area is as high as the main window's (7065 twips, 15 to the pixel), which the editor
// covers from its top: the grid fills it but for the margins, with no empty strip under it and no
// row cut at its bottom.
constexpr int kClientHeight = 7065 / 15;

// The two heading rows of each column.
const char* const kHeadings[TovProg::kCols][2] = {
    {"step", ""}, {"time", "[ min ]"}, {"setpoint", "[ °C ]"}, {"controller", "[ status ]"}, {"increment", "[ °C / sec ]"},
};

enum class Picture { New, Open, Save };

QPixmap PictureOf(Picture kind)
{
    QPixmap pm(24, 24);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(0x30, 0x30, 0x30), 1.2));
    switch (kind) {
    case Picture::New: {
        // A blank sheet with a folded corner.
        const QPointF sheet[] = {{5, 2}, {15, 2}, {20, 7}, {20, 22}, {5, 22}};
        p.setBrush(Qt::white);
        p.drawPolygon(sheet, 5);
        p.drawPolyline(QPolygonF({{15, 2}, {15, 7}, {20, 7}}));
        break;
    }
    case Picture::Open: {
        // An open folder.
        p.setBrush(QColor(0xE8, 0xC0, 0x50));
        const QPointF back[] = {{2, 6}, {9, 6}, {11, 8}, {20, 8}, {20, 20}, {2, 20}};
        p.drawPolygon(back, 6);
        p.setBrush(QColor(0xF8, 0xD8, 0x70));
        const QPointF front[] = {{2, 20}, {6, 11}, {23, 11}, {20, 20}};
        p.drawPolygon(front, 4);
        break;
    }
    case Picture::Save: {
        // A disk.
        p.setBrush(QColor(0x30, 0x50, 0xA0));
        p.drawRect(QRectF(3, 3, 18, 18));
        p.setBrush(Qt::white);
        p.drawRect(QRectF(7, 3, 10, 7));
        p.setBrush(QColor(0xC0, 0xC0, 0xC0));
        p.drawRect(QRectF(6, 14, 12, 7));
        break;
    }
    }
    return pm;
}

} // namespace

TovProg::TovProg(Context& ctx, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::WindowTitleHint | Qt::WindowCloseButtonHint | Qt::WindowSystemMenuHint),
      ctx_(ctx), prog_(ctx)
{
    setObjectName(QStringLiteral("TovProg"));
    setModal(true);
    setWindowTitle(prog_.Caption);
    Build();
    // The window sees every key first, so Enter and Esc act on the edit wherever the focus is.
    installEventFilter(this);
    for (QWidget* w : findChildren<QWidget*>())
        w->installEventFilter(this);
}

void TovProg::Build()
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    menuBar = new QMenuBar(this);
    menuBar->setObjectName(QStringLiteral("menuBar"));
    MnuFile = menuBar->addMenu(QStringLiteral("File  "));
    MnuFile->setObjectName(QStringLiteral("MnuFile"));
    MnuNew = MnuFile->addAction(QStringLiteral("New"));
    MnuNew->setObjectName(QStringLiteral("MnuNew"));
    MnuOpen = MnuFile->addAction(QStringLiteral("Open"));
    MnuOpen->setObjectName(QStringLiteral("MnuOpen"));
    MnuSave = MnuFile->addAction(QStringLiteral("Save"));
    MnuSave->setObjectName(QStringLiteral("MnuSave"));
    MnuHelp = menuBar->addAction(QStringLiteral("Help   "));
    MnuHelp->setObjectName(QStringLiteral("MnuHelp"));
    connect(MnuNew, &QAction::triggered, this, &TovProg::MnuNew_Click);
    connect(MnuOpen, &QAction::triggered, this, &TovProg::MnuOpen_Click);
    connect(MnuSave, &QAction::triggered, this, &TovProg::MnuSave_Click);
    connect(MnuHelp, &QAction::triggered, this, &TovProg::MnuHelp_Click);
    layout->setMenuBar(menuBar);

    auto* client = new QWidget(this);
    client->setObjectName(QStringLiteral("client"));
    layout->addWidget(client);

    // Rows 0 and 1 are the grid's heading, which stays in place while the steps scroll: the
    // table's own header carries both lines, and its rows are the steps.
    Grid = new QTableWidget(kMaxProgSteps, kCols, client);
    Grid->setObjectName(QStringLiteral("Grid"));
    Grid->setGeometry(kGridLeft, kGridTop, kGridWidth, 400);
    Grid->verticalHeader()->hide();
    Grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    Grid->setSelectionMode(QAbstractItemView::NoSelection);
    Grid->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    Grid->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    Grid->horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    Grid->horizontalHeader()->setHighlightSections(false);
    Grid->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    connect(Grid, &QTableWidget::cellClicked, this, [this](int r, int c) { Grid_Click(r + 2, c); });
    connect(Grid->horizontalHeader(), &QHeaderView::sectionClicked, this, [this](int c) { Grid_Click(0, c); });

    // The editors are children of the grid's viewport, which carries them along when it scrolls.
    txtEdit = new QLineEdit(Grid->viewport());
    txtEdit->setObjectName(QStringLiteral("txtEdit"));
    txtEdit->setFrame(false);
    txtEdit->setAlignment(Qt::AlignCenter);
    QPalette pal = txtEdit->palette();
    pal.setColor(QPalette::Base, QColor(0xC0, 0xFF, 0xFF));
    txtEdit->setPalette(pal);
    txtEdit->hide();

    Cstat = new QComboBox(Grid->viewport());
    Cstat->setObjectName(QStringLiteral("Cstat"));
    Cstat->hide();

    // The columns fill the grid up to the scroll bar; the grid fills the height.
    PrepareGrid();
    int columns = 0;
    for (int c = 0; c < kCols; ++c)
        columns += Grid->columnWidth(c);
    FitGridHeight(columns + 2 * Grid->frameWidth() + Grid->verticalScrollBar()->sizeHint().width());

    picCmd = new QFrame(client);
    picCmd->setObjectName(QStringLiteral("picCmd"));
    picCmd->setFrameStyle(QFrame::Box | QFrame::Plain);
    picCmd->setGeometry(Grid->geometry().right() + 1 + 8, Grid->y(), kBarWidth, 3 * 40 + 8);
    client->setFixedSize(picCmd->geometry().right() + 1 + 8, kClientHeight);
    auto button = [this](const char* name, Picture picture, int index) {
        auto* b = new QToolButton(picCmd);
        b->setObjectName(QString::fromLatin1(name));
        b->setIcon(PictureOf(picture));
        b->setIconSize(QSize(24, 24));
        b->setGeometry(6, 4 + 40 * index, 40, 36);
        return b;
    };
    cmdNew = button("cmdNew", Picture::New, 0);
    cmdOpen = button("cmdOpen", Picture::Open, 1);
    cmdSave = button("cmdSave", Picture::Save, 2);
    connect(cmdNew, &QToolButton::clicked, this, &TovProg::cmdNew_Click);
    connect(cmdOpen, &QToolButton::clicked, this, &TovProg::cmdOpen_Click);
    connect(cmdSave, &QToolButton::clicked, this, &TovProg::cmdSave_Click);

    adjustSize();
    setFixedSize(sizeHint());
}

void TovProg::Open()
{
    Form_Load();
    // The opener drives the activation's bookkeeping: activation events differ between desktops.
    Form_Activate();
    exec();
}

void TovProg::Form_Load()
{
    PlaceTopRight(*this, ctx_.ui.MainRight, ctx_.ui.MainTop);
    Cstat->clear();
    for (const QString& entry : kStatusEntries)
        Cstat->addItem(entry);
    const bool german = GermanHelp(ctx_.settings);
    cmdNew->setToolTip(german ? QStringLiteral(" neues Programm ") : QStringLiteral(" new setpoint-program "));
    cmdOpen->setToolTip(german ? QStringLiteral(" Programm öffnen ") : QStringLiteral(" open a setpoint-program "));
    cmdSave->setToolTip(german ? QStringLiteral(" Programm sichern ") : QStringLiteral(" save setpoint-program as ... "));
}

void TovProg::Form_Activate()
{
    SupervisionState& s = ctx_.sup;
    if (s.ActiveFormCode == FormCode)
        return;
    PrevFormCode = s.ActiveFormCode;
    s.ActiveFormCode = FormCode;
    PrepareGrid();
    txtEdit->clear();
    Editing = false;
    LastRow = kProgLastRow;
    prog_.ClearProgram();
    prog_.Changed = false;
    ShowProgram();
    prog_.Caption = QStringLiteral(" controller  program");
    ShowCaption();
    SetBusyPointer(false);
}

void TovProg::PrepareGrid()
{
    // Widths from the grid's width: the step column 0.4 of a value column, room for the scroll bar.
    const double w = (kGridWidth - 1) / 4.64;
    Grid->setColumnWidth(0, static_cast<int>(std::lround(0.4 * w)));
    for (int c = 1; c < kCols; ++c)
        Grid->setColumnWidth(c, static_cast<int>(std::lround(w)));
    // The status list covers exactly one cell.
    const int rowHeight = Cstat->sizeHint().height();
    Grid->verticalHeader()->setDefaultSectionSize(rowHeight);
    QStringList headings;
    for (const auto& h : kHeadings)
        headings << QString::fromUtf8(h[0]) + QLatin1Char('\n') + QString::fromUtf8(h[1]);
    Grid->setHorizontalHeaderLabels(headings);
    const QColor fixedBack = palette().color(QPalette::Button);
    for (int r = 0; r < kMaxProgSteps; ++r) {
        Grid->setRowHeight(r, rowHeight);
        for (int c = 0; c < kCols; ++c) {
            auto* item = new QTableWidgetItem;
            item->setTextAlignment(Qt::AlignCenter);
            if (c == 0) {
                item->setText(QString::number(r + 1));
                item->setBackground(fixedBack);
                item->setFlags(Qt::ItemIsEnabled);
            } else {
                item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable);
            }
            Grid->setItem(r, c, item);
        }
    }
}

// The steps show as whole rows down to the grid's bottom, whatever height the font gives a row
// (a desktop's fonts make rows higher than the fonts the windows were laid out with): the grid
// takes as many rows as fit between the margins, and what is left over widens the margins above
// and below alike (an odd pixel goes to the heading).
void TovProg::FitGridHeight(int width)
{
    const int rowHeight = Grid->rowHeight(0);
    const int heading = Grid->horizontalHeader()->sizeHint().height();
    const int frame = 2 * Grid->frameWidth();
    const int room = kClientHeight - 2 * kGridTop - frame - heading;
    const int rows = std::max(1, room / rowHeight);
    const int spare = std::max(0, room - rows * rowHeight);
    Grid->horizontalHeader()->setMinimumHeight(heading + spare % 2);
    Grid->setGeometry(kGridLeft, kGridTop + spare / 2, width, frame + heading + spare % 2 + rows * rowHeight);
}

QString TovProg::TextMatrix(int row, int col) const
{
    if (row < 0 || row >= kRows || col < 0 || col >= kCols)
        return QString();
    if (row < 2)
        return QString::fromUtf8(kHeadings[col][row]);
    const QTableWidgetItem* item = Grid->item(row - 2, col);
    return item ? item->text() : QString();
}

QColor TovProg::CellBackColor(int row, int col) const
{
    const QTableWidgetItem* item = row >= 2 ? Grid->item(row - 2, col) : nullptr;
    return item ? item->background().color() : QColor();
}

QRect TovProg::CellRect(int row, int col) const
{
    return Grid->visualRect(Grid->model()->index(row - 2, col));
}

void TovProg::ShowCell(int row, int col)
{
    QTableWidgetItem* item = Grid->item(row - 2, col);
    if (!item || col < 1)
        return;
    const StepCellLook look = prog_.FormatCell(row - 1, col);
    item->setText(look.text);
    item->setBackground(look.back);
}

void TovProg::ShowProgram()
{
    // Drawn with the grid hidden, so that it is painted once.
    Grid->setUpdatesEnabled(false);
    for (int row = 2; row <= kProgLastRow; ++row)
        for (int col = 1; col < kCols; ++col)
            ShowCell(row, col);
    Grid->setUpdatesEnabled(true);
    prog_.Changed = false;
}

void TovProg::Grid_Click(int row, int col)
{
    ClickRow = row;
    ClickCol = col;
    if (Editing)
        CommitEdit(false);
    if (ClickRow < 2 || ClickCol < 1)
        return;
    Grid->setCurrentCell(ClickRow - 2, ClickCol);
    EditRow = ClickRow;
    EditCol = ClickCol;
    OldText = TextMatrix(EditRow, EditCol);
    Editing = true;
    Grid->scrollToItem(Grid->item(EditRow - 2, EditCol));
    PlaceEditor();
    if (EditCol == ColStatus) {
        Cstat->setCurrentIndex(StatusListIndex(prog_.StepStatus[static_cast<size_t>(EditRow - 1)]));
        Cstat->show();
        Cstat->setFocus();
    } else {
        txtEdit->setText(OldText);
        txtEdit->show();
        txtEdit->setFocus();
        txtEdit->selectAll();
    }
}

void TovProg::PlaceEditor()
{
    const QRect cell = CellRect(EditRow, EditCol);
    if (EditCol == ColStatus)
        Cstat->setGeometry(cell.left(), cell.top(), cell.width() - 1, cell.height());
    else
        txtEdit->setGeometry(cell.left() + 2, cell.top() + 3, cell.width() - 6, cell.height() - 8);
}

void TovProg::CommitEdit(bool moveNext)
{
    if (!Editing)
        return;
    const int step = EditRow - 1;
    if (EditCol == ColStatus)
        prog_.EnterStatus(step, Cstat->currentIndex());
    else
        prog_.EnterNumber(step, EditCol, txtEdit->text());
    ShowCell(EditRow, EditCol);
    Cstat->hide();
    txtEdit->hide();
    txtEdit->clear();
    Editing = false;
    if (moveNext && EditRow < LastRow) {
        Grid->setCurrentCell(EditRow + 1 - 2, EditCol);
        Grid_Click(EditRow + 1, EditCol);
    } else {
        Grid->setFocus();
    }
}

void TovProg::CommitEditAndStep(bool forward)
{
    if (!Editing)
        return;
    int row = EditRow;
    int col = EditCol;
    const bool next = NeighbourCell(row, col, forward);
    CommitEdit(false);
    if (next) {
        Grid->setCurrentCell(row - 2, col);
        Grid_Click(row, col);
    }
}

void TovProg::CancelEdit()
{
    if (Editing)
        ShowCell(EditRow, EditCol);
    Editing = false;
    Cstat->hide();
    txtEdit->clear();
    txtEdit->hide();
}

void TovProg::ShowCaption()
{
    setWindowTitle(prog_.Caption);
}

void TovProg::MnuNew_Click()
{
    if (Editing)
        CancelEdit();
    if (prog_.New())
        ShowProgram();
    ShowCaption();
}

void TovProg::MnuOpen_Click()
{
    if (Editing)
        CancelEdit();
    if (prog_.Open())
        ShowProgram();
    ShowCaption();
}

void TovProg::MnuSave_Click()
{
    if (Editing)
        CancelEdit();
    prog_.Save();
    ShowCaption();
}

void TovProg::RunButton(QToolButton* button, void (TovProg::*command)())
{
    button->setEnabled(false);
    (this->*command)();
    button->setEnabled(true);
}

void TovProg::cmdNew_Click() { RunButton(cmdNew, &TovProg::MnuNew_Click); }
void TovProg::cmdOpen_Click() { RunButton(cmdOpen, &TovProg::MnuOpen_Click); }
void TovProg::cmdSave_Click() { RunButton(cmdSave, &TovProg::MnuSave_Click); }

void TovProg::MnuHelp_Click()
{
    ShowHelp(ctx_, this);
}

bool TovProg::CloseForm()
{
    if (!prog_.MayClose()) {
        ShowCaption();
        return false;
    }
    ctx_.sup.ActiveFormCode = PrevFormCode;
    unloading_ = true;
    done(QDialog::Accepted);
    unloading_ = false;
    return true;
}

void TovProg::reject()
{
    // Esc never gets here (it only cancels an edit); other ways of dismissing the window are
    // closes like the close box.
    if (!unloading_)
        CloseForm();
}

bool TovProg::eventFilter(QObject* watched, QEvent* event)
{
    auto* widget = qobject_cast<QWidget*>(watched);
    // The open drop-down of the status list is a window of its own: there Enter picks and Esc
    // folds it up.
    if (!widget || widget->window() != this)
        return QDialog::eventFilter(watched, event);
    const QEvent::Type type = event->type();
    if (type == QEvent::KeyPress || type == QEvent::KeyRelease || type == QEvent::ShortcutOverride) {
        const auto* key = static_cast<QKeyEvent*>(event);
        const bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
        const bool esc = key->key() == Qt::Key_Escape;
        const bool tab = key->key() == Qt::Key_Tab || key->key() == Qt::Key_Backtab;
        if (tab && type == QEvent::KeyPress && Editing && (watched == txtEdit || watched == Cstat)) {
            // An open cell takes Tab itself, as a table does: the entry is stored and the next cell
            // opens. Left to the grid, Tab moved its current cell and left the editor where it was,
            // so that the next entry ran on into the text of the last one.
            CommitEditAndStep(key->key() == Qt::Key_Tab && !(key->modifiers() & Qt::ShiftModifier));
            return true;
        }
        if (!enter && !esc)
            return QDialog::eventFilter(watched, event);
        if (type == QEvent::ShortcutOverride) {
            // Claimed so that it comes as a key press, which no control then receives.
            event->accept();
            return true;
        }
        if (type == QEvent::KeyPress && Editing) {
            if (esc)
                CancelEdit();
            else
                CommitEdit(true);
        }
        return true;
    }
    if (type == QEvent::FocusIn && watched == txtEdit)
        QMetaObject::invokeMethod(txtEdit, &QLineEdit::selectAll, Qt::QueuedConnection);
    return QDialog::eventFilter(watched, event);
}

void TovProg::closeEvent(QCloseEvent* event)
{
    if (unloading_ || CloseForm())
        event->accept();
    else
        event->ignore();
}

void ShowTovProg(Context& ctx)
{
    TovProg w(ctx);
    w.Open();
}
