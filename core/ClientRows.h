// The client rows as the grid shows them, kept compact: a million clients must stay fast to fill
// and small in memory. A row holds four fields, all UTF-8 texts: name, phone, address and Id. Rows
// count from 0. The grid's columns are the model's business (core/ClientTableModel.h).
#pragma once

#include "core/Mapping.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vx {

// The fields of a row, in the order they are stored and read from the server.
enum class ClientField { Name, Phone, Address, Id };
// Name, phone and address of a client, as the grid shows them (a NULL of the table as an empty
// text).
using ClientFields = std::array<std::string, 3>;

class ClientRows {
public:
    static constexpr int Fields = 4;
    // Name, phone, address and Id of one row, in the order of ClientField.
    using Texts = std::array<std::string_view, Fields>;

    // What a store holds at most: rows as many as Count() can say, text as far as a row's 32-bit
    // offset reaches. Past them Append, AppendEmpty and SetCell throw std::length_error and leave
    // the store as it was.
    struct Limits {
        std::size_t rows = std::numeric_limits<int>::max();
        std::size_t textBytes = std::numeric_limits<std::uint32_t>::max();
    };

    ClientRows() = default;
    // A store that refuses sooner, by the same rules (the tests reach the refusals without
    // gigabytes); limits beyond the real ones are lowered to them.
    explicit ClientRows(Limits limits);
    ~ClientRows();
    ClientRows(ClientRows&& other) noexcept;
    ClientRows& operator=(ClientRows&& other) noexcept;
    ClientRows(const ClientRows&) = delete;
    ClientRows& operator=(const ClientRows&) = delete;

    int Count() const { return static_cast<int>(count_); }

    // The text of a field of a row; empty outside the table.
    std::string_view Cell(ClientField field, int row) const;
    // The number a row's Id writes (core/ClientId.h), kept beside its text from the moment the row
    // is stored: finding the clients a merge names reads it rather than each row's text, which on
    // millions of rows is the difference between a stall and none. NoId for a row without one (a
    // row being added) and outside the table.
    static constexpr std::uint32_t NoId = 0;
    std::uint32_t IdNumber(int row) const {
        return row >= 0 && static_cast<std::size_t>(row) < count_ ? Rows()[row].id : NoId;
    }
    // No row's Id number is above it: a client with a higher Id is not here, and a merge need not
    // look through millions of rows to learn it (a client added elsewhere has the highest Id).
    std::uint32_t IdBound() const { return idBound_; }
    // The number id writes, or NoId when it is not an Id.
    static std::uint32_t IdNumberOf(std::string_view id);
    // The first row whose Id is number; with among (ascending rows), the place in among of the
    // first of those. -1 when there is none.
    int FindId(std::uint32_t number, const std::vector<int>* among = nullptr) const;
    // Sets one field of a row; outside the table nothing is written.
    void SetCell(ClientField field, int row, std::string_view text);

    // Appends a row holding a copy of texts. Text left behind by edits and removals is compacted
    // away before the store refuses for want of room.
    void Append(const Texts& texts);
    // Appends every row of other, its text in one copy.
    void AppendAll(const ClientRows& other);
    void AppendEmpty(int count);
    // Removes count rows from row on; nothing when they are not all in the table.
    void Erase(int row, int count);
    // Removes the rows given (ascending, each once) in one pass; rows outside the table are
    // passed over.
    void EraseRows(const std::vector<int>& rows);
    // The last at.size() rows move to the rows at names (ascending), the others keeping their
    // order around them (core/RowMoves.h).
    void MoveLastTo(const std::vector<int>& at);
    void Clear();

    // The first row from from on, going round past the last to the first, whose text in field
    // begins with prefix (UTF-8), letters compared without their case; -1 when there is none.
    // With among (ascending rows), only those are looked at, and from and the answer are places
    // in among rather than rows.
    int FindStartingWith(ClientField field, std::string_view prefix, int from,
                         const std::vector<int>* among = nullptr) const;

