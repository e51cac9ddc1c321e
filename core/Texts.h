// The program's own Russian run-time texts, kept as Windows-1251 bytes, the conversions between an
// 8-bit code page and UTF-8, and the message box through which database failures are reported.
#pragma once

#include "core/Utf8.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace vx {

// Windows-1251 bytes; each goes through CodePageToUTF8 before it reaches a window.
inline constexpr std::string_view EditRowCaption = // "Редактирование строки"
    "\xd0\xe5\xe4\xe0\xea\xf2\xe8\xf0\xee\xe2\xe0\xed\xe8\xe5 \xf1\xf2\xf0\xee\xea\xe8";
inline constexpr std::string_view SaveButtonCaption = // "Сохранить"
    "\xd1\xee\xf5\xf0\xe0\xed\xe8\xf2\xfc";
inline constexpr std::string_view AddRowCaption = // "Добавление строки"
    "\xc4\xee\xe1\xe0\xe2\xeb\xe5\xed\xe8\xe5 \xf1\xf2\xf0\xee\xea\xe8";
inline constexpr std::string_view AddButtonCaption = // "Добавить"
    "\xc4\xee\xe1\xe0\xe2\xe8\xf2\xfc";

// The state of the database, indexed by DBState: 0 not created, 1 created.
inline constexpr std::array<std::string_view, 2> DBStateTexts = {
    // "База данных и таблица не созданы"
    "\xc1\xe0\xe7\xe0 \xe4\xe0\xed\xed\xfb\xf5 \xe8 \xf2\xe0\xe1\xeb\xe8\xf6\xe0 "
    "\xed\xe5 \xf1\xee\xe7\xe4\xe0\xed\xfb",
    // "База данных и таблица созданы"
    "\xc1\xe0\xe7\xe0 \xe4\xe0\xed\xed\xfb\xf5 \xe8 \xf2\xe0\xe1\xeb\xe8\xf6\xe0 "
    "\xf1\xee\xe7\xe4\xe0\xed\xfb",
};

// Handed to ShowMessageBox as its Windows-1251 bytes, unconverted.
inline constexpr char AlreadyCreatedMessage[] = // "База данных и таблица уже созданы."
    "\xc1\xe0\xe7\xe0 \xe4\xe0\xed\xed\xfb\xf5 \xe8 \xf2\xe0\xe1\xeb\xe8\xf6\xe0 "
    "\xf3\xe6\xe5 \xf1\xee\xe7\xe4\xe0\xed\xfb.";

inline constexpr char MessageBoxCaption[] = "Velkanorimex";

// The code pages the conversions know; 8 stands for UTF-8 itself.
inline constexpr std::uint32_t CP_UTF8_SELF = 8;

// Converts 8-bit text in codePage (850, 866, 1250, 1251, 1252) to UTF-8 into result. Bytes the
// code page assigns no character to are dropped. Code page 8 copies text unchanged; any other
// number leaves result as it was handed in.
void CodePageToUTF8(std::string_view text, std::uint32_t codePage, std::string& result);

// Converts UTF-8 text to codePage into result. Characters the code page lacks are dropped, and so
// is each byte of malformed UTF-8. Code pages as for CodePageToUTF8.
void UTF8ToCodePage(std::string_view text, std::uint32_t codePage, std::string& result);

// The UTF-8 form of one of the built-in Windows-1251 texts.
std::string Utf8From1251(std::string_view text);

// Shows text in a box captioned "Velkanorimex" with one OK button and no icon, and returns once it
// is dismissed. The text goes in as bytes: UTF-8 (the failure texts, libpq's explanations) shows
// as it is; anything else is the program's own 8-bit code page, Windows-1251, and is read as such.
void ShowMessageBox(std::string_view text);
void ShowMessageBox(const char* text); // nullptr shows an empty box

} // namespace vx
