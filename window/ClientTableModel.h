// The rows of the client table as the grid shows them, kept compact: a million clients must stay
// fast to fill and small in memory. Column 0 is the row number, 1 to 3 name, phone and address,
// 4 the Id, all as UTF-8 text. Model rows are the grid's data rows: grid row r + 1 is model row r,
// the grid's title row is the header.
#pragma once

#include <QAbstractTableModel>
#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

namespace vx {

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
    // fields - 1 (at most four): one reset for the whole table, the text copied once. cell
    // returns a std::string_view valid until the call returns.
    template <class CellFn> void ResetRows(int rows, int fields, CellFn cell);

    // Bytes held for text, live and no longer used, for the benchmark and the tests.
    std::size_t TextBytes() const { return liveBytes_ + deadBytes_; }

private:
    // A row's four texts lie one after the other in a block of text, from data on.
    struct Row {
        const char* data = nullptr;
        std::array<std::uint32_t, TextColumns> length{};
    };

    char* Allocate(std::size_t size);
    void StoreRow(Row& row, const std::array<std::string_view, TextColumns>& texts);
    void Forget(const Row& row);
    void CompactIfWasteful();
    std::size_t RowBytes(const Row& row) const;

    struct FreeBlock {
        void operator()(char* block) const noexcept;
    };
    using Block = std::unique_ptr<char, FreeBlock>;
    // Room for size bytes, left uninitialised; a large block asks the kernel for huge pages, so
    // filling a million rows does not fault in page after page.
    static Block NewBlock(std::size_t size);

    std::vector<Row> rows_;
    std::vector<Block> blocks_;
    char* free_ = nullptr; // room left in the last block
    std::size_t freeSize_ = 0;
    std::size_t liveBytes_ = 0;
    std::size_t deadBytes_ = 0;
    std::array<Qt::Alignment, Columns> alignment_;
};

template <class CellFn> void ClientTableModel::ResetRows(int rows, int fields, CellFn cell) {
    fields = std::min(std::max(fields, 0), TextColumns);
    rows = std::max(rows, 0);
    beginResetModel();
    rows_.clear();
    blocks_.clear();
    free_ = nullptr;
    freeSize_ = 0;
    liveBytes_ = deadBytes_ = 0;
    // First the lengths, so the text takes one block of exactly its size.
    std::size_t total = 0;
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < fields; ++c)
            total += cell(r, c).size();
    rows_.resize(static_cast<std::size_t>(rows));
    char* out = total ? Allocate(total) : nullptr;
    for (int r = 0; r < rows; ++r) {
        Row& row = rows_[static_cast<std::size_t>(r)];
        row.data = out;
        for (int c = 0; c < fields; ++c) {
            const std::string_view text = cell(r, c);
            std::copy(text.begin(), text.end(), out);
            out += text.size();
            row.length[static_cast<std::size_t>(c)] = static_cast<std::uint32_t>(text.size());
        }
    }
    liveBytes_ = total;
    endResetModel();
}

} // namespace vx
