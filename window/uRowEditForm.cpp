#include "window/uRowEditForm.h"

#include "ui_uRowEditForm.h"

namespace vx {

TfrmRowEdit* frmRowEdit = nullptr;

TfrmRowEdit::TfrmRowEdit() : ui(std::make_unique<Ui::TfrmRowEdit>()) {
    ui->setupUi(this);
    ApplyDesign(34, 133, Frame::FixedCloseMinimize);
}

TfrmRowEdit::~TfrmRowEdit() = default;

} // namespace vx
