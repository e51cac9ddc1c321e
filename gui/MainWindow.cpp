#include "gui/MainWindow.h"

#include "ui_MainWindow.h"

#include "core/Interaction.h"
#include "core/LayoutFile.h"
#include "core/MessageBox.h"
#include "core/Texts.h"
#include "core/Title.h"
#include "gui/ClientGrid.h"
#include "gui/ClientTableModel.h"
#include "gui/FilterLine.h"
#include "gui/ProgramState.h"
#include "table/Sentences.h"

#include <QHeaderView>
#include <QTimer>
#include <string>
#include <utility>
#include <vector>

namespace vx {

namespace {

const QColor FocusRectangleColor(0x33, 0xAA, 0xFF);
constexpr int PortMinimum = 0;
constexpr int PortMaximum = 100000;

// Typing in the grid finds rows by the column they were sorted by.
int SearchColumn(SortOrder order) {
    switch (order) {
    case SortOrder::Phone:
        return PhoneColumn;
    case SortOrder::Address:
        return AddressColumn;
    case SortOrder::Name:
        break;
    }
    return NameColumn;
}

// The order a click on a column's title chooses.
SortOrder OrderOf(int column) {
    return column == PhoneColumn     ? SortOrder::Phone
           : column == AddressColumn ? SortOrder::Address
                                     : SortOrder::Name;
}

// The operations that change clients, whose cancel the user is told of.
bool IsRowChange(Operation op) {
    return op == Operation::Insert || op == Operation::Update || op == Operation::Delete ||
           op == Operation::DeleteSeveral || op == Operation::Restore ||
           op == Operation::RestoreSeveral;
}

ClientFields Fields(const ClientTexts& texts) {
    return {texts.Name.toStdString(), texts.Phone.toStdString(), texts.Address.toStdString()};
}

} // namespace

MainWindow::MainWindow(ProgramState& state)
    : ui(std::make_unique<Ui::MainWindow>()), state_(state), table_(state.Table),
      model_(new ClientTableModel(state.Table, this)), rights_(AllRights), anchors_(*this) {
    ui->setupUi(this);
    ApplyDesign(86, 123, Frame::Resizable);

    ClientGrid& grid = *ui->sgClients;
    grid.UseModel(*model_);
    const int designedWidths[] = {64, 149, 140, 169, 64};
    for (int column = 0; column < ClientTableModel::Columns; ++column)
        grid.SetColWidth(column, designedWidths[column]);
    connect(&grid, &ClientGrid::rowClicked, this, [this] { Handle([this] { sgClientsClick(); }); });
    connect(&grid, &ClientGrid::rowDoubleClicked, this,
            [this] { Handle([this] { sgClientsDblClick(); }); });
    // Whatever moved the current row, the row editor shows the row its "Сохранить" would write.
    connect(&grid, &ClientGrid::currentRowChanged, this, [this] {
        ShowCurrentRow(table_.ChangingRows() ? RowShown::Refreshed : RowShown::Chosen);
    });
    connect(&grid, &ClientGrid::titleClicked, this,
            [this](int column) { Handle([this, column] { sgClientsTitleClick(column); }); });
    filter_ =
        new FilterLine(*this, *ui->edFilter, *ui->lbFilterCount, grid, *model_, table_, anchors_);

    // What keeps its distance to which edges when the window is resized.
    anchors_.Keep(ui->sgClients, Anchors::AllEdges);
    using Controls = std::initializer_list<QWidget*>;
    for (QWidget* control : Controls{ui->btEditRow, ui->btAddRow, ui->btDelRow, ui->combSortBy,
                                     ui->btRead, ui->btChangeUser, ui->btExit})
        anchors_.Keep(control, Anchors::Right | Anchors::Bottom);
    for (QWidget* control : Controls{ui->btUsersManagement, ui->edHostName, ui->seHostPort,
                                     ui->btCDBAndT, ui->btDDBAndT})
        anchors_.Keep(control, Anchors::Left | Anchors::Bottom);

    BindClick(ui->btEditRow, &MainWindow::btEditRowClick);
    BindClick(ui->btAddRow, &MainWindow::btAddRowClick);
    BindClick(ui->btDelRow, &MainWindow::btDelRowClick);
    BindClick(ui->btCDBAndT, &MainWindow::btCDBAndTClick);
    BindClick(ui->btDDBAndT, &MainWindow::btDDBAndTClick);
    BindClick(ui->btRead, &MainWindow::btReadClick);
    BindClick(ui->btChangeUser, &MainWindow::btChangeUserClick);
    BindClick(ui->btUsersManagement, &MainWindow::btUsersManagementClick);
    BindClick(ui->btExit, &MainWindow::btExitClick);

    // Keys in the grid, each doing what its button does and only while that button is enabled.
    BindKeys({Qt::Key_Return, Qt::Key_Enter, Qt::Key_F2}, &grid, Qt::WidgetShortcut,
             [this] { sgClientsDblClick(); });
    BindKeys({Qt::Key_Delete}, &grid, Qt::WidgetShortcut, [this] { ui->btDelRow->click(); });
    BindKeys({Qt::Key_Insert}, &grid, Qt::WidgetShortcut, [this] { ui->btAddRow->click(); });
    BindKeys({QKeySequence::Undo}, &grid, Qt::WidgetShortcut, [this] {
        if (ui->btDelRow->isEnabled()) // undoing a delete needs the right to delete
            table_.UndoDelete();
    });
    BindKeys({Qt::Key_F5}, ui->btRead);

    connect(&table_, &ClientTable::started, this, [this] { UpdateCommands(); });
    connect(&table_, &ClientTable::stopped, this, [this] { UpdateCommands(); });
    connect(&table_, &ClientTable::answered, this,
            [this](const Outcome& outcome) { OperationAnswered(outcome); });
    connect(&table_, &ClientTable::finished, this,
            [this](const Outcome& outcome) { OperationFinished(outcome); });
    // Other users' changes: the row editor follows the current client's new texts, the title a
    // drop or create, and rows that may miss changes are read again as F5 reads them.
    connect(&table_.Rows(), &RowSet::rowsChanged, this, [this](int first, int last) {
        if (Grid().Row() >= first && Grid().Row() <= last)
            ShowCurrentRow(RowShown::Refreshed); // the same texts again do nothing
    });
    connect(&table_, &ClientTable::stateChanged, this, &MainWindow::RefreshTitle);
    connect(&table_, &ClientTable::readWanted, this, [this] { Handle([this] { btReadClick(); }); });
}

MainWindow::~MainWindow() = default;

ClientGrid& MainWindow::Grid() {
    return *ui->sgClients;
}

SortOrder MainWindow::Sort() const {
    return SortOrderAt(ui->combSortBy->currentIndex());
}

void MainWindow::resizeEvent(QResizeEvent* event) {
    anchors_.Place();
    filter_->Place();
    Form::resizeEvent(event);
}

void MainWindow::FormCreate() {
    Grid().SetFocusColor(FocusRectangleColor);
    // Each step stops the handler when it fails: without the layout the options are not read,
    // and without both no connection is opened.
    LoadLayout();
    LoadOptions();
    // The rows of a created database stream in while the login dialog is shown.
    std::string failure;
    const OptionsFile& options = state_.Options;
    if (!table_.Connect(options.HostName, options.HostPort, Sort(), failure)) {
        ShowMessageBox(failure);
        CurrentInteraction().EndNow(0); // start-up goes no further
    }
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
    table_.RestoreState(file.Next() == DBCreated ? DBCreated : DBNotCreated);
    file.Close();
}

void MainWindow::LoadOptions() {
    OptionsFile& options = state_.Options;
    options.Load();
    ui->edHostName->setText(QString::fromStdString(options.HostName));
    ui->seHostPort->setValue(std::clamp(PortNumber(options.HostPort), PortMinimum, PortMaximum));
}

bool MainWindow::ClosePutOff() {
    // A read changes nothing: it is given up, and the close goes on.
    if (!table_.Waiting() || table_.Running() == Operation::Read)
        return false;
    // The window stays, and the progress window shows the change, saying the program closes by
    // itself; its answer decides (OperationFinished). The user's "Отмена" there is the way out.
    closeWaits_ = true;
    emit closeWaits();
    return true;
}

void MainWindow::FormClose() {
    // What runs is cancelled first: its end may still change DBState, which the layout keeps.
    table_.Settle();
    // The number shown, which is always a valid port line for the next start.
    OptionsFile& options = state_.Options;
    options.HostName = ui->edHostName->text().toStdString();
    options.HostPort = QString::number(ui->seHostPort->value()).toStdString();
    options.Save();
    const QRect client = geometry();
    Layout layout = {client.width(), client.height(), client.x(), client.y()};
    for (int column = NameColumn; column <= IdColumn; ++column)
        layout[static_cast<std::size_t>(3 + column)] = Grid().ColWidth(column);
    layout[8] = SortIndex(Sort());
    layout[9] = table_.DBState();
    LayoutFile::Save(layout);
    // Only now: a save that fails stops the close, and the window goes on with its connection.
    table_.Disconnect();
    // The login dialog is the main form: closing it ends the program once this handler returns.
    emit closed();
}

ClientTexts MainWindow::CurrentRowTexts() const {
    const ClientGrid& grid = *ui->sgClients;
    return grid.Texts(grid.Row());
}

void MainWindow::ApplyUserRights(std::int32_t rights) {
    rights_ = rights;
    UpdateCommands();
}

void MainWindow::UpdateCommands() {
    const bool idle = !table_.Waiting();
    ui->btUsersManagement->setEnabled(rights_ & EditUsers);
    ui->btDelRow->setEnabled(idle && (rights_ & EditData));
    ui->btAddRow->setEnabled(idle && (rights_ & EditData));
    ui->btEditRow->setEnabled(idle && (rights_ & EditData));
    ui->btCDBAndT->setEnabled(idle && (rights_ & EditDBAndT));
    ui->btDDBAndT->setEnabled(idle && (rights_ & EditDBAndT));
    ui->btRead->setEnabled(idle);
}

void MainWindow::OperationAnswered(const Outcome& outcome) {
    // The rows change by the answer after the boxes.
    Handle([&] {
        if (outcome.error)
            std::rethrow_exception(outcome.error);
        for (const std::string& text : outcome.messages)
            ShowMessageBox(text);
        // A change the user cancelled is said to have changed nothing, unless a close waited for
        // it, whose box says so.
        if (outcome.cancelled && IsRowChange(outcome.op) && !closeWaits_)
            ShowMessageBox(CancelledChangeMessage);
    });
}

void MainWindow::OperationFinished(const Outcome& outcome) {
    filter_->Sync(); // what was typed while the operation ran
    // The row editor waited for the read's end: the current client as it now stands.
    if (std::exchange(editorWaits_, false) && outcome.rowsRead)
        ShowCurrentRow(RowShown::Refreshed);
    if (outcome.rowsRead) {
        // The arrow shows the order the rows are in, whatever the list chose since.
        Grid().SetSearchColumn(SearchColumn(outcome.sort));
        Grid().SetSortColumn(SearchColumn(outcome.sort));
    }
    if (outcome.stateChanged)
        Handle([this] { RefreshTitle(); });
    // The client saved, or the other user's texts that refused the save: the next save starts
    // there.
    if (outcome.op == Operation::Update &&
        (outcome.rowChange == Change::Done || outcome.rowChange == Change::Conflict ||
         outcome.rowChange == Change::Late))
        ShowCurrentRow(RowShown::Answered);
    if (closeWaits_)
        FinishWaitingClose(outcome);
}

void MainWindow::FinishWaitingClose(const Outcome& outcome) {
    closeWaits_ = false;
    // A create or drop that went through despite the cancel changed the database all the same.
    const bool cancelled = outcome.cancelled && !outcome.stateChanged;
    if (cancelled)
        Handle([] { ShowMessageBox(CloseGivenUpMessage); });
    // Asked again once the table has done with this answer, not from inside it.
    QTimer::singleShot(0, this, [this, cancelled] { emit closeWaitOver(!cancelled); });
}

void MainWindow::SetTitle(const QString& userName) {
    setWindowTitle(
        QString::fromStdString(MainWindowTitle(userName.toStdString(), table_.DBState())));
}

void MainWindow::RefreshTitle() {
    const UserRecord* user = state_.LoggedIn == 1 ? state_.CurrentUser : nullptr;
    SetTitle(user ? QString::fromStdString(user->Name) : QString());
}

void MainWindow::ShowCurrentRow(RowShown how) {
    ClientGrid& grid = Grid();
    const QString id = grid.Rows() > 0 && grid.Row() >= 0 ? grid.Cells(IdColumn, grid.Row()) : "";
    // The client went with another user's change: the editor keeps what was typed over it.
    if (how == RowShown::Refreshed && id != shownId_ && table_.Merging() && !shownId_.isEmpty() &&
        !table_.HoldsId(shownId_.toStdString())) {
        emit shownClientDeleted(std::exchange(shownId_, QString()));
        if (id.isEmpty())
            return;
    }
    if (grid.Rows() == 0 || grid.Row() < 0)
        return;
    // A read's rows show as they come: the editor, and what was typed in it, waits for the read's
    // end and the client the grid stands on then; a row the user goes to meanwhile is where it
    // stands.
    if (how == RowShown::Chosen)
        table_.StayWhereTheUserWent();
    if (how == RowShown::Refreshed && table_.ShowsFirstScreen()) {
        editorWaits_ = true;
        return;
    }
    if (how == RowShown::Answered && id != shownId_)
        return; // the user went on to another client meanwhile
    if (how == RowShown::Refreshed && id != shownId_)
        how = RowShown::Landed;
    shownId_ = id;
    emit currentRowShown(CurrentRowTexts(), how);
}

void MainWindow::sgClientsClick() {
    ShowCurrentRow(RowShown::Chosen);
}

void MainWindow::sgClientsDblClick() {
    if (ui->btEditRow->isEnabled() && Grid().Rows() > 0)
        btEditRowClick();
}

void MainWindow::btEditRowClick() {
    if (Grid().Rows() > 0)
        emit rowEditorRequested(EditorMode::Edit, CurrentRowTexts());
}

void MainWindow::btAddRowClick() {
    if (table_.DBState() == DBCreated)
        emit rowEditorRequested(EditorMode::Add, ClientTexts{});
}

void MainWindow::WriteRow(EditorMode mode, const ClientTexts& texts, const ClientTexts& from) {
    // The grid is written before the database, in both modes.
    if (mode == EditorMode::Add)
        table_.Insert(Fields(texts));
    else if (Grid().Rows() > 0)
        table_.Update(Grid().Row(), Fields(texts),
                      from.Name.isNull() ? std::nullopt : std::optional(Fields(from)));
}

void MainWindow::MoveCurrentRow(int step) {
    ClientGrid& grid = Grid();
    if (grid.Rows() == 0)
        return;
    const int row = grid.Row() + step;
    if (row >= 0 && row < grid.Rows() && row != grid.Row())
        grid.SetRow(row); // the editor follows the current row
    else
        ShowCurrentRow(
            RowShown::Chosen); // what was typed and not saved gives way to the row, at the ends too
}

void MainWindow::btDelRowClick() {
    ClientGrid& grid = Grid();
    if (grid.Rows() <= 1) // the last data row can never be deleted from the window
        return;
    std::vector<int> rows;
    for (const QModelIndex& index : grid.selectionModel()->selectedRows())
        rows.push_back(index.row());
    if (rows.size() <= 1) {
        // Whatever the database says, the row goes from the grid: the next read shows it again if
        // it is still there. Once the table has let it go, Ctrl+Z can put it back.
        table_.Delete(grid.Row());
        return;
    }
    // Every row selected would take the last one too: nothing goes, as with one row left.
    if (static_cast<int>(rows.size()) >= grid.Rows() || table_.Busy())
        return;
    // The selection is the target, and one key takes many clients: the window asks first. The
    // clients go as the user saw them when asked: another user's change merged while the
    // question is open keeps its client.
    const ClientTable::Selection selection = table_.Select(rows);
    if (!CurrentInteraction().Question(MessageBoxCaption, DeleteQuestion(rows.size())))
        return;
    table_.Delete(selection); // in one statement; one Ctrl+Z puts them all back
}

void MainWindow::btCDBAndTClick() {
    table_.Create(Sort());
}

void MainWindow::btDDBAndTClick() {
    // The one command that cannot be undone asks first; "Нет" changes nothing at all.
    if (table_.Busy() || !CurrentInteraction().Question(MessageBoxCaption, DropQuestion()))
        return;
    table_.Drop(); // the grid keeps its title row only, whatever the statements return
}

void MainWindow::btReadClick() {
    if (table_.DBState() == DBCreated)
        table_.Read(Sort(), Grid().CurrentPlace());
}

void MainWindow::btChangeUserClick() {
    // Not modal: this window stays shown and usable behind the login dialog.
    emit changeUserRequested();
}

void MainWindow::btUsersManagementClick() {
    emit usersManagementRequested();
}

void MainWindow::btExitClick() {
    Close();
}

void MainWindow::sgClientsTitleClick(int column) {
    if (column == IdColumn)
        return; // the Id is no sort choice
    ui->combSortBy->setCurrentIndex(SortIndex(OrderOf(column)));
    if (ui->btRead->isEnabled())
        btReadClick();
}

} // namespace vx
