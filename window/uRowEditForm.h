// The row editor, in which a client's name, phone and address are typed, either to change the
// grid's current row or to add a row. It writes the grid first, then the database.
#pragma once

#include "app/Form.h"

#include <memory>

namespace Ui {
class TfrmRowEdit;
}

namespace vx {

class TfrmRowEdit : public TForm {
    Q_OBJECT
public:
    static constexpr int EditMode = 1;
    static constexpr int AddMode = 2;

    TfrmRowEdit();
    ~TfrmRowEdit() override;

    // The designed controls, which the client table window fills when it opens the editor.
    Ui::TfrmRowEdit& Controls() { return *ui; }

    // 0 until first opened; AddMode adds a row, any other value edits the current row.
    int Mode = 0;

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

    std::unique_ptr<Ui::TfrmRowEdit> ui;
};

extern TfrmRowEdit* frmRowEdit;

} // namespace vx
