// The application object: it creates the windows in order and hands them to the program, which
// owns them; it knows the main form, carries the terminate flag, and is the error handler at every
// creation and event handler boundary.
#pragma once

#include "core/Errors.h"

#include <QObject>
#include <QPointer>
#include <exception>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace vx {

class Form;

class Application : public QObject {
    Q_OBJECT
public:
    // Needs a QApplication. Qt must not end the program when the last window hides.
    Application();
    // A window that outlives it runs no handler any more.
    ~Application() override;

    // Builds a window from its design with args, then runs its creation handler inside the error
    // handler: an error there is reported and creation goes on. The first window created is the
    // main form. The caller owns the window and lets it go before the application, which runs its
    // handlers to the last. Nothing is created once the program has ended at once: nullptr then.
    template <class T, class... Args> std::unique_ptr<T> CreateForm(Args&&... args);

    // The windows in the order they were created; one that has gone reads nullptr.
    Form* MainForm() const;
    std::size_t FormCount() const { return forms_.size(); }
    Form* FormAt(std::size_t index) const;

    // Asks the program to end. Nothing stops at once: the running handler and its callers go on
    // to their end, and the event loop stops when control returns to it.
    void Terminate();
    bool Terminated() const { return terminated_; }

    // Shows the main form, then runs the event loop until the terminate flag is set.
    int Run();

    // Runs handler as the toolkit runs an event handler. An error it raises stops it and is shown
    // in the error box; OK goes on, Cancel ends the program at once. After the program has been
    // asked to end, no further handler runs.
    template <class F> void Handle(F&& handler) noexcept;

    // Whether the program has ended at once (only ever seen where ending is replaced, in tests).
    bool Halted() const { return halted_; }

    // The error box's caption: the executable's file name without its extension.
    std::string Title() const;

    // The error box for error, and its consequence.
    void ShowException(const std::exception& error) noexcept;

private:
    void Adopt(Form& form);
    void CreateHandler(Form& form);
    void MarkHalted() noexcept;
    // Stops the event loop once control is back at it, when the program is ending.
    void LeaveLoopIfEnding() noexcept;

    std::vector<QPointer<Form>> forms_;
    bool terminated_ = false;
    bool halted_ = false;
    int depth_ = 0; // handlers running, one inside another
};

template <class T, class... Args> std::unique_ptr<T> Application::CreateForm(Args&&... args) {
    if (halted_)
        return nullptr;
    auto form = std::make_unique<T>(std::forward<Args>(args)...);
    Adopt(*form);
    CreateHandler(*form);
    return form;
}

template <class F> void Application::Handle(F&& handler) noexcept {
    if (terminated_ || halted_)
        return;
    ++depth_;
    try {
        handler();
    } catch (const std::exception& error) {
        ShowException(error);
    } catch (const Halt&) {
        MarkHalted();
    }
    --depth_;
    if (depth_ == 0)
        LeaveLoopIfEnding();
}

} // namespace vx
