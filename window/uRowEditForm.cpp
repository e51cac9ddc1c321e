#include "window/uRowEditForm.h"

#include "ui_uRowEditForm.h"

namespace vx {

TfrmRowEdit* frmRowEdit = nullptr;

TfrmRowEdit::TfrmRowEdit() : ui(std::make_unique<Ui::TfrmRowEdit>()) {
    ui->setupUi(this);
    setWindowFlags(Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                   Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                   Qt::WindowCloseButtonHint);
    setFixedSize(size());
    ApplyDesign(34, 133);
}

TfrmRowEdit::~TfrmRowEdit() = default;

} // namespace vx
