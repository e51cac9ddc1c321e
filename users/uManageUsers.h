// The user management dialog.
#pragma once

#include "app/Form.h"

#include <memory>

namespace Ui {
class TfrmManageUsers;
}

namespace vx {

class TfrmManageUsers : public TForm {
    Q_OBJECT
public:
    TfrmManageUsers();
    ~TfrmManageUsers() override;

protected:
    void FormClose() override;

private:
    std::unique_ptr<Ui::TfrmManageUsers> ui;
};

extern TfrmManageUsers* frmManageUsers;

} // namespace vx
