// One writer per working folder at a time. Two copies of the program on one folder, or the program
// and the account tool, would each save the files as they last read them and lose what the other
// wrote; so whatever writes the folder's files holds its lock while it does: the program for its
// whole life, the tools for their read and write.
#pragma once

#include <chrono>
#include <string>
#include <sys/types.h>

namespace vx {

inline constexpr char LockFileName[] = "Velkanorimex.lock";

// How long the program waits for its folder at start (a tool's write takes a moment), and how
// long a tool waits (for another tool's turn; a program holds the folder until it ends).
inline constexpr std::chrono::milliseconds ProgramLockWait{1000};
inline constexpr std::chrono::milliseconds ToolLockWait{5000};

class WorkFolderLock {
public:
    // Takes the lock of folder, waiting up to wait for another holder to let go. The lock is the
    // system's lock on the file LockFileName there, which dies with its process: the lock of a
    // process that ended without letting go (killed, or ended at once) is simply taken over.
    explicit WorkFolderLock(const std::string& folder = ".",
                            std::chrono::milliseconds wait = std::chrono::milliseconds::zero());
    ~WorkFolderLock(); // lets go, and removes the file
    WorkFolderLock(const WorkFolderLock&) = delete;
    WorkFolderLock& operator=(const WorkFolderLock&) = delete;

    // Another live process holds the lock: this one must write nothing in the folder.
    bool Busy() const { return holder_ != 0; }
    // The process that holds it, when Busy; -1 when its lock file names none yet.
    pid_t Holder() const { return holder_; }
    // Something other than a lock file stands where it belongs: a symbolic link, a folder, a
    // pipe or a device, or a file this user cannot read. Whether another process holds the folder
    // cannot be told, so this one must write nothing there either; nothing there is followed,
    // opened or replaced, since whoever put it there may need it. Blocker says what it is.
    bool Blocked() const { return !blocker_.empty(); }
    const std::string& Blocker() const { return blocker_; } // in Russian: "символическая ссылка"
    const std::string& Path() const { return path_; } // the lock file's, absolute
    // Whether this process holds it. Neither held, busy nor blocked: the folder allows no lock
    // file (it is read-only or full, so no save can succeed there either) or the system refused
    // the lock.
    bool Held() const { return fd_ >= 0; }

    // Ending at once (Cancel in the error box, a failed connection at start) runs no destructor:
    // this lets go of the lock this process holds, and removes its file, as the destructor would.
    // Safe to call on the way out of the process only.
    static void LetGoBeforeEndingNow() noexcept;

private:
    void LetGo() noexcept;

    std::string path_;
    int fd_ = -1;
    pid_t holder_ = 0;
    std::string blocker_;
};

// What the program says when another copy works in its folder (UTF-8).
std::string AnotherCopyMessage(pid_t holder);
// What the tools say then.
std::string FolderBusyText(pid_t holder);
// What the program and the tools say when something else stands where the lock file belongs: what
// and where it is, and what to do (UTF-8, in Russian).
std::string LockFileBlockedText(const WorkFolderLock& lock);

} // namespace vx
