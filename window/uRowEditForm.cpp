/*
 * Takes a client's name, phone and address from three edits and stores them as a new or changed
 * client, or steps through the grid's rows to load others. Enter in an edit and the process button
 * both end in ProcessRow, where Mode picks insert or update. The current row is kept by the grid,
 * not here, so stepping and saving both ask the grid for it. The grid is reached through
 * frmPostgreSQL, which must be set before a row is saved or stepped.
 */
#include "window/uRowEditForm.h"

#include "ui_uRowEditForm.h"

#include "db/uClientsDB.h"
#include "window/ClientGrid.h"
#include "window/uMainForm.h"

#include <QKeyEvent>

namespace vx {

TfrmRowEdit* frmRowEdit = nullptr;

TfrmRowEdit::TfrmRowEdit() : ui(std::make_unique<Ui::TfrmRowEdit>()) {
    ui->setupUi(this);
    ApplyDesign(34, 133, Frame::FixedCloseMinimize);
    BindClick(ui->btProcess, this, &TfrmRowEdit::btProcessClick);
    BindClick(ui->btUp, this, &TfrmRowEdit::btUpClick);
    BindClick(ui->btDown, this, &TfrmRowEdit::btDownClick);
    BindClick(ui->btExit, this, &TfrmRowEdit::btExitClick);
    for (QLineEdit* edit : {ui->edName, ui->edPhone, ui->edAddress})
        edit->installEventFilter(this);
}

// Defaulted here, not in the header, because unique_ptr needs the complete Ui::TfrmRowEdit to
// delete it.
TfrmRowEdit::~TfrmRowEdit() = default;

bool TfrmRowEdit::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (watched == ui->edName)
            Application->Handle([&] { edNameKeyDown(key); });
        else if (watched == ui->edPhone)
            Application->Handle([&] { edPhoneKeyDown(key); });
        else if (watched == ui->edAddress)
            Application->Handle([&] { edAddressKeyDown(key); });
    }
    return TForm::eventFilter(watched, event);
}

void TfrmRowEdit::edNameKeyDown(int key) {
    if (IsEnterKey(key))
        ProcessRow();
}

void TfrmRowEdit::edPhoneKeyDown(int key) {
    if (IsEnterKey(key))
        ProcessRow();
}

void TfrmRowEdit::edAddressKeyDown(int key) {
    if (IsEnterKey(key))
        ProcessRow();
}

void TfrmRowEdit::btProcessClick() {
    ProcessRow();
}

void TfrmRowEdit::ProcessRow() {
    const QString name = ui->edName->text();
    const QString phone = ui->edPhone->text();
    const QString address = ui->edAddress->text();
    if (name.isEmpty() || phone.isEmpty() || address.isEmpty())
        return; // a field of spaces is not empty
    TClientGrid& grid = frmPostgreSQL->Grid();
    // The grid is written before the database, in both modes.
    if (Mode == AddMode) {
        // Row 0 is not a client, so the last index is the count less one: with three clients
        // RowCount goes from 4 to 5 and the new client lands in row 4.
        grid.SetRowCount(grid.RowCount() + 1);
        const int row = grid.RowCount() - 1;
        grid.SetCells(1, row, name);
        grid.SetCells(2, row, phone);
        grid.SetCells(3, row, address);
        std::string id;
        InsertClient(DBConnection, name.toStdString(), phone.toStdString(), address.toStdString(),
                     id);
        // Column 4 must hold the id, since a later edit of this row passes it to UpdateClient to
        // name the client.
        grid.SetCells(4, row, QString::fromStdString(id));
    } else if (grid.RowCount() > 1) {
        const int row = grid.Row();
        grid.SetCells(1, row, name);
        grid.SetCells(2, row, phone);
        grid.SetCells(3, row, address);
        UpdateClient(DBConnection, name.toStdString(), phone.toStdString(), address.toStdString(),
                     grid.Cells(4, row).toStdString());
    }
}

void TfrmRowEdit::btUpClick() {
    MoveCurrentRow(-1);
}

void TfrmRowEdit::btDownClick() {
    MoveCurrentRow(+1);
}

void TfrmRowEdit::MoveCurrentRow(int step) {
    TClientGrid& grid = frmPostgreSQL->Grid();
    if (grid.RowCount() <= 1)
        return;
    const int row = grid.Row() + step;
    // With RowCount 4 the valid rows are 1 to 3, so a step up from 1 or down from 3 leaves the
    // current row alone.
    const bool moves = row >= 1 && row < grid.RowCount();
    if (moves)
        grid.SetRow(row);
    // What was typed and not saved gives way to the current row, at the ends too.
    ui->edName->setText(grid.Cells(1, grid.Row()));
    ui->edPhone->setText(grid.Cells(2, grid.Row()));
    ui->edAddress->setText(grid.Cells(3, grid.Row()));
    if (moves) // as a click on the grid would
        frmPostgreSQL->sgClientsClick();
}

void TfrmRowEdit::btExitClick() {
    Close();
}

} // namespace vx
