// The client table window, called the main window: the grid of clients and every command on it.
// It is created hidden before anybody logs in and shown by a successful login. The statements run
// in the program's client table; while one runs, the commands that would start another or change
// the rows wait, disabled.
#pragma once

#include "core/SortOrder.h"
#include "gui/Anchors.h"
#include "gui/ClientGrid.h"
#include "gui/ClientTexts.h"
#include "gui/Form.h"

#include <cstdint>
#include <memory>

namespace Ui {
class MainWindow;
}

namespace vx {

class ClientTable;
class ClientTableModel;
class FilterLine;
struct Outcome;
struct ProgramState;

class MainWindow : public Form {
    Q_OBJECT
public:
    explicit MainWindow(ProgramState& state);
    ~MainWindow() override;

    ClientGrid& Grid();
    // The order of the next read, as the sort list says.
    SortOrder Sort() const;
    // Name, phone and address of the grid's current row.
    ClientTexts CurrentRowTexts() const;

    // Enables the six guarded buttons by the bits of rights and disables the others of them.
    void ApplyUserRights(std::int32_t rights);
    // "Velkanorimex - ", userName, " - " and the text of the current DBState.
    void SetTitle(const QString& userName);

    // What the row editor asks: write its texts to the current row (or a new one, to add),
    // and move the current row by step.
    void WriteRow(vx::EditorMode mode, const vx::ClientTexts& texts,
                  const vx::ClientTexts& from = {});
    void MoveCurrentRow(int step);

    void sgClientsClick();
    void sgClientsDblClick();
    void btEditRowClick();
    void btAddRowClick();
    void btDelRowClick();
    void btCDBAndTClick();
    void btDDBAndTClick();
    void btReadClick();
    void btChangeUserClick();
    void btUsersManagementClick();
    void btExitClick();
    // A click on the title of name, phone or address: the sort choice, then a read.
    void sgClientsTitleClick(int column);

signals:
    // The row editor is to open for mode with texts in its fields.
    void rowEditorRequested(vx::EditorMode mode, const vx::ClientTexts& texts);
    // The current row is another one, or was clicked, or came again with the rows: the row
    // editor's fields follow it as how says.
    void currentRowShown(const vx::ClientTexts& texts, vx::RowShown how);
    // Another user deleted the client the row editor was last given.
    void shownClientDeleted(const QString& id);
    void changeUserRequested();
    void usersManagementRequested();
    // The close handler has saved everything: the program ends.
    void closed();
    // A close put off while a change waited on the server may be asked again (goesOn: the change
    // has ended and its boxes have shown), or is given up (the user cancelled the change).
    void closeWaitOver(bool goesOn);
    // A close is put off until the change that waits on the server has ended.
    void closeWaits();

protected:
    void FormCreate() override;
    void FormClose() override;
    // A change that waits on the server is never dropped by a close: the close waits for it.
    bool ClosePutOff() override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void LoadLayout();
    void LoadOptions();
    // The title after the database was created or dropped: the logged-in account's stored name.
    void RefreshTitle();
    // Enables the commands the user's rights allow while no operation runs.
    void UpdateCommands();
    void OperationAnswered(const Outcome& outcome);
    void OperationFinished(const Outcome& outcome);
    // The change a close waited for has ended: the close goes on, or is given up when the change
    // was cancelled.
    void FinishWaitingClose(const Outcome& outcome);
    // Hands the current row to the row editor, saying why (Refreshed becomes Landed for another
    // client; Answered goes only to the client the editor shows).
    void ShowCurrentRow(vx::RowShown how);

    std::unique_ptr<Ui::MainWindow> ui;
    ProgramState& state_;
    ClientTable& table_;
    ClientTableModel* model_; // the grid's, a child of the window
    std::int32_t rights_;     // every button enabled, as designed, until a login says otherwise
    Anchors anchors_;
    FilterLine* filter_;       // the filter line over the grid, a child of the window
    QString shownId_;          // the client the row editor was last given
    bool editorWaits_ = false; // for a read's end: the rows changed while they came
    bool closeWaits_ = false;  // a close waits for the change running now
};

} // namespace vx
