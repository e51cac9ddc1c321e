// The row editor, in which a client's name, phone and address are typed, either to change the
// grid's current row or to add a row. It writes the grid first, then the database.
#pragma once

#include "gui/Form.h"

#include <memory>

namespace Ui {
class RowEditor;
}

namespace vx {

struct ClientTexts;
struct ProgramState;
struct Windows;

class RowEditor : public Form {
    Q_OBJECT
public:
    static constexpr int EditMode = 1;
    static constexpr int AddMode = 2;

    RowEditor(ProgramState& state, const Windows& windows);
    ~RowEditor() override;

    // 0 until first opened; AddMode adds a row, any other value edits the current row.
    int Mode = 0;

    // Closes the editor, sets it up for mode (title, the process button's caption, up and down
    // enabled for editing) with texts in the fields, and shows it in front.
    void Open(int mode, const ClientTexts& texts);
    // Puts texts into the three fields, over what was typed.
    void SetFields(const ClientTexts& texts);

    // Writes the three fields to the grid and the database; an empty field refuses silently.
    void ProcessRow();

    void btProcessClick();
    void btUpClick();
    void btDownClick();
    void btExitClick();
    // key is a Qt key code; Enter, with any modifiers, processes the row and goes on to the edit.
    void edNameKeyDown(int key);
    void edPhoneKeyDown(int key);
    void edAddressKeyDown(int key);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void MoveCurrentRow(int step);

    std::unique_ptr<Ui::RowEditor> ui;
    ProgramState& state_;
    const Windows& windows_;
};

} // namespace vx
