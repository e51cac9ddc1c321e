// The row editor, in which a client's name, phone and address are typed, either to change the
// grid's current row or to add a row. It hands the texts to the client table window, which writes
// the grid first, then the database; while the program waits on the server it writes nothing.
#pragma once

#include "gui/ClientTexts.h"
#include "gui/Form.h"

#include <array>
#include <memory>
#include <utility>

class QLineEdit;

namespace Ui {
class RowEditor;
}

namespace vx {

class ClientTable;
struct ProgramState;

class RowEditor : public Form {
    Q_OBJECT
public:
    explicit RowEditor(ProgramState& state);
    ~RowEditor() override;

    // Unopened until first opened; Add adds a row, Edit edits the current row.
    vx::EditorMode Mode = vx::EditorMode::Unopened;

    // Closes the editor, sets it up for mode (title, the process button's caption, up and down
    // enabled for editing) with texts in the fields, and shows it in front.
    void Open(vx::EditorMode mode, const vx::ClientTexts& texts);
    // Puts the current row's texts into the three fields. A row the user chose replaces what was
    // typed, in either mode; a change of the rows never touches a client being added, and brings
    // the same client's new texts only into the fields not typed over. The texts an edit starts
    // from, which the save hands on for the server to check, move field by field: with the row
    // while the field is not typed over, and with the server's answer to a save (Answered).
    void SetFields(const vx::ClientTexts& texts, vx::RowShown how = vx::RowShown::Chosen);
    // Another user deleted the client with id, the one the editor edits: typing in it stays, the
    // editor turning to adding it as a new client, and a box says so; without typing nothing
    // happens here (the editor follows the grid's current row).
    void ClientDeleted(const QString& id);

    // Hands the three fields on to be written, for the process button and Enter in any field; an
    // empty field refuses silently.
    void ProcessRow();

    void btProcessClick();
    void btUpClick();
    void btDownClick();
    void btExitClick();

signals:
    // The texts to write: to the current row, or to a new one to add; from is what the
    // edit started from.
    void rowSubmitted(vx::EditorMode mode, const vx::ClientTexts& texts,
                      const vx::ClientTexts& from);
    // The current row is to move by step (-1 up, +1 down); the fields then show it.
    void moveRequested(int step);

private:
    std::unique_ptr<Ui::RowEditor> ui;
    ClientTable& table_;
    // The three fields with the texts each stands for.
    std::array<std::pair<QLineEdit*, QString ClientTexts::*>, 3> Fields() const;
    // Some field was typed over: it shows another text than it was given.
    bool Typed() const;
    void ShowEmptyFields();

    ClientTexts start_; // the texts the edit started from, field by field, as the client has them
    ClientTexts shown_; // and as the fields showed them
};

} // namespace vx
