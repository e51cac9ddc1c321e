// Errors that leave the data layer and the file code. They are raised, never shown where they
// arise: the application's error handler turns them into the error box at the handler boundary.
#pragma once

#include <stdexcept>
#include <string>

namespace vx {

// What went wrong with a file operation. The text of the error names the cause and the file.
enum class IOCause {
    FileNotFound,
    PathNotFound,
    TooManyOpenFiles,
    AccessDenied,
    InvalidHandle,
    ReadPastEnd,
    DiskFull,
    IsFolder,       // a folder stands where the file should be
    NotRegularFile, // a pipe, a device or a socket stands there: nothing to read or replace
    TooLarge,       // more than the file can sensibly hold
    SystemError,    // any other failure; the error keeps the system's code
};

class FileError : public std::runtime_error {
public:
    FileError(IOCause cause, std::string fileName, int systemCode = 0);

    IOCause cause() const { return cause_; }
    const std::string& fileName() const { return fileName_; }
    int systemCode() const { return systemCode_; }

private:
    IOCause cause_;
    std::string fileName_;
    int systemCode_;
};

// A text that should have been a whole number (the port line of the options file).
class ConvertError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Maps an errno value from a failed open, read, write or close of fileName to its cause.
IOCause CauseFromErrno(int err, const std::string& fileName);

// Raises the I/O error for a failed system call on fileName, errno taken as it stands.
[[noreturn]] void RaiseIOError(int err, const std::string& fileName);
[[noreturn]] void RaiseIOError(IOCause cause, const std::string& fileName);

// Thrown by a replaced interaction (tests) when the program is told to end at once. It does not
// derive from std::exception, so no ordinary error handler can swallow it by accident.
struct Halt {
    int exitCode = 0;
};

} // namespace vx
