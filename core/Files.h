// Checked file operations for the program's three files: every open, read, write and close is
// tested at once, and a failure raises the I/O error naming the cause and the file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <sys/types.h>

namespace vx {

// A file opened for reading, in exact pieces or up to a limit. The binary files are opened for
// reading and writing although only reads follow, so a read-only one fails to open. Only a regular
// file opens: a folder in its place is the error "Is a folder", a pipe, a device or a socket "Not
// a regular file", and neither waits for anything.
class InputFile {
public:
    enum class Mode { ReadWrite, ReadOnly };
    explicit InputFile(std::string name, Mode mode = Mode::ReadWrite);
    ~InputFile(); // closes quietly if Close() was not reached
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;

    // Reads exactly size bytes; fewer left in the file is a read past its end.
    void ReadExact(void* buffer, std::size_t size);
    // Reads what is left of the file, but no more than limit bytes.
    std::string ReadUpTo(std::size_t limit);
    void Close();

private:
    std::string name_;
    int fd_;
};

// Replaces the file name with bytes so that a failure at any point leaves the previous file whole:
// the bytes go to a new file in the same folder, which is flushed to disk and then renamed over
// the file. An existing file keeps its permission bits (those within widestMode) and, where that
// is allowed, its owner; a new one is created with newFileMode, as the umask allows. Through a
// symbolic link the file it leads to is replaced, never the link. A folder, a pipe or a device
// where the file belongs stays there ("Is a folder", "Not a regular file"). A failure raises the
// I/O error for name.
void SaveFileAtomically(const std::string& name, std::string_view bytes, mode_t newFileMode,
                        mode_t widestMode = 07777);

std::uint32_t ReadLE32(const unsigned char* bytes);
void AppendLE32(std::string& bytes, std::uint32_t value);

} // namespace vx
