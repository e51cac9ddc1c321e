// The user management dialog: list, add, change and delete accounts and their rights. Changes live
// in the store until the dialog closes, which writes the users file. Refused input is ignored
// without a word.
#pragma once

#include "app/Form.h"

#include <memory>

namespace Ui {
class TfrmManageUsers;
}

namespace vx {

struct TUserRecord;

class TfrmManageUsers : public TForm {
    Q_OBJECT
public:
    TfrmManageUsers();
    ~TfrmManageUsers() override;

    void lbUsersSelectionChange();
    void btAddClick();
    void btChangeClick();
    void btDeleteClick();
    void btExitClick();

protected:
    void FormShow() override;
    void FormClose() override;

private:
    bool InputIsValid() const;
    std::int32_t RightsFromBoxes() const;

    std::unique_ptr<Ui::TfrmManageUsers> ui;
    friend void FillUsersList();
    friend void ClearUserFields(TfrmManageUsers& dialog);
};

extern TfrmManageUsers* frmManageUsers;

// The account whose details the last selection loaded into the fields; nullptr until then.
extern TUserRecord* SelectedUser;

// Empties the list of frmManageUsers, which leaves no line selected, then lists every account's
// name in store order.
void FillUsersList();
// Empties the three edits and unticks the three rights.
void ClearUserFields(TfrmManageUsers& dialog);

} // namespace vx
