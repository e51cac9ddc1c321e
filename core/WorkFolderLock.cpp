#include "core/WorkFolderLock.h"

#include "core/Utf8.h"

#include <cerrno>
#include <charconv>
#include <fcntl.h>
#include <filesystem>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace vx {
namespace {

// The lock file, made when it is missing. A folder that refuses new files may still hold one that
// another account made: locking needs only reading. A symbolic link is never followed (to make or
// truncate another file), and a pipe or a device that came since it was looked at is not waited on.
int OpenLockFile(const std::string& path) {
    constexpr int how = O_NOFOLLOW | O_NOCTTY | O_NONBLOCK | O_CLOEXEC;
    const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | how, 0644);
    if (fd >= 0 || (errno != EACCES && errno != EROFS))
        return fd;
    return ::open(path.c_str(), O_RDONLY | how);
}

// What stands at path in place of a lock file, in words; empty when nothing does or a regular file.
std::string OddKind(mode_t mode) {
    if (S_ISLNK(mode))
        return "символическая ссылка";
    if (S_ISDIR(mode))
        return "папка";
    if (!S_ISREG(mode))
        return "не обычный файл (канал, сокет или устройство)";
    return {};
}

std::string WhatStandsAt(const std::string& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) == 0 ? OddKind(info.st_mode) : std::string();
}

// The lock that ending at once lets go of: the one the process took last.
WorkFolderLock* heldLock = nullptr;

// Whether fd is still the file at path: a holder that lets go removes the file, and whoever was
// waiting on it then holds the lock of a file no longer there.
bool StillThere(int fd, const std::string& path) {
    struct stat opened {};
    struct stat named {};
    return ::fstat(fd, &opened) == 0 && ::lstat(path.c_str(), &named) == 0 &&
           opened.st_dev == named.st_dev && opened.st_ino == named.st_ino;
}

void WriteHolder(int fd) {
    const std::string pid = std::to_string(::getpid()) + "\n";
    if (::ftruncate(fd, 0) == 0) {
        const ssize_t written = ::pwrite(fd, pid.data(), pid.size(), 0);
        static_cast<void>(written); // the process id is for people; the lock holds without it
    }
}

// The holder named in the lock file; -1 before it has written its process id.
pid_t ReadHolder(int fd) {
    char text[32];
    const ssize_t got = ::pread(fd, text, sizeof text, 0);
    pid_t pid = -1;
    if (got > 0) {
        const auto [end, error] = std::from_chars(text, text + got, pid);
        if (error != std::errc() || pid <= 0 || end == text + got || *end != '\n')
            pid = -1;
    }
    return pid;
}

} // namespace

WorkFolderLock::WorkFolderLock(const std::string& folder, std::chrono::milliseconds wait) {
    std::error_code error;
    path_ = (std::filesystem::absolute(folder, error) / LockFileName).lexically_normal().string();
    const auto deadline = std::chrono::steady_clock::now() + wait;
    for (;;) {
        blocker_ = WhatStandsAt(path_); // never opened: a device may act on an open
        if (Blocked())
            return;
        const int fd = OpenLockFile(path_);
        if (fd < 0) {
            const int err = errno;
            blocker_ = WhatStandsAt(path_); // came since it was looked at
            struct stat info {};
            if (!Blocked() && (err == EACCES || err == EPERM) && ::lstat(path_.c_str(), &info) == 0)
                blocker_ = "файл, который эта учётная запись не может прочитать";
            return; // otherwise the folder can hold no lock file
        }
        struct stat opened {};
        if (::fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode)) {
            blocker_ = OddKind(opened.st_mode);
            ::close(fd);
            if (Blocked())
                return;
            continue;
        }
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
            if (StillThere(fd, path_)) {
                fd_ = fd;
                holder_ = 0;
                WriteHolder(fd);
                heldLock = this;
                return;
            }
            ::close(fd);
            continue;
        }
        const int err = errno;
        holder_ = err == EWOULDBLOCK ? ReadHolder(fd) : 0;
        ::close(fd);
        if (err != EWOULDBLOCK || std::chrono::steady_clock::now() >= deadline)
            return;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
}

WorkFolderLock::~WorkFolderLock() {
    LetGo();
}

void WorkFolderLock::LetGo() noexcept {
    if (fd_ < 0)
        return;
    if (heldLock == this)
        heldLock = nullptr;
    // Removed while still locked, so that nobody takes the lock of a file on its way out; and
    // only while it is still the file this process locked.
    if (StillThere(fd_, path_))
        ::unlink(path_.c_str());
    ::close(fd_);
    fd_ = -1;
}

void WorkFolderLock::LetGoBeforeEndingNow() noexcept {
    if (heldLock)
        heldLock->LetGo();
}

std::string AnotherCopyMessage(pid_t holder) {
    const std::string process = holder > 0 ? " (процесс " + std::to_string(holder) + ")" : "";
    return "Другая копия Velkanorimex" + process +
           " уже работает в этой папке. Чтобы не потерять её изменения, эта копия закрывается, "
           "ничего не записав.";
}

std::string FolderBusyText(pid_t holder) {
    const std::string process = holder > 0 ? " (process " + std::to_string(holder) + ")" : "";
    return "another copy of Velkanorimex" + process +
           " works in this folder; nothing was written. Try again once it has ended.";
}

std::string LockFileBlockedText(const WorkFolderLock& lock) {
    // The folder's path is cut where it is quoted, keeping its start and its end (the file's
    // name): a box never cuts the sentence around it.
    const std::string path = AbbreviatedInMiddle(lock.Path(), MostQuotedCharacters);
    return "Вместо файла блокировки «" + path + "» стоит " + lock.Blocker() +
           ". Без блокировки две копии Velkanorimex в одной папке потеряли бы изменения друг "
           "друга, поэтому ничего не записано. Если в этой папке сейчас никто не работает, "
           "удалите или переименуйте «" +
           path + "» и запустите снова.";
}

} // namespace vx
