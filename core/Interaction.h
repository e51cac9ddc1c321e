// The one seam for everything that would block or end a process: the message box, the error box
// and ending the program at once. The program installs boxes that the user answers; tests install
// a recorder that keeps the texts and answers as it is told, so no test ever waits on a modal box
// or exits.
#pragma once

#include <string>

namespace vx {

enum class ErrorChoice { Ok, Cancel };

class Interaction {
public:
    virtual ~Interaction() = default;

    // An informational box with one OK button and no icon; returns once it is dismissed.
    virtual void MessageBox(const std::string& caption, const std::string& textUtf8) = 0;

    // The application's error box: error icon, OK and Cancel. Anything but OK counts as Cancel.
    virtual ErrorChoice ErrorBox(const std::string& caption, const std::string& textUtf8) = 0;

    // A question before something that cannot be undone: "Да" and "Нет", "Нет" the default and
    // Escape's answer. True for "Да" only.
    virtual bool Question(const std::string& caption, const std::string& textUtf8) = 0;

    // Ends the program at once with exitCode: no handler runs and nothing is written; the working
    // folder's lock, when the process holds it, is let go and its file removed. The real
    // implementation never returns; a test's replacement throws Halt.
    [[noreturn]] virtual void EndNow(int exitCode) = 0;
};

// The interaction in force. Before any is installed it writes to standard error, answers Cancel
// and ends the process, which is what a tool without windows wants.
Interaction& CurrentInteraction();

// Installs an interaction (not owned) and returns the previous one; nullptr restores the default.
Interaction* SetInteraction(Interaction* interaction);

} // namespace vx
