// The user management dialog: list, add, change and delete accounts and their rights. Changes live
// in the store until the dialog closes, which writes the users file. Refused input is ignored
// without a word.
#pragma once

#include "gui/Form.h"

#include <cstdint>
#include <memory>

namespace Ui {
class UserManagementDialog;
}

namespace vx {

struct ProgramState;
struct UserRecord;

class UserManagementDialog : public Form {
    Q_OBJECT
public:
    explicit UserManagementDialog(ProgramState& state);
    ~UserManagementDialog() override;

    void lbUsersSelectionChange();
    void btAddClick();
    void btChangeClick();
    void btDeleteClick();
    void btExitClick();

    // Empties the list, which leaves no line selected, then lists every account's name in store
    // order.
    void FillUsersList();
    // Empties the three edits and unticks the three rights.
    void ClearUserFields();

    // The account whose details the last selection loaded into the fields; nullptr until then.
    UserRecord* SelectedUser = nullptr;

signals:
    // The logged-in account was deleted: the client table window hides and the login dialog
    // comes up.
    void loggedOut();

protected:
    void FormShow() override;
    void FormClose() override;

private:
    bool InputIsValid() const;
    std::int32_t RightsFromBoxes() const;

    std::unique_ptr<Ui::UserManagementDialog> ui;
    ProgramState& state_;
};

} // namespace vx
