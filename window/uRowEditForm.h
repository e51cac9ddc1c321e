// The row editor, in which a client's name, phone and address are typed.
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

private:
    std::unique_ptr<Ui::TfrmRowEdit> ui;
};

extern TfrmRowEdit* frmRowEdit;

} // namespace vx
