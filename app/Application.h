// The application object: it creates the windows in order and owns them, knows the main form,
// carries the terminate flag, and is the error handler at every creation and event handler
// boundary.
#pragma once

#include "app/Errors.h"

#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace vx {

class TForm;

class TApplication {
public:
    // Needs a QApplication. Qt must not end the program when the last window hides.
    TApplication();
    ~TApplication(); // destroys the windows and clears their references
    TApplication(const TApplication&) = delete;
    TApplication& operator=(const TApplication&) = delete;

    // Builds a window from its design, sets reference to it, then runs its creation handler
    // inside the error handler: an error there is reported and creation goes on. The first
    // window created is the main form. Nothing is created once the program has ended at once.
    template <class T> void CreateForm(T*& reference);

    TForm* MainForm() const { return forms_.empty() ? nullptr : forms_.front().get(); }
    std::size_t FormCount() const { return forms_.size(); }
    TForm* Form(std::size_t index) const { return forms_.at(index).get(); }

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
    void Adopt(std::unique_ptr<TForm> form, std::function<void()> forget);
    void CreateHandler(TForm* form);
    void MarkHalted() noexcept;
    // Stops the event loop once control is back at it, when the program is ending.
    void LeaveLoopIfEnding() noexcept;

    std::vector<std::unique_ptr<TForm>> forms_;
    std::vector<std::function<void()>> forgetReferences_;
    bool terminated_ = false;
    bool halted_ = false;
    int depth_ = 0; // handlers running, one inside another
};

// The application object while one exists.
extern TApplication* Application;

template <class T> void TApplication::CreateForm(T*& reference) {
    if (halted_)
        return;
    auto form = std::make_unique<T>();
    T* created = form.get();
    reference = created;
    Adopt(std::move(form), [&reference] { reference = nullptr; });
    CreateHandler(created);
}

template <class F> void TApplication::Handle(F&& handler) noexcept {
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
