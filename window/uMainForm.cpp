/*
 * Runs the main client window: it restores the saved layout and options, opens the database
 * connection, and passes button and grid events on to the database functions and the other
 * dialogs. The grid and its model hold the clients on show, and DBConnection.DBState decides
 * whether adding and reading are possible. Creation loads the layout first, then the options, then
 * connects; closing disconnects, writes both files and closes the login dialog. LoadLayout and
 * FormClose must agree on the order of the layout values.
 */
#include "window/uMainForm.h"

#include "ui_uMainForm.h"
#include "ui_uRowEditForm.h"

#include "app/Title.h"
#include "app/uTexts.h"
#include "db/uClientsDB.h"
#include "users/uLogin.h"
#include "users/uManageUsers.h"
#include "window/ClientGrid.h"
#include "window/Layout.h"
#include "window/uOptions.h"
#include "window/uRowEditForm.h"

#include <QGuiApplication>
#include <QScreen>

namespace vx {

TfrmPostgreSQL* frmPostgreSQL = nullptr;

namespace {

const QColor FocusRectangleColor(0x33, 0xAA, 0xFF);
constexpr int PortMinimum = 0;
constexpr int PortMaximum = 100000;

} // namespace

TfrmPostgreSQL::TfrmPostgreSQL() : ui(std::make_unique<Ui::TfrmPostgreSQL>()) {
    ui->setupUi(this);
    // resizeEvent measures all growth from this size, so it is taken before anything restores a
    // saved one.
    designedSize_ = size();
    ApplyDesign(86, 123, Frame::Resizable);

    TClientGrid& grid = *ui->sgClients;
    // Column 0 keeps its 64, as its width is not in the layout file; LoadLayout replaces the other
    // four.
    const int designedWidths[] = {64, 149, 140, 169, 64};
    for (int column = 0; column < ClientTableModel::Columns; ++column)
        grid.SetColWidth(column, designedWidths[column]);
    // Titles 0 and 2 get the same alignment that sgClientsPrepareCanvas gives the cells below
    // them.
    grid.Model().SetTitleAlignment(0, Qt::AlignHCenter | Qt::AlignTop);
    grid.Model().SetTitleAlignment(2, Qt::AlignHCenter | Qt::AlignTop);
    grid.OnPrepareCanvas = [this](int column, int row, QStyleOptionViewItem& style) {
        sgClientsPrepareCanvas(column, row, style);
    };
    connect(&grid, &QAbstractItemView::clicked, this,
            [this] { Application->Handle([this] { sgClientsClick(); }); });
    connect(&grid, &QAbstractItemView::doubleClicked, this,
            [this] { Application->Handle([this] { sgClientsDblClick(); }); });

    // What keeps its distance to which edges when the window is resized.
    anchored_ = {{ui->sgClients, {}, false, false, true}};
    using Controls = std::initializer_list<QWidget*>;
    // These follow the right and bottom edges, the next group only the bottom one, and the grid
    // above stretches with the window.
    for (QWidget* control : Controls{ui->btEditRow, ui->btAddRow, ui->btDelRow, ui->combSortBy,
                                     ui->btRead, ui->btChangeUser, ui->btExit})
        anchored_.push_back({control, {}, true, true, false});
    for (QWidget* control : Controls{ui->btUsersManagement, ui->edHostName, ui->seHostPort,
                                     ui->btCDBAndT, ui->btDDBAndT})
        anchored_.push_back({control, {}, false, true, false});
    // Taken while the controls still stand where the design put them; resizeEvent starts from
    // these places each time.
    for (Anchored& anchor : anchored_)
        anchor.designed = anchor.control->geometry();

    BindClick(ui->btEditRow, this, &TfrmPostgreSQL::btEditRowClick);
    BindClick(ui->btAddRow, this, &TfrmPostgreSQL::btAddRowClick);
    BindClick(ui->btDelRow, this, &TfrmPostgreSQL::btDelRowClick);
    BindClick(ui->btCDBAndT, this, &TfrmPostgreSQL::btCDBAndTClick);
    BindClick(ui->btDDBAndT, this, &TfrmPostgreSQL::btDDBAndTClick);
    BindClick(ui->btRead, this, &TfrmPostgreSQL::btReadClick);
    BindClick(ui->btChangeUser, this, &TfrmPostgreSQL::btChangeUserClick);
    BindClick(ui->btUsersManagement, this, &TfrmPostgreSQL::btUsersManagementClick);
    BindClick(ui->btExit, this, &TfrmPostgreSQL::btExitClick);
    ClientsWindow = this;
}

TfrmPostgreSQL::~TfrmPostgreSQL() {
    // Another window may have taken the pointer since; then it is left alone.
    if (ClientsWindow == this)
        ClientsWindow = nullptr;
}

ClientTableModel& TfrmPostgreSQL::ClientRows() {
    return Grid().Model();
}

void TfrmPostgreSQL::ShowTitle(const std::string& titleUtf8) {
    setWindowTitle(QString::fromStdString(titleUtf8));
}

TClientGrid& TfrmPostgreSQL::Grid() {
    return *ui->sgClients;
}

// Qt gives -1 when nothing is chosen. FormClose would save that, and LoadLayout ignores it.
int TfrmPostgreSQL::SortIndex() const {
    return ui->combSortBy->currentIndex();
}

// Places are worked out from the design and not from the last size, so repeated resizing adds up
// no error. In a window 100 wider and 50 higher than designed, the grid grows by 100 and 50, the
// right-hand controls move by both, and the bottom ones move down by 50.
void TfrmPostgreSQL::resizeEvent(QResizeEvent* event) {
    const int dx = width() - designedSize_.width();
    const int dy = height() - designedSize_.height();
    for (const Anchored& anchor : anchored_) {
        QRect place = anchor.designed;
        if (anchor.grows)
            place.adjust(0, 0, dx, dy);
        else
            place.translate(anchor.right ? dx : 0, anchor.bottom ? dy : 0);
        anchor.control->setGeometry(place);
    }
    TForm::resizeEvent(event);
}

void TfrmPostgreSQL::FormCreate() {
    Grid().SetFocusColor(FocusRectangleColor);
    // Each step stops the handler when it fails: without the layout the options are not read,
    // and without both no connection is opened.
    LoadLayout();
    LoadOptions();
    Connect(DBConnection);
}

// The order of the Next calls is the file format. Each stands in its own statement because C++
// does not fix the order in which a call's arguments are evaluated. When the file ends early, the
// values already applied stay.
void TfrmPostgreSQL::LoadLayout() {
    LayoutReader file;
    // The geometry is the client area's, each value applied as soon as it is read.
    resize(file.Next(), height());
    resize(width(), file.Next());
    setGeometry(file.Next(), geometry().y(), width(), height());
    setGeometry(geometry().x(), file.Next(), width(), height());
    // Done as soon as the four geometry values are in, so the window is reachable even if a later
    // read fails.
    BringOntoScreen();
    for (int column = 1; column < ClientTableModel::Columns; ++column)
        Grid().SetColWidth(column, std::max(file.Next(), 0));
    // An index outside the list leaves the current choice alone, but the value has to be read
    // anyway to reach the state behind it.
    const std::int32_t sortIndex = file.Next();
    if (sortIndex >= 0 && sortIndex < ui->combSortBy->count())
        ui->combSortBy->setCurrentIndex(sortIndex);
    // Only a damaged file holds another state; it counts as not created.
    DBConnection.DBState = file.Next() == DBCreated ? DBCreated : DBNotCreated;
    file.Close();
}

// Leaves the window alone if it overlaps any screen, even slightly. Otherwise it moves to the
// screen whose centre is nearest, for example after the monitor it was saved on has been
// unplugged.
void TfrmPostgreSQL::BringOntoScreen() {
    const QRect window = geometry();
    const QList<QScreen*> screens = QGuiApplication::screens();
    if (screens.isEmpty())
        return;
    QScreen* nearest = screens.front();
    // Negative means no screen has been measured yet.
    qint64 nearestDistance = -1;
    for (QScreen* screen : screens) {
        const QRect area = screen->availableGeometry();
        if (area.intersects(window))
            return; // a person can reach it
        const QPoint gap = area.center() - window.center();
        // Squares need 64 bits: a gap of 50000 already gives 2500000000, more than an int holds.
        const qint64 distance = qint64(gap.x()) * gap.x() + qint64(gap.y()) * gap.y();
        if (nearestDistance < 0 || distance < nearestDistance) {
            nearest = screen;
            nearestDistance = distance;
        }
    }
    const QRect area = nearest->availableGeometry();
    // No larger than the screen, or the upper bounds passed to std::clamp below would fall under
    // the lower ones.
    const QSize size = window.size().boundedTo(area.size()).expandedTo(QSize(1, 1));
    // QRect::right() is the last column inside, hence the + 1. On a screen from 0 to 1919, a
    // window 909 wide saved at 3000 goes to 1919 - 909 + 1 = 1011 and ends exactly at the edge.
    const int left = std::clamp(window.x(), area.left(), area.right() - size.width() + 1);
    const int top = std::clamp(window.y(), area.top(), area.bottom() - size.height() + 1);
    setGeometry(left, top, size.width(), size.height());
}

void TfrmPostgreSQL::LoadOptions() {
    Options.Load();
    ui->edHostName->setText(QString::fromStdString(Options.HostName));
    ui->seHostPort->setValue(std::clamp(PortNumber(Options.HostPort), PortMinimum, PortMaximum));
}

void TfrmPostgreSQL::FormClose() {
    Disconnect(DBConnection);
    // The number shown, which is always a valid port line for the next start.
    Options.HostName = ui->edHostName->text().toStdString();
    Options.HostPort = QString::number(ui->seHostPort->value()).toStdString();
    Options.Save();
    // The client area without the frame, the same rectangle that LoadLayout sets; saving the outer
    // frame would make the window drift at each start.
    const QRect client = geometry();
    TLayout layout = {client.width(), client.height(), client.x(), client.y()};
    // Column 1 goes to index 4 and column 4 to index 7, right after the four geometry values.
    for (int column = 1; column < ClientTableModel::Columns; ++column)
        layout[static_cast<std::size_t>(3 + column)] = Grid().ColWidth(column);
    layout[8] = SortIndex();
    layout[9] = DBConnection.DBState;
    SaveLayoutFile(layout);
    // The login dialog is the main form: closing it ends the program once this handler returns.
    frmLogin->Close();
}

void TfrmPostgreSQL::sgClientsPrepareCanvas(int column, int /*row*/, QStyleOptionViewItem& style) {
    // Row numbers and phones are centred at the top of their cells; the rest keep the grid's own
    // style, left-aligned and vertically centred.
    if (column == 0 || column == 2)
        style.displayAlignment = Qt::AlignHCenter | Qt::AlignTop;
}

// Copies the selected client into the row editor's edits, also while the editor is already open.
// RowCount includes the title row, so 1 means there are no clients.
void TfrmPostgreSQL::sgClientsClick() {
    TClientGrid& grid = Grid();
    if (grid.RowCount() <= 1)
        return;
    Ui::TfrmRowEdit& editor = frmRowEdit->Controls();
    editor.edName->setText(grid.Cells(1, grid.Row()));
    editor.edPhone->setText(grid.Cells(2, grid.Row()));
    editor.edAddress->setText(grid.Cells(3, grid.Row()));
}

void TfrmPostgreSQL::sgClientsDblClick() {
    // A double click obeys the button's enabled state, so it cannot open the editor while the
    // button is disabled.
    if (ui->btEditRow->isEnabled() && Grid().RowCount() > 1)
        btEditRowClick();
}

void TfrmPostgreSQL::btEditRowClick() {
    if (Grid().RowCount() > 1)
        OpenRowEditor(TfrmRowEdit::EditMode);
}

void TfrmPostgreSQL::btAddRowClick() {
    if (DBConnection.DBState == DBCreated)
        OpenRowEditor(TfrmRowEdit::AddMode);
}

// Any mode but AddMode counts as editing and loads the selected row; adding starts with empty
// edits and the up and down buttons off.
void TfrmPostgreSQL::OpenRowEditor(int mode) {
    const bool editing = mode != TfrmRowEdit::AddMode;
    // Closed before Mode changes, so whatever closing runs still sees the old mode.
    frmRowEdit->Close();
    frmRowEdit->Mode = mode;
    frmRowEdit->setWindowTitle(
        QString::fromStdString(Utf8From1251(editing ? EditRowCaption : AddRowCaption)));
    Ui::TfrmRowEdit& editor = frmRowEdit->Controls();
    editor.btProcess->setText(
        QString::fromStdString(Utf8From1251(editing ? SaveButtonCaption : AddButtonCaption)));
    editor.btUp->setEnabled(editing);
    editor.btDown->setEnabled(editing);
    const TClientGrid& grid = Grid();
    editor.edName->setText(editing ? grid.Cells(1, grid.Row()) : QString());
    editor.edPhone->setText(editing ? grid.Cells(2, grid.Row()) : QString());
    editor.edAddress->setText(editing ? grid.Cells(3, grid.Row()) : QString());
    frmRowEdit->Show();
}

void TfrmPostgreSQL::btDelRowClick() {
    TClientGrid& grid = Grid();
    // The title row counts too: 3 means two clients, of which one may go, and 2 means one client,
    // which stays.
    if (grid.RowCount() <= 2) // the last data row can never be deleted from the window
        return;
    const int row = grid.Row();
    // The Id is read from the grid before DeleteRow, after which the same index would name the
    // next client.
    DeleteClient(DBConnection, grid.Cells(4, row).toStdString());
    // Whatever the database said: the next read shows the row again if it is still there.
    grid.DeleteRow(row);
}

void TfrmPostgreSQL::btCDBAndTClick() {
    CreateDatabaseAndTable(DBConnection);
}

void TfrmPostgreSQL::btDDBAndTClick() {
    DropDatabaseAndTable(DBConnection);
}

void TfrmPostgreSQL::btReadClick() {
    if (DBConnection.DBState == DBCreated)
        ReadClients(DBConnection);
}

void TfrmPostgreSQL::btChangeUserClick() {
    // Not modal: this window stays shown and usable behind the login dialog.
    frmLogin->Show();
}

void TfrmPostgreSQL::btUsersManagementClick() {
    frmManageUsers->Show();
}

void TfrmPostgreSQL::btExitClick() {
    Close();
}

// Builds the title from the name and the database state at the time of the call, so it has to be
// called again when either changes.
void SetMainWindowTitle(TfrmPostgreSQL& window, const QString& userName) {
    window.setWindowTitle(
        QString::fromStdString(MainWindowTitle(userName.toStdString(), DBConnection.DBState)));
}

} // namespace vx
