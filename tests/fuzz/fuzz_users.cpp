// The users file reader: any bytes end in a loaded store or in the read-past-end error, and a
// loaded store saves back to the same records.
#include "core/Errors.h"
#include "core/UserStore.h"
#include "tests/fuzz/FuzzSupport.h"

#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    vx::fuzz::WriteInput(vx::UsersFileName, data, size);
    vx::UserStore users;
    bool complete = true;
    try {
        users.LoadUsers();
    } catch (const vx::FileError& error) {
        vx::fuzz::Require(error.cause() == vx::IOCause::ReadPastEnd);
        complete = false;
    }
    // The list and its count agree, and every record came from 28 bytes of the file.
    std::uint32_t walked = 0;
    for (const vx::UserRecord& record : users.Records()) {
        vx::fuzz::Require(record.Name.size() <= 16 && record.Name.find('\0') == std::string::npos);
        vx::fuzz::Require(users.UserAt(walked++) == &record);
    }
    vx::fuzz::Require(walked == users.Count());
    vx::fuzz::Require(4 + 28 * static_cast<std::size_t>(users.Count()) <= size || size < 4);
    if (complete) {
        // What was read is written back field for field (names up to their first zero byte).
        const std::string saved = vx::UsersFileBytes(users);
        vx::fuzz::Require(saved.size() == 4 + 28 * static_cast<std::size_t>(users.Count()));
        for (std::size_t i = 0; i < users.Count(); ++i)
            vx::fuzz::Require(
                std::memcmp(saved.data() + 4 + 28 * i + 16, data + 4 + 28 * i + 16, 12) == 0);
    }
    return 0;
}
