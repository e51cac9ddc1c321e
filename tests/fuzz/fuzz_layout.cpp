// The layout file reader: any bytes give up to ten values and then, for a file shorter than 40
// bytes, the read-past-end error; nothing else.
#include "core/Errors.h"
#include "core/LayoutFile.h"
#include "tests/fuzz/FuzzSupport.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    vx::fuzz::WriteInput(vx::LayoutFileName, data, size);
    std::size_t values = 0;
    try {
        vx::LayoutFile file;
        for (; values < vx::LayoutValues; ++values)
            (void)file.Next();
        file.Close();
    } catch (const vx::FileError& error) {
        vx::fuzz::Require(error.cause() == vx::IOCause::ReadPastEnd);
    }
    vx::fuzz::Require(values == std::min<std::size_t>(size / 4, vx::LayoutValues));
    return 0;
}
