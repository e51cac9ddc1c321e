#include "gui/MainWindow.h"

#include "ui_MainWindow.h"

#include "core/LayoutFile.h"
#include "core/Texts.h"
#include "core/Title.h"
#include "gui/ClientGrid.h"
#include "gui/LoginDialog.h"
#include "gui/ProgramState.h"
#include "gui/RowEditor.h"
#include "gui/UserManagementDialog.h"
#include "gui/WaitCursor.h"

#include <QGuiApplication>
#include <QHeaderView>
#include <QScreen>

namespace vx {

namespace {

const QColor FocusRectangleColor(0x33, 0xAA, 0xFF);
constexpr int PortMinimum = 0;
constexpr int PortMaximum = 100000;

// A read that succeeded puts its rows in place of the grid's; one that failed leaves them. The
// rows are found by typing in the column they were sorted by.
void ShowRows(ClientGrid& grid, ReadResult&& rows, int sortIndex) {
    const int sortedBy[] = {NameColumn, PhoneColumn, AddressColumn};
    if (rows)
        grid.ReplaceRows(std::move(*rows),
                         sortedBy[sortIndex >= 1 && sortIndex <= 2 ? sortIndex : 0]);
}

} // namespace

MainWindow::MainWindow(ProgramState& state, const Windows& windows)
    : ui(std::make_unique<Ui::MainWindow>()), state_(state), windows_(windows) {
    ui->setupUi(this);
    designedSize_ = size();
    ApplyDesign(86, 123, Frame::Resizable);

    ClientGrid& grid = *ui->sgClients;
    const int designedWidths[] = {64, 149, 140, 169, 64};
    for (int column = 0; column < ClientTableModel::Columns; ++column)
        grid.SetColWidth(column, designedWidths[column]);
    // Row numbers and phones are centred at the top of their cells, titles too; the row numbers
    // are drawn by the grid's fixed column itself, the other cells through sgClientsPrepareCanvas.
    grid.Model().SetTitleAlignment(0, Qt::AlignHCenter | Qt::AlignTop);
    grid.Model().SetTitleAlignment(PhoneColumn, Qt::AlignHCenter | Qt::AlignTop);
    grid.Model().SetNumberAlignment(Qt::AlignHCenter | Qt::AlignTop);
    grid.OnPrepareCanvas = [this](int column, int row, QStyleOptionViewItem& style) {
        sgClientsPrepareCanvas(column, row, style);
    };
    // A click on a row's number is a click on the row; one on a title or below the rows is none.
    const auto click = [this] { Handle([this] { sgClientsClick(); }); };
    const auto doubleClick = [this] { Handle([this] { sgClientsDblClick(); }); };
    connect(&grid, &QAbstractItemView::clicked, this, click);
    connect(&grid, &QAbstractItemView::doubleClicked, this, doubleClick);
    connect(grid.verticalHeader(), &QHeaderView::sectionClicked, this, click);
    connect(grid.verticalHeader(), &QHeaderView::sectionDoubleClicked, this, doubleClick);

    // What keeps its distance to which edges when the window is resized.
    anchored_ = {{ui->sgClients, {}, false, false, true}};
    using Controls = std::initializer_list<QWidget*>;
    for (QWidget* control : Controls{ui->btEditRow, ui->btAddRow, ui->btDelRow, ui->combSortBy,
                                     ui->btRead, ui->btChangeUser, ui->btExit})
        anchored_.push_back({control, {}, true, true, false});
    for (QWidget* control : Controls{ui->btUsersManagement, ui->edHostName, ui->seHostPort,
                                     ui->btCDBAndT, ui->btDDBAndT})
        anchored_.push_back({control, {}, false, true, false});
    for (Anchored& anchor : anchored_)
        anchor.designed = anchor.control->geometry();

    BindClick(ui->btEditRow, &MainWindow::btEditRowClick);
    BindClick(ui->btAddRow, &MainWindow::btAddRowClick);
    BindClick(ui->btDelRow, &MainWindow::btDelRowClick);
    BindClick(ui->btCDBAndT, &MainWindow::btCDBAndTClick);
    BindClick(ui->btDDBAndT, &MainWindow::btDDBAndTClick);
    BindClick(ui->btRead, &MainWindow::btReadClick);
    BindClick(ui->btChangeUser, &MainWindow::btChangeUserClick);
    BindClick(ui->btUsersManagement, &MainWindow::btUsersManagementClick);
    BindClick(ui->btExit, &MainWindow::btExitClick);
}

MainWindow::~MainWindow() = default;

ClientGrid& MainWindow::Grid() {
    return *ui->sgClients;
}

int MainWindow::SortIndex() const {
    return ui->combSortBy->currentIndex();
}

void MainWindow::resizeEvent(QResizeEvent* event) {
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
    Form::resizeEvent(event);
}

void MainWindow::FormCreate() {
    Grid().SetFocusColor(FocusRectangleColor);
    // Each step stops the handler when it fails: without the layout the options are not read,
    // and without both no connection is opened.
    LoadLayout();
    LoadOptions();
    const OptionsFile& options = state_.Options;
    const int sortIndex = SortIndex();
    const WaitCursor waiting;
    ShowRows(Grid(), state_.DBConnection.Connect(options.HostName, options.HostPort, sortIndex),
             sortIndex);
}

void MainWindow::LoadLayout() {
    LayoutFile file;
    // The geometry is the client area's, each value applied as soon as it is read.
    resize(file.Next(), height());
    resize(width(), file.Next());
    setGeometry(file.Next(), geometry().y(), width(), height());
    setGeometry(geometry().x(), file.Next(), width(), height());
    BringOntoScreen();
    for (int column = NameColumn; column <= IdColumn; ++column)
        Grid().SetColWidth(column, std::max(file.Next(), 0));
    const std::int32_t sortIndex = file.Next();
    if (sortIndex >= 0 && sortIndex < ui->combSortBy->count())
        ui->combSortBy->setCurrentIndex(sortIndex);
    // Only a damaged file holds another state; it counts as not created.
    state_.DBConnection.DBState = file.Next() == DBCreated ? DBCreated : DBNotCreated;
    file.Close();
}

void MainWindow::BringOntoScreen() {
    const QRect window = geometry();
    const QList<QScreen*> screens = QGuiApplication::screens();
    if (screens.isEmpty())
        return;
    QScreen* nearest = screens.front();
    qint64 nearestDistance = -1;
    for (QScreen* screen : screens) {
        const QRect area = screen->availableGeometry();
        if (area.intersects(window))
            return; // a person can reach it
        const QPoint gap = area.center() - window.center();
        const qint64 distance = qint64(gap.x()) * gap.x() + qint64(gap.y()) * gap.y();
        if (nearestDistance < 0 || distance < nearestDistance) {
            nearest = screen;
            nearestDistance = distance;
        }
    }
    const QRect area = nearest->availableGeometry();
    const QSize size = window.size().boundedTo(area.size()).expandedTo(QSize(1, 1));
    const int left = std::clamp(window.x(), area.left(), area.right() - size.width() + 1);
    const int top = std::clamp(window.y(), area.top(), area.bottom() - size.height() + 1);
    setGeometry(left, top, size.width(), size.height());
}

void MainWindow::LoadOptions() {
    OptionsFile& options = state_.Options;
    options.Load();
    ui->edHostName->setText(QString::fromStdString(options.HostName));
    ui->seHostPort->setValue(std::clamp(PortNumber(options.HostPort), PortMinimum, PortMaximum));
}

void MainWindow::FormClose() {
    state_.DBConnection.Disconnect();
    // The number shown, which is always a valid port line for the next start.
    OptionsFile& options = state_.Options;
    options.HostName = ui->edHostName->text().toStdString();
    options.HostPort = QString::number(ui->seHostPort->value()).toStdString();
    options.Save();
    const QRect client = geometry();
    Layout layout = {client.width(), client.height(), client.x(), client.y()};
    for (int column = NameColumn; column <= IdColumn; ++column)
        layout[static_cast<std::size_t>(3 + column)] = Grid().ColWidth(column);
    layout[8] = SortIndex();
    layout[9] = state_.DBConnection.DBState;
    LayoutFile::Save(layout);
    // The login dialog is the main form: closing it ends the program once this handler returns.
    windows_.Login->Close();
}

ClientTexts MainWindow::CurrentRowTexts() const {
    const ClientGrid& grid = *ui->sgClients;
    return grid.Texts(grid.Row());
}

void MainWindow::ApplyUserRights(std::int32_t rights) {
    ui->btUsersManagement->setEnabled(rights & EditUsers);
    ui->btDelRow->setEnabled(rights & EditData);
    ui->btAddRow->setEnabled(rights & EditData);
    ui->btEditRow->setEnabled(rights & EditData);
    ui->btCDBAndT->setEnabled(rights & EditDBAndT);
    ui->btDDBAndT->setEnabled(rights & EditDBAndT);
}

void MainWindow::SetTitle(const QString& userName) {
    setWindowTitle(QString::fromStdString(
        MainWindowTitle(userName.toStdString(), state_.DBConnection.DBState)));
}

void MainWindow::RefreshTitle() {
    const UserRecord* user = state_.LoggedIn == 1 ? state_.CurrentUser : nullptr;
    SetTitle(user ? QString::fromStdString(user->Name) : QString());
}

void MainWindow::sgClientsPrepareCanvas(int column, int /*row*/, QStyleOptionViewItem& style) {
    // Row numbers and phones are centred at the top of their cells; the rest keep the grid's own
    // style, left-aligned and vertically centred.
    if (column == 0 || column == PhoneColumn)
        style.displayAlignment = Qt::AlignHCenter | Qt::AlignTop;
}

void MainWindow::sgClientsClick() {
    if (Grid().RowCount() > 1)
        windows_.RowEdit->SetFields(CurrentRowTexts());
}

void MainWindow::sgClientsDblClick() {
    if (ui->btEditRow->isEnabled() && Grid().RowCount() > 1)
        btEditRowClick();
}

void MainWindow::btEditRowClick() {
    if (Grid().RowCount() > 1)
        OpenRowEditor(RowEditor::EditMode);
}

void MainWindow::btAddRowClick() {
    if (state_.DBConnection.DBState == DBCreated)
        OpenRowEditor(RowEditor::AddMode);
}

void MainWindow::OpenRowEditor(int mode) {
    windows_.RowEdit->Open(mode, mode == RowEditor::AddMode ? ClientTexts{} : CurrentRowTexts());
}

void MainWindow::btDelRowClick() {
    ClientGrid& grid = Grid();
    if (grid.RowCount() <= 2) // the last data row can never be deleted from the window
        return;
    const int row = grid.Row();
    {
        const WaitCursor waiting;
        state_.DBConnection.DeleteClient(grid.Cells(IdColumn, row).toStdString());
    }
    // Whatever the database said: the next read shows the row again if it is still there.
    grid.DeleteRow(row);
}

void MainWindow::btCDBAndTClick() {
    const int sortIndex = SortIndex();
    const WaitCursor waiting;
    CreateResult created = state_.DBConnection.CreateDatabaseAndTable(sortIndex);
    ShowRows(Grid(), std::move(created.Rows), sortIndex);
    if (created.Created)
        RefreshTitle();
}

void MainWindow::btDDBAndTClick() {
    Grid().SetRowCount(1); // the title row only, whatever the statements return
    const WaitCursor waiting;
    if (state_.DBConnection.DropDatabaseAndTable())
        RefreshTitle();
}

void MainWindow::btReadClick() {
    if (state_.DBConnection.DBState != DBCreated)
        return;
    const int sortIndex = SortIndex();
    const WaitCursor waiting;
    ShowRows(Grid(), state_.DBConnection.ReadClients(sortIndex), sortIndex);
}

void MainWindow::btChangeUserClick() {
    // Not modal: this window stays shown and usable behind the login dialog.
    windows_.Login->Show();
}

void MainWindow::btUsersManagementClick() {
    windows_.UserManagement->Show();
}

void MainWindow::btExitClick() {
    Close();
}

} // namespace vx
