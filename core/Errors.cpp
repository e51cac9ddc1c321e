/*
 * An errno value is first sorted into a cause and travels on beside it, while a cause the caller
 * found itself goes straight into the exception. Either way the constructor composes the message
 * once, from the cause's wording and the file name. Sorting ENOENT looks at the disk again, so
 * that answer depends on the folders present at that moment.
 */
#include "core/Errors.h"

#include <cerrno>
#include <cstring>
#include <filesystem>

namespace vx {
namespace {

std::string CauseText(IOCause cause, int systemCode) {
    switch (cause) {
    case IOCause::FileNotFound:
        return "File not found";
    case IOCause::PathNotFound:
        return "Path not found";
    case IOCause::TooManyOpenFiles:
        return "Too many open files";
    case IOCause::AccessDenied:
        return "Access denied";
    case IOCause::InvalidHandle:
        return "Invalid file handle";
    case IOCause::ReadPastEnd:
        return "Read past end of file";
    case IOCause::DiskFull:
        return "Disk full";
    case IOCause::IsFolder:
        return "Is a folder";
    case IOCause::NotRegularFile:
        return "Not a regular file";
    case IOCause::TooLarge:
        return "File too large";
    case IOCause::SystemError:
        break;
    }
    // Reached for SystemError, and for any cause added to the enum without a case above.
    return "System error " + std::to_string(systemCode) + ": " + std::strerror(systemCode);
}

} // namespace

// The base is initialised first, so the message reads fileName before the move empties it.
FileError::FileError(IOCause cause, std::string fileName, int systemCode)
    : std::runtime_error(CauseText(cause, systemCode) + " (" + fileName + ")"), cause_(cause),
      fileName_(std::move(fileName)), systemCode_(systemCode) {}

IOCause CauseFromErrno(int err, const std::string& fileName) {
    switch (err) {
    case ENOENT: {
        // A missing folder on the way is a missing path, not a missing file.
        std::error_code ec;
        // Made absolute because a bare "a.dat" has an empty parent, which would pass for a missing
        // folder. If that fails, the answer falls back to FileNotFound.
        const auto parent = std::filesystem::absolute(fileName, ec).parent_path();
        if (!ec && !std::filesystem::is_directory(parent, ec))
            return IOCause::PathNotFound;
        return IOCause::FileNotFound;
    }
    case ENOTDIR:
    case ENAMETOOLONG:
    case ELOOP:
        return IOCause::PathNotFound;
    case EMFILE:
    case ENFILE:
        return IOCause::TooManyOpenFiles;
    case EACCES:
    case EPERM:
    case EROFS:
    case ETXTBSY:
        return IOCause::AccessDenied;
    case EISDIR:
        return IOCause::IsFolder;
    case ENXIO: // a socket, or a device that is not there
        return IOCause::NotRegularFile;
    case EBADF:
        return IOCause::InvalidHandle;
    case ENOSPC:
    case EFBIG:
    case EDQUOT:
        return IOCause::DiskFull;
    // EIO, for one, ends here and keeps its number for the message.
    default:
        return IOCause::SystemError;
    }
}

// err is a copy, so the folder check in CauseFromErrno may overwrite errno without changing the
// code stored.
void RaiseIOError(int err, const std::string& fileName) {
    throw FileError(CauseFromErrno(err, fileName), fileName, err);
}

void RaiseIOError(IOCause cause, const std::string& fileName) {
    throw FileError(cause, fileName, 0);
}

} // namespace vx
