// velkanorimex-setup: prepares a working folder for the program, creating only what is missing; or
// prints the SQL that makes the server announce every change of the client table.
#include "core/ChangeTrigger.h"
#include "core/Errors.h"
#include "core/Files.h"
#include "core/LayoutFile.h"
#include "core/OptionsFile.h"
#include "core/WorkFolderLock.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const char Usage[] =
    "usage: velkanorimex-setup [--force] [--host HOST] [--port PORT] [FOLDER]\n"
    "       velkanorimex-setup --trigger-sql\n"
    "Creates in FOLDER (default: the current folder) what the program needs and is missing:\n"
    "  Options.ini  the server's host (a name, an address or a socket folder) and port\n"
    "  Data.dat     the designed window layout, with the database marked as not created\n"
    "Files that exist are left as they are; with --force the host and port are written into\n"
    "Options.ini all the same (Data.dat stays as it is). To write a file it waits a few\n"
    "seconds for the program or a tool working in FOLDER, then fails and writes nothing.\n"
    "--trigger-sql prints the SQL that installs on tb_clients the trigger announcing every\n"
    "change to the program's copies, whoever makes it, and does nothing else; e.g.\n"
    "  velkanorimex-setup --trigger-sql | psql -v ON_ERROR_STOP=1 -d db_company_management\n";

enum class Outcome { Created, Replaced, Kept, Failed };

// Creates path with bytes, never replacing an existing file; the file is complete on disk
// before it counts as created.
Outcome CreateOnce(const std::string& path, std::string_view bytes) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
    if (fd < 0) {
        if (errno == EEXIST)
            return Outcome::Kept;
        std::fprintf(stderr, "velkanorimex-setup: %s: %s\n", path.c_str(), std::strerror(errno));
        return Outcome::Failed;
    }
    bool ok = ::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
    ok = ::fsync(fd) == 0 && ok;
    ok = ::close(fd) == 0 && ok;
    if (!ok) {
        std::fprintf(stderr, "velkanorimex-setup: %s: %s\n", path.c_str(), std::strerror(errno));
        ::unlink(path.c_str());
        return Outcome::Failed;
    }
    return Outcome::Created;
}

// Nothing at path, not even a dangling link: CreateOnce would make the file.
bool Missing(const std::string& path) {
    struct stat info {};
    return ::lstat(path.c_str(), &info) != 0 && errno == ENOENT;
}

// Writes path with bytes whether or not it exists, so that a failure leaves the previous file
// whole.
Outcome Replace(const std::string& path, std::string_view bytes) {
    const bool existed = !Missing(path);
    try {
        vx::SaveFileAtomically(path, bytes, 0644);
    } catch (const vx::FileError& error) {
        std::fprintf(stderr, "velkanorimex-setup: %s\n", error.what());
        return Outcome::Failed;
    }
    return existed ? Outcome::Replaced : Outcome::Created;
}

bool Report(Outcome outcome, const char* name, const std::string& what) {
    if (outcome == Outcome::Created)
        std::printf("created %s: %s\n", name, what.c_str());
    else if (outcome == Outcome::Replaced)
        std::printf("wrote %s: %s\n", name, what.c_str());
    else if (outcome == Outcome::Kept)
        std::printf("kept %s as it is\n", name);
    return outcome != Outcome::Failed;
}

} // namespace

int main(int argc, char** argv) {
    std::string host, port = "5432", folder = ".";
    bool force = false;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--force") {
            force = true;
        } else if ((arg == "--host" || arg == "--port") && i + 1 < argc) {
            (arg == "--host" ? host : port) = argv[++i];
        } else if (arg == "--trigger-sql") {
            // For a table made elsewhere: the program's copies hear psql's and scripts' changes
            // too once it is installed.
            const bool written =
                std::fputs(vx::InstallChangeTrigger, stdout) >= 0 && std::fflush(stdout) == 0;
            return written ? 0 : 1;
        } else if (arg == "--help" || arg == "-h") {
            std::fputs(Usage, stdout);
            return 0;
        } else if (!arg.starts_with("-")) {
            folder = arg;
        } else {
            std::fputs(Usage, stderr);
            return 2;
        }
    }
    if (host.find_first_of("\r\n") != std::string::npos ||
        port.find_first_of("\r\n") != std::string::npos) {
        std::fputs("velkanorimex-setup: a host or port cannot hold a line end\n", stderr);
        return 2;
    }
    const std::string optionsPath = folder + "/" + vx::OptionsFileName;
    const std::string layoutPath = folder + "/" + vx::LayoutFileName;
    // Run before every start of the program: a folder with both files is left alone, without
    // the lock, even while the program works in it. A forced write is one writer's, as any.
    std::optional<vx::WorkFolderLock> lock;
    if (force || Missing(optionsPath) || Missing(layoutPath)) {
        lock.emplace(folder, vx::ToolLockWait);
        if (lock->Busy() || lock->Blocked()) {
            std::fprintf(
                stderr, "velkanorimex-setup: %s\n",
                (lock->Busy() ? vx::FolderBusyText(lock->Holder()) : vx::LockFileBlockedText(*lock))
                    .c_str());
            return 1;
        }
    }
    const std::string options = host + "\r\n" + port + "\r\n";
    bool ok = Report(force ? Replace(optionsPath, options) : CreateOnce(optionsPath, options),
                     vx::OptionsFileName, "host \"" + host + "\", port " + port);
    ok = Report(CreateOnce(layoutPath, vx::LayoutFile::Bytes(vx::DesignedLayout)),
                vx::LayoutFileName, "designed layout, database not created") &&
         ok;
    return ok ? 0 : 1;
}
