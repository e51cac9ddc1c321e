/*
 * Holds the one interaction in force as a pointer, with a console fallback used whenever that
 * pointer is null. The fallback prints its texts to standard error and answers at once, so nothing
 * waits for a user.
 */
#include "core/Interaction.h"

#include "core/WorkFolderLock.h"

#include <cstdio>
#include <cstdlib>

namespace vx {
namespace {

class ConsoleInteraction final : public Interaction {
public:
    void MessageBox(const std::string& caption, const std::string& textUtf8) override {
        std::fprintf(stderr, "%s: %s\n", caption.c_str(), textUtf8.c_str());
    }
    ErrorChoice ErrorBox(const std::string& caption, const std::string& textUtf8) override {
        std::fprintf(stderr, "%s: %s\n", caption.c_str(), textUtf8.c_str());
        return ErrorChoice::Cancel;
    }
    bool Question(const std::string& caption, const std::string& textUtf8) override {
        std::fprintf(stderr, "%s: %s\n", caption.c_str(), textUtf8.c_str());
        return false; // nobody to say yes
    }
    [[noreturn]] void EndNow(int exitCode) override {
        // std::_Exit runs no destructors or exit handlers, so the lock has to be let go by hand
        // first.
        WorkFolderLock::LetGoBeforeEndingNow();
        std::fflush(nullptr);
        std::_Exit(exitCode);
    }
};

ConsoleInteraction consoleInteraction;
Interaction* current = nullptr;

} // namespace

Interaction& CurrentInteraction() {
    return current ? *current : consoleInteraction;
}

Interaction* SetInteraction(Interaction* interaction) {
    // A caller can hand the returned pointer back later to undo its change; null stands for the
    // console fallback.
    Interaction* previous = current;
    current = interaction;
    return previous;
}

} // namespace vx
