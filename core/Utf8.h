// UTF-8 as the program reads it: one decoder for every place that walks a text character by
// character (the checks, the quoting of outside texts, finding a client by the letters typed).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace vx {

// Length of the well-formed UTF-8 sequence at the start of text, or 0 when it is malformed (a stray
// continuation byte, an overlong form, a surrogate, beyond U+10FFFF, cut short) or text is empty.
std::size_t Utf8SequenceLength(std::string_view text);

// One step through a text: the character at its start and the bytes it takes.
struct Utf8Character {
    char32_t character;
    std::size_t length;
};

// The character at the start of text, which must not be empty. A byte that starts no well-formed
// sequence stands for itself, one byte long, as U+DC00 plus the byte: a lone surrogate, which no
// well-formed text holds.
Utf8Character DecodeUtf8(std::string_view text);

bool IsValidUtf8(std::string_view text);

// How much of a text from outside the program (a line of a file, a server's explanation quoting
// the host) an error text or a box quotes: a label takes minutes to lay out a line of megabytes.
inline constexpr std::size_t MostQuotedCharacters = 300;

// The first characters of text, and "…" in place of the rest when it has more; a malformed byte
// counts as one character and is kept as it is.
std::string Abbreviated(std::string_view text, std::size_t characters = MostQuotedCharacters);

// The first and the last characters of text, half of characters each, with "…" in place of what
// lies between when it has more: the words at both ends of a line that quotes a long text stay.
std::string AbbreviatedInMiddle(std::string_view text, std::size_t characters);

} // namespace vx
