// The message box through which the program's own texts and database failures are reported: the
// text goes to the interaction seam (core/Interaction.h) as UTF-8, whatever it came as.
#pragma once

#include <string_view>

namespace vx {

// Shows text in a box captioned "Velkanorimex" with one OK button and no icon, and returns once it
// is dismissed. The text goes in as bytes: UTF-8 (the failure texts, libpq's explanations) shows
// as it is; anything else is the program's own 8-bit code page, Windows-1251, and is read as such.
void ShowMessageBox(std::string_view text);
void ShowMessageBox(const char* text); // nullptr shows an empty box

} // namespace vx
