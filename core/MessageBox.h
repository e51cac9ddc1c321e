// The message box through which the program's own texts and database failures are reported: the
// text goes to the interaction seam (core/Interaction.h) as UTF-8. Every text handed to it is
// UTF-8: the program's Windows-1251 texts are converted where they are used (table/Sentences.h),
// and libpq's explanations come in the client encoding the connection sets, UTF-8.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace vx {

// Shows UTF-8 text in a box captioned "Velkanorimex" with one OK button and no icon, and returns
// once it is dismissed. A byte that starts no well-formed character (an explanation from before
// the client encoding was agreed) shows as U+FFFD: a text is never guessed to be another code
// page.
void ShowMessageBox(std::string_view text);
void ShowMessageBox(const char* text); // nullptr shows an empty box

// The application's error box text: the error's own, then what OK and Cancel do.
std::string ErrorBoxText(std::string_view error);

// A box shows no more of a text than a person reads: a label takes minutes to lay out megabytes,
// and a box may quote what came from outside (a server's explanation quoting the host line). The
// outside text is cut where it is quoted, so these bounds lie well above any line the program
// composes: only a text from outside as a whole ever meets them.
inline constexpr std::size_t MostBoxLines = 40;
inline constexpr std::size_t MostBoxLineCharacters = 1000;

// What a box shows of textUtf8: lines end at a line feed alone (the carriage return of the
// database texts dropped); a longer line keeps its first and last characters around "…", and a
// text of more lines keeps its first and last lines around a line "…", so that the words at
// either end, and the last lines that say what the buttons do, always show whole.
std::string BoxText(std::string_view textUtf8);

} // namespace vx
