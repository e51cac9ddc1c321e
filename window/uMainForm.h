// The client table window, called the main window: it is shown after a successful login.
#pragma once

#include "app/Form.h"

#include <memory>

namespace Ui {
class TfrmPostgreSQL;
}

namespace vx {

class TfrmPostgreSQL : public TForm {
    Q_OBJECT
public:
    TfrmPostgreSQL();
    ~TfrmPostgreSQL() override;

    // The designed controls, for the login's rights and the other windows' handlers.
    Ui::TfrmPostgreSQL& Controls() { return *ui; }

    void btChangeUserClick();
    void btExitClick();

protected:
    void FormClose() override;

private:
    std::unique_ptr<Ui::TfrmPostgreSQL> ui;
};

extern TfrmPostgreSQL* frmPostgreSQL;

// Sets the main window's title for userName and the current DBState.
void SetMainWindowTitle(TfrmPostgreSQL& window, const QString& userName);

} // namespace vx
