// The client rows as the grid shows them, kept compact: a million clients must stay fast to fill
// and small in memory. A row holds four texts, all UTF-8: name, phone, address and Id. Rows count
// from 0; columns are numbered as the grid numbers them, 1 to 4, column 0 (the row number) holding
// no text of its own.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace vx {

// The grid's columns that hold text.
enum ClientColumn : int { NameColumn = 1, PhoneColumn = 2, AddressColumn = 3, IdColumn = 4 };

class ClientRows {
public:
    static constexpr int TextColumns = 4;
    // Name, phone, address and Id of one row.
    using Texts = std::array<std::string_view, TextColumns>;

    ClientRows() = default;
    ~ClientRows();
    ClientRows(ClientRows&& other) noexcept;
    ClientRows& operator=(ClientRows&& other) noexcept;
    ClientRows(const ClientRows&) = delete;
    ClientRows& operator=(const ClientRows&) = delete;

    int Count() const { return static_cast<int>(count_); }

    // The text of a cell; empty for column 0 and outside the table.
    std::string_view Cell(int column, int row) const;
    // Sets one cell; outside the table nothing is written.
    void SetCell(int column, int row, std::string_view text);

    // Appends a row holding a copy of texts.
    void Append(const Texts& texts);
    void AppendEmpty(int count);
    // Removes count rows from row on; nothing when they are not all in the table.
    void Erase(int row, int count);
    void Clear();

    // Bytes held for text, live and no longer used, for the benchmark and the tests.
    std::size_t TextBytes() const { return liveBytes_ + deadBytes_; }

private:
    // A row's four texts lie one after the other in a block of text, from data on.
    struct Row {
        const char* data;
        std::array<std::uint32_t, TextColumns> length;
    };

    // Memory of the store's own, mapped from the system and given back the moment it is released:
    // a table read anew must not leave the old one's pages behind in the heap.
    class Mapping {
    public:
        Mapping() = default;
        explicit Mapping(std::size_t size);
        ~Mapping();
        Mapping(Mapping&& other) noexcept;
        Mapping& operator=(Mapping&& other) noexcept;
        char* data() const { return data_; }
        std::size_t size() const { return size_; }
        // Grows to size, keeping the bytes; the pages move rather than being copied.
        void Grow(std::size_t size);

    private:
        char* data_ = nullptr;
        std::size_t size_ = 0;
    };

    // Blocks of text, handed out front to back. Blocks double as a table fills, so a small table
    // stays small and a large one takes few blocks.
    struct TextArena {
        std::vector<Mapping> blocks;
        char* free = nullptr; // room left in the last block
        std::size_t freeSize = 0;
        std::size_t nextBlockSize = 0;

        char* Allocate(std::size_t size);
    };

    Row* Rows() const { return reinterpret_cast<Row*>(rows_.data()); }
    void Reserve(std::size_t count);
    Row Store(const Texts& texts);
    static std::size_t RowBytes(const Row& row);
    void Forget(const Row& row);
    void CompactIfWasteful();

    Mapping rows_;
    std::size_t count_ = 0;
    TextArena text_;
    std::size_t liveBytes_ = 0;
    std::size_t deadBytes_ = 0;
};

} // namespace vx
