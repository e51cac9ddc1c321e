// The client table window, called the main window: the grid of clients and every command on it.
// It is created hidden before anybody logs in and shown by a successful login.
#pragma once

#include "app/Form.h"
#include "db/uClientsDB.h"

#include <QStyleOptionViewItem>
#include <memory>
#include <vector>

namespace Ui {
class TfrmPostgreSQL;
}

namespace vx {

class TClientGrid;

class TfrmPostgreSQL : public TForm, public ClientsView {
    Q_OBJECT
public:
    TfrmPostgreSQL();
    ~TfrmPostgreSQL() override;

    // The designed controls, for the login's rights and the other windows' handlers.
    Ui::TfrmPostgreSQL& Controls() { return *ui; }
    TClientGrid& Grid();

    // What the database operations reach of this window.
    ClientTableModel& ClientRows() override;
    int SortIndex() const override;
    void ShowTitle(const std::string& titleUtf8) override;

    void sgClientsPrepareCanvas(int column, int row, QStyleOptionViewItem& style);
    void sgClientsClick();
    void sgClientsDblClick();
    void btEditRowClick();
    void btAddRowClick();
    void btDelRowClick();
    void btCDBAndTClick();
    void btDDBAndTClick();
    void btReadClick();
    void btChangeUserClick();
    void btUsersManagementClick();
    void btExitClick();

protected:
    void FormCreate() override;
    void FormClose() override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void LoadLayout();
    void LoadOptions();
    void BringOntoScreen();
    void OpenRowEditor(int mode);

    struct Anchored {
        QWidget* control;
        QRect designed;
        bool right;  // keeps its distance to the right edge (else to the left)
        bool bottom; // keeps its distance to the bottom edge (else to the top)
        bool grows;  // keeps its distance to all four edges
    };

    std::unique_ptr<Ui::TfrmPostgreSQL> ui;
    std::vector<Anchored> anchored_;
    QSize designedSize_;
};

extern TfrmPostgreSQL* frmPostgreSQL;

// Sets the main window's title for userName and the current DBState.
void SetMainWindowTitle(TfrmPostgreSQL& window, const QString& userName);

} // namespace vx
