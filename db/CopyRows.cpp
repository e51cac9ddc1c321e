#include "db/CopyRows.h"

#include <array>
#include <cstring>

namespace vx {
namespace {

constexpr char Delimiter = '\t';

int DigitValue(char c, int base) {
    if (c >= '0' && c <= '9')
        return c - '0' < base ? c - '0' : -1;
    if (base == 16 && c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (base == 16 && c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Decodes field, which holds a backslash, onto the end of out: "\b", "\f", "\n", "\r", "\t", "\v"
// the control characters, a backslash and one to three octal digits or "x" and one or two hex
// digits the byte they write, a backslash before any other character that character.
void Unescape(std::string_view field, std::string& out) {
    for (std::size_t i = 0; i < field.size(); ++i) {
        const char c = field[i];
        if (c != '\\' || i + 1 == field.size()) {
            out += c;
            continue;
        }
        const char next = field[++i];
        int base = 0;
        std::size_t most = 0;
        switch (next) {
        case 'b':
            out += '\b';
            continue;
        case 'f':
            out += '\f';
            continue;
        case 'n':
            out += '\n';
            continue;
        case 'r':
            out += '\r';
            continue;
        case 't':
            out += '\t';
            continue;
        case 'v':
            out += '\v';
            continue;
        case 'x':
            if (i + 1 < field.size() && DigitValue(field[i + 1], 16) >= 0) {
                base = 16;
                most = 2;
                ++i;
            }
            break;
        default:
            if (DigitValue(next, 8) >= 0) {
                base = 8;
                most = 3;
            }
            break;
        }
        if (base == 0) {
            out += next;
            continue;
        }
        int value = 0;
        std::size_t digits = 0;
        for (; digits < most && i < field.size(); ++digits, ++i) {
            const int digit = DigitValue(field[i], base);
            if (digit < 0)
                break;
            value = value * base + digit;
        }
        --i; // the loop's own step passes the last digit
        out += static_cast<char>(value & 0xFF);
    }
}

} // namespace

bool AppendCopyRow(ClientRows& rows, std::string_view line, std::string& scratch) {
    if (!line.empty() && line.back() == '\n')
        line.remove_suffix(1);
    std::array<std::string_view, ClientRows::Fields> fields;
    std::size_t count = 0;
    for (std::size_t start = 0;;) {
        const std::size_t end = line.find(Delimiter, start);
        if (count == fields.size())
            return false; // more fields than a row has
        fields[count++] = line.substr(start, end == std::string_view::npos ? end : end - start);
        if (end == std::string_view::npos)
            break;
        start = end + 1;
    }
    if (count != fields.size())
        return false;
    // Most lines escape nothing: their fields are taken where they lie.
    if (std::memchr(line.data(), '\\', line.size()) == nullptr) {
        rows.Append(fields);
        return true;
    }
    scratch.clear();
    std::array<std::size_t, ClientRows::Fields + 1> bounds{};
    for (std::size_t f = 0; f < fields.size(); ++f) {
        if (fields[f] != "\\N") // a NULL: an empty text
            Unescape(fields[f], scratch);
        bounds[f + 1] = scratch.size();
    }
    ClientRows::Texts texts;
    for (std::size_t f = 0; f < texts.size(); ++f)
        texts[f] = std::string_view(scratch).substr(bounds[f], bounds[f + 1] - bounds[f]);
    rows.Append(texts);
    return true;
}

} // namespace vx
