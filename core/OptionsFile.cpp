#include "core/OptionsFile.h"

#include "core/Errors.h"
#include "core/Files.h"
#include "core/Utf8.h"

#include <charconv>
#include <cstdint>
#include <filesystem>

namespace vx {

namespace {

// The line at the start of text, and where the next one begins (text.size() when none).
std::string_view TakeLine(std::string_view text, std::size_t& next) {
    const std::size_t end = text.find_first_of("\r\n");
    if (end == std::string_view::npos) {
        next = text.size();
        return text;
    }
    next = end + 1;
    if (text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n')
        next = end + 2;
    return text.substr(0, end);
}

} // namespace

void SplitOptionLines(std::string_view text, std::string& first, std::string& second) {
    std::size_t next = 0;
    first = TakeLine(text, next);
    text.remove_prefix(next);
    second = TakeLine(text, next);
}

namespace {

// Whether both lines of text end within it: a line end after the first line's.
bool BothLinesEnd(std::string_view text) {
    const std::size_t first = text.find_first_of("\r\n");
    if (first == std::string_view::npos)
        return false;
    std::size_t next = first + 1;
    if (text[first] == '\r' && next < text.size() && text[next] == '\n')
        ++next;
    return text.find_first_of("\r\n", next) != std::string_view::npos;
}

} // namespace

void OptionsFile::Load() {
    InputFile file(OptionsFileName, InputFile::Mode::ReadOnly);
    // The two lines must end within the first few KiB; nothing past that is read. One byte more
    // tells whether the file goes on.
    const std::string text = file.ReadUpTo(OptionsReadLimit + 1);
    if (text.size() > OptionsReadLimit &&
        !BothLinesEnd(std::string_view(text).substr(0, OptionsReadLimit)))
        RaiseIOError(IOCause::TooLarge, OptionsFileName);
    SplitOptionLines(text, HostName, HostPort);
    file.Close();
}

void OptionsFile::Save() const {
    SaveFileAtomically(OptionsFileName, HostName + "\r\n" + HostPort + "\r\n", 0644);
}

std::string OptionsFilePath() {
    std::error_code error;
    const std::filesystem::path path = std::filesystem::absolute(OptionsFileName, error);
    return error ? std::string(OptionsFileName) : path.lexically_normal().string();
}

int PortNumber(const std::string& portLine) {
    std::string_view digits = portLine;
    if (digits.size() > 1 && digits[0] == '+' && digits[1] >= '0' && digits[1] <= '9')
        digits.remove_prefix(1);
    std::int32_t value = 0;
    const char* end = digits.data() + digits.size();
    const auto [stop, error] = std::from_chars(digits.data(), end, value);
    if (digits.empty() || error != std::errc() || stop != end)
        throw ConvertError("\"" + Abbreviated(portLine) + "\" is not a valid integer value");
    return value;
}

} // namespace vx
