// The client table window, called the main window: the grid of clients and every command on it.
// It is created hidden before anybody logs in and shown by a successful login.
#pragma once

#include "gui/Form.h"

#include <QStyleOptionViewItem>
#include <cstdint>
#include <memory>
#include <vector>

namespace Ui {
class MainWindow;
}

namespace vx {

class ClientGrid;
struct ClientTexts;
struct ProgramState;
struct Windows;

class MainWindow : public Form {
    Q_OBJECT
public:
    MainWindow(ProgramState& state, const Windows& windows);
    ~MainWindow() override;

    ClientGrid& Grid();
    // The item of the sort list, which orders the next read.
    int SortIndex() const;
    // Name, phone and address of the grid's current row.
    ClientTexts CurrentRowTexts() const;

    // Enables the six guarded buttons by the bits of rights and disables the others of them.
    void ApplyUserRights(std::int32_t rights);
    // "Velkanorimex - ", userName, " - " and the text of the current DBState.
    void SetTitle(const QString& userName);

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
    // The title after the database was created or dropped: the logged-in account's stored name.
    void RefreshTitle();

    struct Anchored {
        QWidget* control;
        QRect designed;
        bool right;  // keeps its distance to the right edge (else to the left)
        bool bottom; // keeps its distance to the bottom edge (else to the top)
        bool grows;  // keeps its distance to all four edges
    };

    std::unique_ptr<Ui::MainWindow> ui;
    ProgramState& state_;
    const Windows& windows_;
    std::vector<Anchored> anchored_;
    QSize designedSize_;
};

} // namespace vx
