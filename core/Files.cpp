#include "core/Files.h"

#include "core/Errors.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace vx {

namespace {

// Only a regular file is one of the program's files: a folder, a pipe, a device or a socket in
// its place is refused before anything is read from it or written over it.
void RequireRegularFile(const struct stat& info, const std::string& name) {
    if (S_ISDIR(info.st_mode))
        RaiseIOError(IOCause::IsFolder, name);
    if (!S_ISREG(info.st_mode))
        RaiseIOError(IOCause::NotRegularFile, name);
}

} // namespace

InputFile::InputFile(std::string name, Mode mode) : name_(std::move(name)) {
    // Opened without waiting, so that a pipe in the file's place cannot hold the open; reads wait
    // again once the file is known to be regular.
    const int access = mode == Mode::ReadWrite ? O_RDWR : O_RDONLY;
    fd_ = ::open(name_.c_str(), access | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd_ < 0)
        RaiseIOError(errno, name_);
    try {
        struct stat info {};
        if (::fstat(fd_, &info) != 0)
            RaiseIOError(errno, name_);
        RequireRegularFile(info, name_);
        if (::fcntl(fd_, F_SETFL, access) != 0)
            RaiseIOError(errno, name_);
    } catch (...) {
        ::close(fd_);
        fd_ = -1;
        throw;
    }
}

InputFile::~InputFile() {
    if (fd_ >= 0)
        ::close(fd_);
}

void InputFile::ReadExact(void* buffer, std::size_t size) {
    auto* out = static_cast<char*>(buffer);
    while (size > 0) {
        const ssize_t got = ::read(fd_, out, size);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            RaiseIOError(errno, name_);
        if (got == 0)
            RaiseIOError(IOCause::ReadPastEnd, name_);
        out += got;
        size -= static_cast<std::size_t>(got);
    }
}

std::string InputFile::ReadUpTo(std::size_t limit) {
    std::string bytes;
    char chunk[4096];
    while (bytes.size() < limit) {
        const ssize_t got = ::read(fd_, chunk, std::min(sizeof chunk, limit - bytes.size()));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            RaiseIOError(errno, name_);
        if (got == 0)
            break;
        bytes.append(chunk, static_cast<std::size_t>(got));
    }
    return bytes;
}

void InputFile::Close() {
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0)
        RaiseIOError(errno, name_);
}

namespace {

mode_t CurrentUmask() {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return mask;
}

void WriteAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t put = ::write(fd, bytes.data(), bytes.size());
        if (put < 0 && errno == EINTR)
            continue;
        if (put < 0)
            throw errno;
        if (put == 0)
            throw ENOSPC; // a write that stores nothing: the disk is full
        bytes.remove_prefix(static_cast<std::size_t>(put));
    }
}

} // namespace

namespace {

// The file that a save of name replaces: name itself, or the file its symbolic links lead to
// (which need not exist yet). A loop of links is a path that cannot be found.
std::string LinkTarget(const std::string& name) {
    std::filesystem::path path(name);
    for (int links = 0; links < 40; ++links) {
        struct stat info {};
        if (::lstat(path.c_str(), &info) != 0 || !S_ISLNK(info.st_mode))
            return path.string();
        std::error_code error;
        const std::filesystem::path next = std::filesystem::read_symlink(path, error);
        if (error)
            RaiseIOError(error.value(), name);
        path = next.is_absolute() ? next : path.parent_path() / next;
    }
    RaiseIOError(ELOOP, name);
}

} // namespace

void SaveFileAtomically(const std::string& name, std::string_view bytes, mode_t newFileMode,
                        mode_t widestMode) {
    // Through a symbolic link the file it leads to is replaced, never the link.
    const std::string target = LinkTarget(name);
    struct stat existing {};
    const bool exists = ::stat(target.c_str(), &existing) == 0;
    if (exists)
        RequireRegularFile(existing, name);
    // A file that may not be written stays as it is, as rewriting it in place would.
    if (::access(target.c_str(), W_OK) != 0 && errno != ENOENT)
        RaiseIOError(errno, name);
    // An existing file keeps its permission bits, within widestMode; a new one is created with
    // newFileMode, as the umask allows.
    const mode_t mode =
        exists ? existing.st_mode & 07777 & widestMode : newFileMode & ~CurrentUmask();
    const std::filesystem::path path(target);
    const std::filesystem::path folder =
        path.has_parent_path() ? path.parent_path() : std::filesystem::path(".");
    std::string tempName = "."; // a hidden sibling, renamed over the file once complete
    tempName += path.filename().string();
    tempName += ".XXXXXX";
    std::string temp = (folder / tempName).string();
    const int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0)
        RaiseIOError(errno, name);
    try {
        if (::fchmod(fd, mode) != 0)
            throw errno;
        // The file's owner stays where that is allowed (a save by root of a user's file); where it
        // is not, the file belongs to whoever saved it, as a new file would.
        if (exists && (existing.st_uid != ::geteuid() || existing.st_gid != ::getegid())) {
            const int kept = ::fchown(fd, existing.st_uid, existing.st_gid);
            static_cast<void>(kept);
        }
        WriteAll(fd, bytes);
        if (::fsync(fd) != 0)
            throw errno;
    } catch (int err) {
        ::close(fd);
        ::unlink(temp.c_str());
        RaiseIOError(err, name);
    }
    if (::close(fd) != 0) {
        const int err = errno;
        ::unlink(temp.c_str());
        RaiseIOError(err, name);
    }
    if (::rename(temp.c_str(), target.c_str()) != 0) {
        const int err = errno;
        ::unlink(temp.c_str());
        RaiseIOError(err, name);
    }
    // The rename itself reaches the disk with the folder.
    const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
}

std::uint32_t ReadLE32(const unsigned char* bytes) {
    return static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8 |
           static_cast<std::uint32_t>(bytes[2]) << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
}

void AppendLE32(std::string& bytes, std::uint32_t value) {
    for (int shift = 0; shift < 32; shift += 8)
        bytes.push_back(static_cast<char>((value >> shift) & 0xFF));
}

} // namespace vx
