#include "gui/Application.h"

#include "core/Interaction.h"
#include "core/MessageBox.h"
#include "gui/Form.h"

#include <QApplication>
#include <QFileInfo>

namespace vx {

Application::Application() {
    QApplication::setQuitOnLastWindowClosed(false);
}

Application::~Application() = default;

void Application::Adopt(Form& form) {
    form.application_ = this;
    form.adopted_ = true;
    forms_.emplace_back(&form);
}

Form* Application::MainForm() const {
    return forms_.empty() ? nullptr : forms_.front().data();
}

Form* Application::FormAt(std::size_t index) const {
    return forms_.at(index).data();
}

void Application::CreateHandler(Form& form) {
    Handle([&form] { form.FormCreate(); });
}

void Application::Terminate() {
    // Only the flag: a box the running handler shows after this must still wait for its answer.
    terminated_ = true;
}

void Application::LeaveLoopIfEnding() noexcept {
    if (terminated_ || halted_)
        QCoreApplication::exit(0);
}

int Application::Run() {
    if (Form* main = MainForm())
        Handle([main] { main->Show(); });
    if (!terminated_ && !halted_)
        QCoreApplication::exec();
    return 0;
}

std::string Application::Title() const {
    return QFileInfo(QCoreApplication::applicationFilePath()).completeBaseName().toStdString();
}

void Application::ShowException(const std::exception& error) noexcept {
    try {
        if (CurrentInteraction().ErrorBox(Title(), ErrorBoxText(error.what())) != ErrorChoice::Ok)
            CurrentInteraction().EndNow(0);
    } catch (const Halt&) {
        MarkHalted();
    } catch (...) {
        // Reporting must not fail the handler boundary; the error has been lost either way.
    }
}

void Application::MarkHalted() noexcept {
    halted_ = true;
    terminated_ = true;
}

} // namespace vx
