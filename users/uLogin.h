// The login dialog: the first window created and so the application's main form.
#pragma once

#include "app/Form.h"

#include <memory>

namespace Ui {
class TfrmLogin;
}

namespace vx {

class TfrmLogin : public TForm {
    Q_OBJECT
public:
    TfrmLogin();
    ~TfrmLogin() override;

    void btExitClick();

protected:
    void FormCreate() override;
    void FormShow() override;
    void FormClose() override;

private:
    std::unique_ptr<Ui::TfrmLogin> ui;
};

extern TfrmLogin* frmLogin;

} // namespace vx
