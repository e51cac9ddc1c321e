// The rows of the client table as the grid shows them, kept compact: a million clients must stay
// fast to fill and small in memory. Column 0 is the row number, 1 to 3 name, phone and address,
// 4 the Id, all as UTF-8 text. Model rows are the grid's data rows: grid row r + 1 is model row r,
// the grid's title row is the header.
#pragma once

#include <QAbstractTableModel>
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <exception>
#include <memory>
#include <new>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace vx {

// Room for size bytes, left uninitialised, released with std::free. A large room asks the kernel
// for huge pages: a million rows then take a few hundred page faults instead of a hundred
// thousand, and first touches of fresh memory are what filling a large table mostly costs.
void* AllocateLarge(std::size_t size);

// Allocates through AllocateLarge and leaves default-constructed elements uninitialised, so a
// vector can be sized first and its elements written once, where they are filled.
template <class T> struct LargePageAllocator {
    using value_type = T;
    LargePageAllocator() = default;
    template <class U> LargePageAllocator(const LargePageAllocator<U>&) noexcept {}
    T* allocate(std::size_t n) { return static_cast<T*>(AllocateLarge(n * sizeof(T))); }
    void deallocate(T* p, std::size_t) noexcept { std::free(p); }
    template <class U> void construct(U* p) noexcept { ::new (static_cast<void*>(p)) U; }
    template <class U, class... Args> void construct(U* p, Args&&... args) {
        ::new (static_cast<void*>(p)) U(std::forward<Args>(args)...);
    }
    friend bool operator==(const LargePageAllocator&, const LargePageAllocator&) = default;
};

class ClientTableModel final : public QAbstractTableModel {
    Q_OBJECT
public:
    static constexpr int Columns = 5;     // row number, name, phone, address, Id
    static constexpr int TextColumns = 4; // columns 1 to 4 hold text

    explicit ClientTableModel(QObject* parent = nullptr);
    ~ClientTableModel() override;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    // How a column's title is aligned in the title row.
    void SetTitleAlignment(int column, Qt::Alignment alignment);

    // The text of a cell of columns 1 to 4 (empty for column 0 or outside the table).
    std::string_view Cell(int row, int column) const;
    void SetCell(int row, int column, std::string_view text);

    void AppendEmptyRows(int count);
    void RemoveRows(int row, int count);
    void Clear();

    // Replaces every row at once with rows rows whose column c + 1 holds cell(r, c), c from 0 to
    // fields - 1 (at most four): one reset for the whole table, each cell asked for and copied
    // once. The texts cell returns for a row must stay valid until the next row is asked for. A
    // large table is filled by two threads, each from its half of the rows, so cell must be safe
    // to call from two threads at once for different rows.
    template <class CellFn> void ResetRows(int rows, int fields, CellFn cell);

    // Bytes held for text, live and no longer used, for the benchmark and the tests.
    std::size_t TextBytes() const { return liveBytes_ + deadBytes_; }

    // Tables from this size on are filled by two threads.
    static constexpr int ParallelFillRows = 65536;

private:
    // A row's four texts lie one after the other in a block of text, from data on. Left
    // uninitialised when default-constructed (see LargePageAllocator); Row{} is the empty row.
    struct Row {
        const char* data;
        std::array<std::uint32_t, TextColumns> length;
    };
    using Texts = std::array<std::string_view, TextColumns>;

    struct FreeBlock {
        void operator()(char* block) const noexcept;
    };
    using Block = std::unique_ptr<char, FreeBlock>;
    static constexpr std::size_t FirstBlockSize = 64 * 1024;
    static constexpr std::size_t LargestBlock = 32 * 1024 * 1024; // blocks double up to this
    // A fill of many rows starts its arena with a block for this many bytes a row (clients take
    // about 130), rather than growing it through small blocks on small pages.
    static constexpr std::size_t FewestRowBytes = 32;
    static std::size_t FirstBlockFor(int rows) {
        return std::clamp(static_cast<std::size_t>(rows) * FewestRowBytes, FirstBlockSize,
                          LargestBlock);
    }

    // Blocks of text, handed out front to back. Blocks grow as a table fills, so a small table
    // stays small and a large one takes few blocks.
    struct TextArena {
        std::vector<Block> blocks;
        char* free = nullptr; // room left in the last block
        std::size_t freeSize = 0;
        std::size_t nextBlockSize = FirstBlockSize;

        char* Allocate(std::size_t size);
        // Takes over other's blocks; new room still comes from this arena's last block.
        void Adopt(TextArena&& other);
    };

    // Stores the texts in arena and returns the row that points at them.
    static Row StoreTexts(TextArena& arena, const Texts& texts);
    static std::size_t RowBytes(const Row& row);
    template <class CellFn>
    static std::size_t FillRows(Row* rows, TextArena& arena, int first, int last, int fields,
                                CellFn& cell);
    void ForgetAll();
    void Forget(const Row& row);
    void CompactIfWasteful();

    std::vector<Row, LargePageAllocator<Row>> rows_;
    TextArena text_;
    std::size_t liveBytes_ = 0;
    std::size_t deadBytes_ = 0;
    std::array<Qt::Alignment, Columns> alignment_;
};

template <class CellFn>
std::size_t ClientTableModel::FillRows(Row* rows, TextArena& arena, int first, int last, int fields,
                                       CellFn& cell) {
    arena.nextBlockSize = FirstBlockFor(last - first);
    Texts texts{};
    std::size_t bytes = 0;
    for (int r = first; r < last; ++r) {
        for (int c = 0; c < fields; ++c)
            texts[static_cast<std::size_t>(c)] = cell(r, c);
        const Row row = StoreTexts(arena, texts);
        rows[r] = row;
        bytes += RowBytes(row);
    }
    return bytes;
}

template <class CellFn> void ClientTableModel::ResetRows(int rows, int fields, CellFn cell) {
    fields = std::min(std::max(fields, 0), TextColumns);
    rows = std::max(rows, 0);
    beginResetModel();
    ForgetAll();
    try {
        if (rows_.capacity() / 2 > static_cast<std::size_t>(rows))
            rows_ = {};                               // a much smaller table gives the room back
        rows_.resize(static_cast<std::size_t>(rows)); // uninitialised: each row is written once
        if (rows < ParallelFillRows) {
            liveBytes_ = FillRows(rows_.data(), text_, 0, rows, fields, cell);
        } else {
            // Filling is bound by first touches of fresh memory, which two cores take in half
            // the time. The second half gets its own blocks, joined to the table's afterwards.
            const int half = rows / 2;
            TextArena second;
            std::size_t secondBytes = 0;
            std::exception_ptr secondFailure;
            {
                std::jthread helper([&] {
                    try {
                        secondBytes = FillRows(rows_.data(), second, half, rows, fields, cell);
                    } catch (...) {
                        secondFailure = std::current_exception();
                    }
                });
                liveBytes_ = FillRows(rows_.data(), text_, 0, half, fields, cell);
            }
            if (secondFailure)
                std::rethrow_exception(secondFailure);
            text_.Adopt(std::move(second));
            liveBytes_ += secondBytes;
        }
    } catch (...) {
        ForgetAll(); // out of memory: an empty table rather than rows pointing nowhere
        rows_ = {};
        endResetModel();
        throw;
    }
    text_.nextBlockSize = FirstBlockSize; // later edits need little room at a time
    endResetModel();
}

} // namespace vx
