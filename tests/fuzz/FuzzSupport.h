// Shared by the fuzz targets: each writes the input as one of the program's files in a private
// folder and runs the program's own reader on it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <unistd.h>

namespace vx::fuzz {

// A private temporary folder, the current one while the target runs, removed with what is in it
// when the process ends: a run leaves nothing behind in the temporary folder.
class InputFolder {
public:
    InputFolder() {
        const char* tmp = std::getenv("TMPDIR");
        path_ = std::string(tmp && *tmp ? tmp : "/tmp") + "/velkanorimex-fuzz.XXXXXX";
        if (!::mkdtemp(path_.data()) || ::chdir(path_.c_str()) != 0)
            std::abort();
    }
    ~InputFolder() {
        std::error_code ignored;
        std::filesystem::current_path("/", ignored);
        std::filesystem::remove_all(path_, ignored);
    }
    InputFolder(const InputFolder&) = delete;
    InputFolder& operator=(const InputFolder&) = delete;

private:
    std::string path_;
};

// Moves into the private folder once, and writes data as name there.
inline void WriteInput(const char* name, const std::uint8_t* data, std::size_t size) {
    static const InputFolder folder;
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
