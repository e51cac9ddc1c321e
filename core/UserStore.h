// Local accounts: the user store and its file "Data2.dat", the credential hash and the rights.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace vx {

inline constexpr char UsersFileName[] = "Data2.dat";

// Rights bits of an account.
inline constexpr std::int32_t EditUsers = 1;  // manage accounts
inline constexpr std::int32_t EditData = 2;   // add, edit and delete clients
inline constexpr std::int32_t EditDBAndT = 4; // create and drop the database and table
inline constexpr std::int32_t AllRights = EditUsers | EditData | EditDBAndT;

struct UserRecord {
    std::string Name; // UTF-8, as typed or as read from the users file
    std::uint32_t NameCrc = 0;
    std::uint32_t PasswordCrc = 0;
    std::int32_t Rights = 0; // held and written back as read, bits above 2 included
    UserRecord* Next = nullptr;
    UserRecord* Prev = nullptr;
};

// The accounts, a doubly linked list in insertion order that owns its records. A record keeps its
// identity while it is in the list: the login state refers to records, not to their contents.
class UserStore {
public:
    UserStore() = default;
    ~UserStore();
    UserStore(const UserStore&) = delete;
    UserStore& operator=(const UserStore&) = delete;

    UserRecord* First = nullptr;
    UserRecord* Last = nullptr;
    std::uint32_t Count = 0;

    // Appends a record; afterwards Last is the new record.
    void AddUser(std::string_view name, std::uint32_t nameCrc, std::uint32_t passwordCrc,
                 std::int32_t rights);
    // Unlinks and frees record, which must be in the list, and sets the caller's link to nullptr.
    void RemoveUser(UserRecord*& record);
    // The record at a 0-based position, for 0 to Count - 1.
    UserRecord* UserAt(std::uint32_t index) const;

    // Appends the records of the users file of the current folder. A failed open or a file that
    // ends early raises the I/O error; the complete records read before it stay.
    void LoadUsers();
    // Replaces the users file with the list; a failure raises the I/O error and leaves the
    // previous file whole. The file is readable and writable by its owner only.
    void SaveUsers() const;

    // Frees every record (the program itself never empties the store).
    void Clear();
};

// The users file's bytes for the list: a little-endian count, then 28 bytes a record (16 name
// bytes, zero-padded or cut at 16 without a terminator, then NameCrc, PasswordCrc and Rights).
std::string UsersFileBytes(const UserStore& users);

// CRC-32 of ISO-HDLC with seed as the previous value; no bytes hash to 0, whatever the seed.
std::uint32_t Crc32(std::uint32_t seed, const void* data, std::uint32_t length);

// The seed of every credential hash, a build setting compiled into the program. Users files verify
// only under the seed that wrote them.
extern const std::uint32_t CredentialSeed;

// The hash of a user name or password: Crc32 over its UTF-8 bytes with the build's seed.
std::uint32_t CredentialHash(std::string_view text);

} // namespace vx
