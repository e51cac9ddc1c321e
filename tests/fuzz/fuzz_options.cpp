// The options file reader: any bytes give two lines without line ends, or the error for lines that
// do not end within the bytes the reader takes; and a port that is a whole number or the
// conversion error quoting it.
#include "core/Errors.h"
#include "core/OptionsFile.h"
#include "core/Utf8.h"
#include "tests/fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    vx::fuzz::WriteInput(vx::OptionsFileName, data, size);
    vx::OptionsFile options;
    try {
        options.Load();
    } catch (const vx::FileError& error) {
        vx::fuzz::Require(error.cause() == vx::IOCause::TooLarge && size > vx::OptionsReadLimit);
        return 0;
    }
    for (const std::string* line : {&options.HostName, &options.HostPort})
        vx::fuzz::Require(line->find_first_of("\r\n") == std::string::npos && line->size() <= size);
    try {
        (void)vx::PortNumber(options.HostPort);
    } catch (const vx::ConvertError& error) {
        // The quote is the line up to its 300th character, and ends where a C string must: at a
        // zero byte of the line.
        const std::string quoted = vx::Abbreviated(options.HostPort);
        vx::fuzz::Require(
            std::string(error.what()).starts_with("\"" + quoted.substr(0, quoted.find('\0'))));
    }
    return 0;
}
