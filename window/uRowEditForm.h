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
    TfrmRowEdit();
    ~TfrmRowEdit() override;

private:
    std::unique_ptr<Ui::TfrmRowEdit> ui;
};

extern TfrmRowEdit* frmRowEdit;

} // namespace vx
