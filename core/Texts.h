// The program's own Russian run-time texts, kept as Windows-1251 bytes (core/CodePages.h turns them
// into UTF-8).
#pragma once

#include <array>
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

} // namespace vx
