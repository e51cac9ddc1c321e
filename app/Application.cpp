/*
 * Passes code that may throw through one boundary, Handle, so that a standard exception ends in an
 * error box. Window creation handlers and showing the main form go through it. Ending sets flags,
 * which Handle reads before it runs a handler and again once the outermost one returns.
 */
#include "app/Application.h"

#include "app/Form.h"
#include "app/Interaction.h"

#include <QApplication>
#include <QFileInfo>

namespace vx {

TApplication* Application = nullptr;

TApplication::TApplication() {
    QApplication::setQuitOnLastWindowClosed(false);
    Application = this;
}

TApplication::~TApplication() {
    // The windows go while their references are still set; those are nulled next, and Application
    // last.
    forms_.clear();
    for (auto& forget : forgetReferences_)
        forget();
    if (Application == this)
        Application = nullptr;
}

void TApplication::Adopt(std::unique_ptr<TForm> form, std::function<void()> forget) {
    forms_.push_back(std::move(form));
    forgetReferences_.push_back(std::move(forget));
}

void TApplication::CreateHandler(TForm* form) {
    Handle([form] { form->FormCreate(); });
}

void TApplication::Terminate() {
    // Only the flag: a box the running handler shows after this must still wait for its answer.
    terminated_ = true;
}

void TApplication::LeaveLoopIfEnding() noexcept {
    if (terminated_ || halted_)
        QCoreApplication::exit(0);
}

int TApplication::Run() {
    if (TForm* main = MainForm())
        Handle([main] { main->Show(); });
    // exit() has no effect before exec() has started, so an end requested during creation or Show
    // must be caught here, or the loop would start and wait.
    if (!terminated_ && !halted_)
        QCoreApplication::exec();
    return 0;
}

std::string TApplication::Title() const {
    return QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName().toStdString();
}

void TApplication::ShowException(const std::exception& error) noexcept {
    try {
        const std::string text = std::string(error.what()) +
                                 "\n\nPress OK to ignore the error and go on; data may be left "
                                 "inconsistent.\nPress Cancel to end the program.";
        if (CurrentInteraction().ErrorBox(Title(), text) != ErrorChoice::Ok)
            CurrentInteraction().EndNow(0);
    } catch (const Halt&) {
        // Handle calls this from a catch clause, whose sibling clauses would not catch a Halt
        // thrown here.
        MarkHalted();
    } catch (...) {
        // Reporting must not fail the handler boundary; the error has been lost either way.
    }
}

void TApplication::MarkHalted() noexcept {
    halted_ = true;
    terminated_ = true;
}

} // namespace vx
