#include "core/UserStore.h"

#include "CredentialSeed.h"
#include "core/Files.h"

#include <cstring>
#include <vector>
#include <zlib.h>

namespace vx {

const std::uint32_t CredentialSeed = VX_CREDENTIAL_SEED;

namespace {

constexpr std::size_t NameFieldSize = 16;
constexpr std::size_t NumbersSize = 12;

} // namespace

void UserStore::AddUser(std::string_view name, std::uint32_t nameCrc, std::uint32_t passwordCrc,
                        std::int32_t rights) {
    records_.push_back(
        std::make_unique<UserRecord>(UserRecord{std::string(name), nameCrc, passwordCrc, rights}));
}

void UserStore::RemoveUser(UserRecord*& record) {
    std::erase_if(records_,
                  [&](const std::unique_ptr<UserRecord>& held) { return held.get() == record; });
    record = nullptr;
}

void UserStore::LoadUsers() {
    InputFile file(UsersFileName);
    unsigned char count[4];
    file.ReadExact(count, sizeof count);
    // The count is not trusted for anything but the number of reads: nothing is allocated for
    // it, and a file that ends early stops the load with the read-past-end error.
    for (std::uint32_t i = 0, n = ReadLE32(count); i < n; ++i) {
        char name[NameFieldSize + 1] = {};
        unsigned char numbers[NumbersSize];
        file.ReadExact(name, NameFieldSize);
        // A record the file cuts short is not kept: its zero hashes would let an empty name and
        // password log in.
        file.ReadExact(numbers, sizeof numbers);
        AddUser(std::string_view(name, ::strnlen(name, NameFieldSize)), ReadLE32(numbers),
                ReadLE32(numbers + 4), static_cast<std::int32_t>(ReadLE32(numbers + 8)));
    }
    file.Close();
}

void UserStore::SaveUsers() const {
    // Credential hashes: never readable by others, whatever the file allowed before.
    SaveFileAtomically(UsersFileName, UsersFileBytes(*this), 0600, 0600);
}

std::string UsersFileBytes(const UserStore& users) {
    std::string bytes;
    bytes.reserve(4 + 28 * static_cast<std::size_t>(users.Count()));
    AppendLE32(bytes, users.Count());
    for (const UserRecord& record : users.Records()) {
        std::string name = record.Name.substr(0, NameFieldSize);
        name.resize(NameFieldSize, '\0');
        bytes += name;
        AppendLE32(bytes, record.NameCrc);
        AppendLE32(bytes, record.PasswordCrc);
        AppendLE32(bytes, static_cast<std::uint32_t>(record.Rights));
    }
    return bytes;
}

std::uint32_t Crc32(std::uint32_t seed, const void* data, std::uint32_t length) {
    if (length == 0)
        return 0;
    return static_cast<std::uint32_t>(
        ::crc32(seed, static_cast<const Bytef*>(data), static_cast<uInt>(length)));
}

std::uint32_t CredentialHash(std::string_view text) {
    return Crc32(CredentialSeed, text.data(), static_cast<std::uint32_t>(text.size()));
}

} // namespace vx
