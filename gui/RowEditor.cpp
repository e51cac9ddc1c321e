#include "gui/RowEditor.h"

#include "ui_RowEditor.h"

#include "core/Texts.h"
#include "gui/ClientGrid.h"
#include "gui/MainWindow.h"
#include "gui/ProgramState.h"
#include "gui/WaitCursor.h"

#include <QKeyEvent>

namespace vx {

RowEditor::RowEditor(ProgramState& state, const Windows& windows)
    : ui(std::make_unique<Ui::RowEditor>()), state_(state), windows_(windows) {
    ui->setupUi(this);
    ApplyDesign(34, 133, Frame::FixedCloseMinimize);
    BindClick(ui->btProcess, &RowEditor::btProcessClick);
    BindClick(ui->btUp, &RowEditor::btUpClick);
    BindClick(ui->btDown, &RowEditor::btDownClick);
    BindClick(ui->btExit, &RowEditor::btExitClick);
    for (QLineEdit* edit : {ui->edName, ui->edPhone, ui->edAddress})
        edit->installEventFilter(this);
}

RowEditor::~RowEditor() = default;

void RowEditor::Open(int mode, const ClientTexts& texts) {
    const bool editing = mode != AddMode;
    Close(); // hidden if it was shown
    Mode = mode;
    setWindowTitle(QString::fromStdString(Utf8From1251(editing ? EditRowCaption : AddRowCaption)));
    ui->btProcess->setText(
        QString::fromStdString(Utf8From1251(editing ? SaveButtonCaption : AddButtonCaption)));
    ui->btUp->setEnabled(editing);
    ui->btDown->setEnabled(editing);
    SetFields(texts);
    Show();
}

void RowEditor::SetFields(const ClientTexts& texts) {
    ui->edName->setText(texts.Name);
    ui->edPhone->setText(texts.Phone);
    ui->edAddress->setText(texts.Address);
}

bool RowEditor::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (watched == ui->edName)
            Handle([&] { edNameKeyDown(key); });
        else if (watched == ui->edPhone)
            Handle([&] { edPhoneKeyDown(key); });
        else if (watched == ui->edAddress)
            Handle([&] { edAddressKeyDown(key); });
    }
    return Form::eventFilter(watched, event);
}

void RowEditor::edNameKeyDown(int key) {
    if (IsEnterKey(key))
        ProcessRow();
}

void RowEditor::edPhoneKeyDown(int key) {
    if (IsEnterKey(key))
        ProcessRow();
}

void RowEditor::edAddressKeyDown(int key) {
    if (IsEnterKey(key))
        ProcessRow();
}

void RowEditor::btProcessClick() {
    ProcessRow();
}

void RowEditor::ProcessRow() {
    const ClientTexts texts{ui->edName->text(), ui->edPhone->text(), ui->edAddress->text()};
    if (texts.Name.isEmpty() || texts.Phone.isEmpty() || texts.Address.isEmpty())
        return; // a field of spaces is not empty
    ClientGrid& grid = windows_.Main->Grid();
    ClientDatabase& db = state_.DBConnection;
    const std::string name = texts.Name.toStdString();
    const std::string phone = texts.Phone.toStdString();
    const std::string address = texts.Address.toStdString();
    // The grid is written before the database, in both modes.
    if (Mode == AddMode) {
        grid.SetRowCount(grid.RowCount() + 1);
        const int row = grid.RowCount() - 1;
        grid.SetTexts(row, texts);
        const WaitCursor waiting;
        grid.SetCells(IdColumn, row, QString::fromStdString(db.InsertClient(name, phone, address)));
    } else if (grid.RowCount() > 1) {
        const int row = grid.Row();
        grid.SetTexts(row, texts);
        const WaitCursor waiting;
        db.UpdateClient(name, phone, address, grid.Cells(IdColumn, row).toStdString());
    }
}

void RowEditor::btUpClick() {
    MoveCurrentRow(-1);
}

void RowEditor::btDownClick() {
    MoveCurrentRow(+1);
}

void RowEditor::MoveCurrentRow(int step) {
    MainWindow& main = *windows_.Main;
    ClientGrid& grid = main.Grid();
    if (grid.RowCount() <= 1)
        return;
    const int row = grid.Row() + step;
    const bool moves = row >= 1 && row < grid.RowCount();
    if (moves)
        grid.SetRow(row);
    // What was typed and not saved gives way to the current row, at the ends too.
    SetFields(main.CurrentRowTexts());
    if (moves) // as a click on the grid would
        main.sgClientsClick();
}

void RowEditor::btExitClick() {
    Close();
}

} // namespace vx
