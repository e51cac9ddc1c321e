// Local accounts: the user store and its file "Data2.dat", the credential hash and the rights.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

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
};

// The accounts in insertion order, owned by the store. A record keeps its identity (its address)
// while it is in the store, whatever is added or removed around it: the login state refers to
// records, not to their contents.
class UserStore {
public:
    UserStore() = default;
    UserStore(const UserStore&) = delete;
    UserStore& operator=(const UserStore&) = delete;

    std::uint32_t Count() const { return static_cast<std::uint32_t>(records_.size()); }
    // The record at a 0-based position; nullptr past the last.
    UserRecord* UserAt(std::uint32_t index) const {
        return index < records_.size() ? records_[index].get() : nullptr;
    }
    // The record added last; nullptr when there is none.
    UserRecord* Last() const { return records_.empty() ? nullptr : records_.back().get(); }
    // Every record in order, for a range-for. A plain iterator rather than a ranges view:
    // clang 14, which builds the fuzz targets, rejects libstdc++ 12's views.
    class RecordRange {
    public:
        using Slot = std::vector<std::unique_ptr<UserRecord>>::const_iterator;
        class Iterator {
        public:
            explicit Iterator(Slot slot) : slot_(slot) {}
            UserRecord& operator*() const { return **slot_; }
            Iterator& operator++() {
                ++slot_;
                return *this;
            }
            bool operator==(const Iterator&) const = default;

        private:
            Slot slot_;
        };
        RecordRange(Slot first, Slot last) : first_(first), last_(last) {}
        Iterator begin() const { return Iterator(first_); }
        Iterator end() const { return Iterator(last_); }

    private:
        Slot first_;
        Slot last_;
    };
    RecordRange Records() const { return {records_.begin(), records_.end()}; }

    // Appends a record; afterwards Last() is the new record.
    void AddUser(std::string_view name, std::uint32_t nameCrc, std::uint32_t passwordCrc,
                 std::int32_t rights);
    // Removes and frees record, which must be in the store, and sets the caller's pointer to
    // nullptr.
    void RemoveUser(UserRecord*& record);

    // Appends the records of the users file of the current folder. A failed open or a file that
    // ends early raises the I/O error; the complete records read before it stay.
    void LoadUsers();
    // Replaces the users file with the list; a failure raises the I/O error and leaves the
    // previous file whole. The file is readable and writable by its owner only.
    void SaveUsers() const;

    // Frees every record (the program itself never empties the store).
    void Clear() { records_.clear(); }

private:
    // Each record apart, so that its address outlives the growth of the vector.
    std::vector<std::unique_ptr<UserRecord>> records_;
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
