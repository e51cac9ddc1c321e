// Shared by the fuzz targets: each writes the input as one of the program's files in a private
// folder and runs the program's own reader on it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace vx::fuzz {

// Moves into a private temporary folder once, and writes data as name there.
inline void WriteInput(const char* name, const std::uint8_t* data, std::size_t size) {
    static const bool inFolder = [] {
        char folder[] = "/tmp/velkanorimex-fuzz.XXXXXX";
        return ::mkdtemp(folder) && ::chdir(folder) == 0;
    }();
    if (!inFolder)
        std::abort();
    std::FILE* file = std::fopen(name, "wb");
    if (!file || (size > 0 && std::fwrite(data, 1, size, file) != size) || std::fclose(file) != 0)
        std::abort();
}

// A broken promise of the reader: a crash the fuzzer reports.
inline void Require(bool condition) {
    if (!condition)
        std::abort();
}

} // namespace vx::fuzz