    // Rows lent while more are appended: a read shows its rows as they come without copying them.
    // Holds addresses for as many rows and as much text as the store can take, so that growing
    // never moves what was lent (an empty store only; without the addresses, which the system
    // may refuse, a lent store that grows copies itself instead).
    void ReserveRoom();
    // Room for about rows more rows and textBytes more bytes of their text, made now (without its
    // pages: PrepareRoom puts them in place, on another thread too, while this store waits).
    void MakeRoom(std::size_t rows, std::size_t textBytes);
    // Puts in place the pages of the room this store has (RoomMade, taken before it appends).
    // Safe beside this store's own use on another thread: it changes no byte.
    struct Room {
        std::array<std::pair<char*, std::size_t>, 5> parts{};
    };
    Room RoomMade() const;
    static void PrepareRoom(const Room& room);
    // A store of the rows so far that reads this store's memory rather than a copy. This store
    // goes on appending beyond them, on another thread too, and keeps the memory they read, even
    // once it is cleared or gone, until the last store lent is gone. A store lent is to be read
    // only while this one appends: let it go before this store changes or removes a row. Changing
    // a store lent first makes it a copy of its own.
    ClientRows Lend();
    // This store holds earlier's rows and perhaps more after them: both are, or come from, stores
    // lent by the same store.
    bool Continues(const ClientRows& earlier) const {
        return lent_ && lent_ == earlier.lent_ && count_ >= earlier.count_;
    }

    // Bytes held for text, live and no longer used, for the benchmark and the tests.
    std::size_t TextBytes() const { return liveBytes_ + deadBytes_; }

private:
    // A row's four texts lie one after the other in the store's text, from offset on. A row with
    // a text longer than a length can say takes the long form: length[0] is LongRow, and the four
    // lengths come first at offset, as 32-bit numbers, before the texts.
    struct Row {
        std::uint32_t offset;
        std::array<std::uint16_t, Fields> length;
        std::uint32_t id; // IdNumber
    };
    static_assert(sizeof(Row) == 16, "a million rows take 16 MB");
    static constexpr std::uint16_t LongRow = 0xFFFF;
    using Lengths = std::array<std::uint32_t, Fields>;

    Row* Rows() const { return reinterpret_cast<Row*>(rows_.data()) + first_; }
    Lengths LengthsOf(const Row& row) const;
    const char* TextsOf(const Row& row) const;
    std::size_t RowBytes(const Row& row) const;
    void Reserve(std::size_t count);
    // Room for capacity rows in the row arrays, the first letters' too, counted from the arrays'
    // start (first_ of them lie before the first row).
    void GrowRowRoom(std::size_t capacity);
    // Moves count rows, their first letters with them, within the row arrays (places counted from
    // the arrays' start, as for GrowRowRoom).
    void MoveRows(std::size_t to, std::size_t from, std::size_t count);
    // Memory that stores lent may still read goes to them rather than back to the system.
    struct Lent {
        std::vector<Mapping> retired;
    };
    bool LentOut();
    void Retire(Mapping old);
    void LetGo();
    // A store lent becomes a copy of its own before it changes; the memory it read stays until
    // the change is made (its texts may be the change's).
    [[nodiscard]] std::shared_ptr<Lent> Own();
    void GrowMapping(Mapping& mapping, std::size_t size, std::size_t used);
    // Room for size more bytes of text; returns where it starts.
    std::uint32_t AllocateText(std::size_t size);
    Row Store(const Texts& texts);
    void Forget(std::size_t bytes);
    void CompactIfWasteful();
    void Compact();

    // Each text's first letter, a byte a row for each of name, phone and address (FirstMark):
    // finding a row by the letters typed reads these rather than every row's text.
    static constexpr int Marked = 3;
    std::uint8_t* Marks(int field) const {
        return reinterpret_cast<std::uint8_t*>(marks_[static_cast<std::size_t>(field)].data()) +
               first_;
    }
    using MarksOfRow = std::array<std::uint8_t, Marked>;
    static MarksOfRow MarksOf(const Texts& texts);
    void Mark(std::size_t row, const MarksOfRow& marks);

    Limits limits_;
    Mapping rows_;
    std::array<Mapping, Marked> marks_;
    std::size_t count_ = 0;
    // Where the first row lies in the row arrays: a row removed in the front half moves the rows
    // before it rather than the many after it, and leaves its room before the first row.
    std::size_t first_ = 0;
    Mapping text_;                 // every row's texts, handed out front to back
    std::size_t textEnd_ = 0;      // bytes of text_ handed out
    std::uint32_t idBound_ = NoId; // IdBound: the highest Id number stored, removals aside
    std::size_t liveBytes_ = 0;
    std::size_t deadBytes_ = 0;
    std::shared_ptr<Lent> lent_; // shared by this store and the stores it lent
    bool borrowed_ = false;      // a store lent: its memory is another store's
};

} // namespace vx
