// The login dialog: the first window created and so the application's main form.
#pragma once

#include "gui/Form.h"

#include <cstdint>
#include <memory>

namespace Ui {
class LoginDialog;
}

namespace vx {

struct ProgramState;

class LoginDialog : public Form {
    Q_OBJECT
public:
    explicit LoginDialog(ProgramState& state);
    ~LoginDialog() override;

    void btEnterClick();
    void btExitClick();

    // The credential check, for "Ввод" and Enter in either edit: the first account in list order
    // whose name hash and then password hash match logs in. A failure changes nothing and says
    // nothing.
    void TryLogin();

signals:
    // An account logged in, with its rights and its name as typed: the client table window
    // follows.
    void loggedIn(std::int32_t rights, const QString& typedName);
    // The dialog became visible: the other dialogs hide.
    void shown();
    // "Выход" while nobody is logged in: every window closes, this one last, and the program ends.
    void exitRequested();

protected:
    void FormCreate() override;
    void FormShow() override;
    void FormClose() override;

private:
    std::unique_ptr<Ui::LoginDialog> ui;
    ProgramState& state_;
};

} // namespace vx
