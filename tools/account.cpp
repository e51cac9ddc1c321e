// velkanorimex-account: adds an account to the users file of the current folder, creating the
// file when it is missing. It is how an installation gets its first account.
#include "core/Errors.h"
#include "core/UserStore.h"
#include "core/WorkFolderLock.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <string>
#include <sys/random.h>
#include <termios.h>
#include <unistd.h>

namespace {

const char Usage[] =
    "usage: velkanorimex-account [--rights LIST] [--generate-password] [--folder FOLDER] NAME\n"
    "Adds the account NAME to Data2.dat in the current folder, creating the file when it is\n"
    "missing. The password is read twice from the terminal without echo, or once (one line) from\n"
    "standard input when that is not a terminal.\n"
    "  --rights LIST         comma-separated users,data,db, or none; default: all three\n"
    "  --generate-password   make up a password and print it once\n"
    "  --folder FOLDER       work in FOLDER instead, creating it when it is missing\n"
    "While the program or another tool works in the folder, it waits a few seconds, then fails\n"
    "and writes nothing.\n";

bool ParseRights(const std::string& list, std::int32_t& rights) {
    rights = 0;
    if (list == "none")
        return true;
    std::size_t start = 0;
    while (start <= list.size()) {
        const std::size_t end = std::min(list.find(',', start), list.size());
        const std::string word = list.substr(start, end - start);
        if (word == "users")
            rights |= vx::EditUsers;
        else if (word == "data")
            rights |= vx::EditData;
        else if (word == "db")
            rights |= vx::EditDBAndT;
        else
            return false;
        start = end + 1;
    }
    return true;
}

// One line from the terminal with echo off; false when there is none.
bool ReadHidden(FILE* tty, const char* prompt, std::string& line) {
    std::fputs(prompt, stderr);
    termios saved{};
    const bool terminal = ::tcgetattr(::fileno(tty), &saved) == 0;
    if (terminal) {
        termios quiet = saved;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        ::tcsetattr(::fileno(tty), TCSAFLUSH, &quiet);
    }
    char buffer[1024];
    const bool got = std::fgets(buffer, sizeof buffer, tty) != nullptr;
    if (terminal) {
        ::tcsetattr(::fileno(tty), TCSAFLUSH, &saved);
        std::fputc('\n', stderr);
    }
    line = got ? buffer : "";
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r'))
        line.pop_back();
    return got;
}

std::string GeneratedPassword() {
    static const char alphabet[] = "abcdefghijkmnpqrstuvwxyzABCDEFGHJKLMNPQRSTUVWXYZ23456789";
    std::string password;
    while (password.size() < 16) {
        unsigned char byte = 0;
        if (::getrandom(&byte, 1, 0) != 1)
            continue;
        if (byte < 256 - 256 % (sizeof alphabet - 1)) // no bias towards the first letters
            password.push_back(alphabet[byte % (sizeof alphabet - 1)]);
    }
    return password;
}

bool ReadPassword(std::string& password) {
    if (::isatty(STDIN_FILENO)) {
        std::string again;
        if (!ReadHidden(stdin, "Password: ", password) ||
            !ReadHidden(stdin, "Password again: ", again))
            return false;
        if (password != again) {
            std::fputs("velkanorimex-account: the two passwords differ\n", stderr);
            return false;
        }
        return true;
    }
    if (!std::getline(std::cin, password)) {
        std::fputs("velkanorimex-account: no password on standard input\n", stderr);
        return false;
    }
    if (!password.empty() && password.back() == '\r')
        password.pop_back();
    return true;
}

// The store as the users file has it; a missing file is an empty store, any other failure stops
// the tool so that a damaged file is never replaced.
bool LoadExisting(vx::UserStore& users) {
    try {
        users.LoadUsers();
        return true;
    } catch (const vx::FileError& error) {
        if (error.cause() == vx::IOCause::FileNotFound)
            return true;
        std::fprintf(stderr, "velkanorimex-account: %s\n", error.what());
        return false;
    }
}

// Makes folder the current one, creating it (and its parents) when it is missing.
bool EnterFolder(const std::string& folder) {
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error || ::chdir(folder.c_str()) != 0) {
        std::fprintf(stderr, "velkanorimex-account: %s: %s\n", folder.c_str(),
                     (error ? error.message() : std::string(std::strerror(errno))).c_str());
        return false;
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    std::int32_t rights = vx::AllRights;
    bool generate = false;
    std::string name;
    std::string folder;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--rights" && i + 1 < argc && ParseRights(argv[i + 1], rights)) {
            ++i;
        } else if (arg == "--generate-password") {
            generate = true;
        } else if (arg == "--folder" && i + 1 < argc) {
            folder = argv[++i];
        } else if (arg == "--help" || arg == "-h") {
            std::fputs(Usage, stdout);
            return 0;
        } else if (!arg.starts_with("-") && name.empty()) {
            name = arg;
        } else {
            std::fputs(Usage, stderr);
            return 2;
        }
    }
    if (name.empty()) {
        std::fputs(Usage, stderr);
        return 2;
    }
    if (!folder.empty() && !EnterFolder(folder))
        return 1;
    // The folder is the tool's from before the password is asked until the file is saved: the
    // password is not asked for nothing, and no program loads the file before the account is in.
    const vx::WorkFolderLock lock(".", vx::ToolLockWait);
    if (lock.Busy() || lock.Blocked()) {
        std::fprintf(
            stderr, "velkanorimex-account: %s\n",
            (lock.Busy() ? vx::FolderBusyText(lock.Holder()) : vx::LockFileBlockedText(lock))
                .c_str());
        return 1;
    }
    std::string password;
    if (generate)
        password = GeneratedPassword();
    else if (!ReadPassword(password))
        return 1;
    if (password.empty()) {
        std::fputs("velkanorimex-account: the password is empty\n", stderr);
        return 1;
    }
    vx::UserStore users;
    if (!LoadExisting(users))
        return 1;
    users.AddUser(name, vx::CredentialHash(name), vx::CredentialHash(password), rights);
    try {
        users.SaveUsers();
    } catch (const vx::FileError& error) {
        std::fprintf(stderr, "velkanorimex-account: %s\n", error.what());
        return 1;
    }
    std::printf("added the account \"%s\" to Data2.dat (%u account%s in all)\n", name.c_str(),
                users.Count(), users.Count() == 1 ? "" : "s");
    if (generate) // shown this once; only its hash is kept
        std::printf("its password: %s\n", password.c_str());
    return 0;
}
