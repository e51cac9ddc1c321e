// The base of the program's four windows: show, hide and close with the meaning the windows'
// handlers rely on, the shared look, and the binding of controls to handlers through the
// application's error handler.
#pragma once

#include "gui/Application.h"

#include <QAbstractButton>
#include <QKeySequence>
#include <QLineEdit>
#include <QList>
#include <QPointer>
#include <QWidget>
#include <functional>

namespace vx {

class Form : public QWidget {
    Q_OBJECT
public:
    explicit Form(QWidget* parent = nullptr);

    // Makes the window visible and brings it to the front. FormShow runs when it becomes visible;
    // on a window already visible, show only brings it to the front.
    void Show();
    // Makes the window invisible; no handler runs.
    void Hide();
    // The close request: FormClose runs (also for a hidden window), then the window hides or, for
    // the application's main form, the program is asked to end. An error raised by FormClose
    // leaves the window as it was. A window that puts the close off (ClosePutOff) stays as it was
    // too, and no handler runs. True when the window closed.
    bool Close();

    // Runs handler as an event handler of this window: inside the application's error handler
    // once the application has adopted the window; not at all once that application has gone.
    template <class F> void Handle(F&& handler);

protected:
    virtual void FormCreate() {}
    virtual void FormShow() {}
    virtual void FormClose() {}
    // True when the window cannot close yet: the request is put off, and whoever asked for it
    // hears from the window when it may be asked again.
    virtual bool ClosePutOff() { return false; }

    enum class Frame {
        Resizable,          // the main window
        FixedNoBorderIcons, // the login dialog: left through its buttons only
        FixedCloseMinimize, // the two other dialogs
    };

    // Designed place and frame, and the look every window shares: background #ECE9D8 and the
    // narrow font.
    void ApplyDesign(int left, int top, Frame frame);
    // A window restored where no screen is any more (another monitor, another resolution) moves
    // onto the nearest screen, shrunk to fit it, so that a person can reach it.
    void BringOntoScreen();

    // Runs handler of this window on every click of button, inside the error handler.
    template <class Window> void BindClick(QAbstractButton* button, void (Window::*handler)());
    // Runs handler of this window whenever Enter, from the main keyboard or the keypad and with
    // any modifiers, is pressed in edit, inside the error handler; the key goes on as it would.
    template <class Window> void BindEnter(QLineEdit* edit, void (Window::*handler)());

    // Keys that run handler, inside the error handler, while the focus is where context says
    // (on where, or anywhere in its window).
    void BindKeys(const QList<QKeySequence>& keys, QWidget* where, Qt::ShortcutContext context,
                  std::function<void()> handler);
    // Keys that click button, anywhere in this window: a disabled button's click does nothing, so
    // the keys do only what the button may do now.
    void BindKeys(const QList<QKeySequence>& keys, QAbstractButton* button);

    // The title-bar close button makes a close request; Qt's own closing never runs.
    void closeEvent(QCloseEvent* event) override;

private:
    friend class Application;
    QPointer<Application> application_; // set when the application adopts the window
    bool adopted_ = false;
};

// "Liberation Sans Narrow" 16 px, or the nearest narrow sans-serif face the system has.
QFont DesignFont();

// The look every window of the program shares: background #ECE9D8 and the narrow font.
void ApplyLook(QWidget& window);

template <class F> void Form::Handle(F&& handler) {
    if (application_)
        application_->Handle(std::forward<F>(handler));
    else if (!adopted_) // a window no application has adopted
        handler();
    // A window that outlives its application runs nothing: no error handler would be around it.
}

template <class Window> void Form::BindClick(QAbstractButton* button, void (Window::*handler)()) {
    auto* window = static_cast<Window*>(this);
    QObject::connect(button, &QAbstractButton::clicked, this,
                     [window, handler] { window->Handle([&] { (window->*handler)(); }); });
}

template <class Window> void Form::BindEnter(QLineEdit* edit, void (Window::*handler)()) {
    auto* window = static_cast<Window*>(this);
    QObject::connect(edit, &QLineEdit::returnPressed, this,
                     [window, handler] { window->Handle([&] { (window->*handler)(); }); });
}

} // namespace vx
