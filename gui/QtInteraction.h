// The boxes a person answers, and the real end of the process.
#pragma once

#include "core/Interaction.h"

namespace vx {

class QtInteraction final : public Interaction {
public:
    void MessageBox(const std::string& caption, const std::string& textUtf8) override;
    ErrorChoice ErrorBox(const std::string& caption, const std::string& textUtf8) override;
    bool Question(const std::string& caption, const std::string& textUtf8) override;
    [[noreturn]] void EndNow(int exitCode) override;
};

} // namespace vx
