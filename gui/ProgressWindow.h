// The small window that shows an operation which keeps the server busy for long: what it does, for
// a read how many clients have come so far, and "Отмена" (Escape too) to cancel it. For the first
// moments the pointer alone says the program waits; most operations end before the window shows.
// It shows over the client table window, and only while that one is shown: the read at start
// streams quietly behind the login dialog.
#pragma once

#include <QElapsedTimer>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <memory>

namespace Ui {
class ProgressWindow;
}

namespace vx {

class ClientTable;

class ProgressWindow : public QWidget {
    Q_OBJECT
public:
    // How long an operation runs before the window shows.
    static constexpr int DelayMs = 500;

    // Made before the windows, so that it learns of every operation first and is gone before the
    // answer's boxes come.
    explicit ProgressWindow(ClientTable& table);
    ~ProgressWindow() override;

    // The window it shows over, and only while that one is shown.
    void ShowOver(QWidget* window) { over_ = window; }

    // "Отмена": asks the table to cancel what runs.
    void btCancelClick();
    // The program is to close once what runs has ended: the window says so instead of what runs.
    void ShowClosing();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void Begin();
    void End();
    void Tick();
    void SetWaitCursor(bool on);

    std::unique_ptr<Ui::ProgressWindow> ui;
    ClientTable& table_;
    QPointer<QWidget> over_; // the client table window
    QTimer ticks_;
    QElapsedTimer running_;
    bool waitCursor_ = false;
    bool cancelled_ = false;
    bool closing_ = false;
};

} // namespace vx
