// The conversions between an 8-bit code page and UTF-8, through the system's iconv.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace vx {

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

} // namespace vx
