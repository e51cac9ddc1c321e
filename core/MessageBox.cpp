#include "core/MessageBox.h"

#include "core/CodePages.h"
#include "core/Interaction.h"
#include "core/Texts.h"
#include "core/Utf8.h"

#include <string>

namespace vx {

void ShowMessageBox(std::string_view text) {
    const std::string shown = IsValidUtf8(text) ? std::string(text) : Utf8From1251(text);
    CurrentInteraction().MessageBox(MessageBoxCaption, shown);
}

void ShowMessageBox(const char* text) {
    ShowMessageBox(std::string_view(text ? text : ""));
}

} // namespace vx
