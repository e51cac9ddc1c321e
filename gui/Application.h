// The application object: it creates the windows in order and owns them, knows the main form,
// carries the terminate flag, and is the error handler at every creation and event handler
// boundary.
#pragma once

#include "core/Errors.h"

#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace vx {

class Form;

class Application {
public:
    // Needs a QApplication. Qt must not end the program when the last window hides.
    Application();
    ~Application(); // destroys the windows and clears their references
    Application(const Application&) = delete;
    Application& operator=(const Application&) = delete;

    // Builds a window from its design with args, sets reference to it, then runs its creation
    // handler inside the error handler: an error there is reported and creation goes on. The
    // first window created is the main form. Nothing is created once the program has ended at
    // once.
    template <class T, class... Args> void CreateForm(T*& reference, Args&&... args);

    Form* MainForm() const { return forms_.empty() ? nullptr : forms_.front().get(); }
    std::size_t FormCount() const { return forms_.size(); }
    Form* FormAt(std::size_t index) const { return forms_.at(index).get(); }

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
    void Adopt(std::unique_ptr<Form> form, std::function<void()> forget);
    void CreateHandler(Form* form);
    void MarkHalted() noexcept;
    // Stops the event loop once control is back at it, when the program is ending.
    void LeaveLoopIfEnding() noexcept;

    std::vector<std::unique_ptr<Form>> forms_;
    std::vector<std::function<void()>> forgetReferences_;
    bool terminated_ = false;
    bool halted_ = false;
    int depth_ = 0; // handlers running, one inside another
};

template <class T, class... Args> void Application::CreateForm(T*& reference, Args&&... args) {
    if (halted_)
        return;
    auto form = std::make_unique<T>(std::forward<Args>(args)...);
    T* created = form.get();
    reference = created;
    Adopt(std::move(form), [&reference] { reference = nullptr; });
    CreateHandler(created);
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
