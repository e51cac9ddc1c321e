/*
 * Keeps the client rows as small records pointing into shared blocks of UTF-8 text and serves them
 * to Qt as a flat table. Stored text is not changed in place: an edit stores the whole row anew,
 * and a removal drops the record and leaves its bytes behind. liveBytes_ and deadBytes_ count the
 * text still in use and the text left over; edits and removals must keep them exact, because
 * compaction sizes its new block by liveBytes_.
 */
#include "window/ClientTableModel.h"

#include <QString>
#include <algorithm>
#include <cstdlib>
#include <new>
#include <numeric>
#include <sys/mman.h>

namespace vx {
namespace {

constexpr std::size_t HugePage = 2 * 1024 * 1024;

const char* const Titles[ClientTableModel::Columns] = {"№", "ФИО", "Телефон", "Адрес", ""};

} // namespace

// From 8 MiB up the room is aligned to 2 MiB and its size rounded up to a multiple of that, as
// aligned_alloc wants: 9 MiB becomes 10 MiB. Smaller sizes go to malloc, with at least one byte
// because malloc(0) may return null, which would look like a failure here.
void* AllocateLarge(std::size_t size) {
    const bool large = size >= 4 * HugePage;
    const std::size_t rounded = large ? (size + HugePage - 1) / HugePage * HugePage : size;
    void* room =
        large ? std::aligned_alloc(HugePage, rounded) : std::malloc(std::max(size, std::size_t{1}));
    if (!room)
        throw std::bad_alloc();
    if (large)
        ::madvise(room, rounded, MADV_HUGEPAGE); // a hint; without it the pages come one by one
    return room;
}

ClientTableModel::ClientTableModel(QObject* parent) : QAbstractTableModel(parent) {
    alignment_.fill(Qt::AlignLeft | Qt::AlignVCenter);
}

ClientTableModel::~ClientTableModel() = default;

int ClientTableModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int ClientTableModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : Columns;
}

QVariant ClientTableModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid())
        return {};
    if (role != Qt::DisplayRole)
        return {};
    // The number is computed from the position, not stored, so rows below a removed one renumber
    // themselves.
    if (index.column() == 0)
        return QString::number(index.row() + 1);
    const std::string_view text = Cell(index.row(), index.column());
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

QVariant ClientTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || section < 0 || section >= Columns)
        return QAbstractTableModel::headerData(section, orientation, role);
    if (role == Qt::DisplayRole)
        return QString::fromUtf8(Titles[section]);
    if (role == Qt::TextAlignmentRole)
        return QVariant::fromValue(alignment_[static_cast<std::size_t>(section)]);
    return {};
}

Qt::ItemFlags ClientTableModel::flags(const QModelIndex& index) const {
    // Selectable, never editable in place.
    return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::NoItemFlags;
}

void ClientTableModel::SetTitleAlignment(int column, Qt::Alignment alignment) {
    // at() throws std::out_of_range for a column outside 0 to 4; a negative one turns into a huge
    // index and throws too.
    alignment_.at(static_cast<std::size_t>(column)) = alignment;
    emit headerDataChanged(Qt::Horizontal, column, column);
}

// A text starts where the lengths before it end: with lengths 5, 3, 7 and 2, column 3 starts at
// byte 8 and is 7 long. The view points into the arena, so compaction or a reset leaves it
// dangling.
std::string_view ClientTableModel::Cell(int row, int column) const {
    if (row < 0 || static_cast<std::size_t>(row) >= rows_.size() || column < 1 || column >= Columns)
        return {};
    const Row& r = rows_[static_cast<std::size_t>(row)];
    const auto c = static_cast<std::size_t>(column - 1);
    const std::size_t offset =
        std::accumulate(r.length.begin(), r.length.begin() + static_cast<long>(c), std::size_t{0});
    return {r.data + offset, r.length[c]};
}

void ClientTableModel::SetCell(int row, int column, std::string_view text) {
    if (row < 0 || static_cast<std::size_t>(row) >= rows_.size() || column < 1 || column >= Columns)
        return;
    Row& r = rows_[static_cast<std::size_t>(row)];
    Texts texts;
    for (int c = 1; c < Columns; ++c)
        texts[static_cast<std::size_t>(c - 1)] = c == column ? text : Cell(row, c);
    // The row moves as a whole to new room; its old bytes become waste until the next compaction.
    // The old texts are read before anything is freed.
    const Row old = r;
    // If this throws for lack of memory, the row and both counters are still as they were. The
    // text may itself be a view from Cell, since the old bytes stay in place until compaction.
    r = StoreTexts(text_, texts);
    liveBytes_ += RowBytes(r);
    Forget(old);
    const QModelIndex changed = index(row, column);
    emit dataChanged(changed, changed, {Qt::DisplayRole});
    CompactIfWasteful();
}

void ClientTableModel::AppendEmptyRows(int count) {
    if (count <= 0)
        return;
    const int first = static_cast<int>(rows_.size());
    beginInsertRows({}, first, first + count - 1);
    rows_.resize(rows_.size() + static_cast<std::size_t>(count), Row{});
    endInsertRows();
}

void ClientTableModel::RemoveRows(int row, int count) {
    if (row < 0 || count <= 0 || static_cast<std::size_t>(row + count) > rows_.size())
        return;
    beginRemoveRows({}, row, row + count - 1);
    const auto first = rows_.begin() + row;
    // The lengths are needed for the counters, so the rows are counted out before they are erased.
    std::for_each(first, first + count, [this](const Row& r) { Forget(r); });
    rows_.erase(first, first + count);
    endRemoveRows();
    // Must follow the erase: the removed rows no longer count in liveBytes_, so copying them as
    // well would overrun the new block.
    CompactIfWasteful();
}

// Drops the records along with the text they point to, but rows_ keeps its capacity for the next
// fill. Callers must be inside a model reset.
void ClientTableModel::ForgetAll() {
    rows_.clear();
    text_ = TextArena();
    liveBytes_ = deadBytes_ = 0;
}

void ClientTableModel::Clear() {
    // With no rows the function is not called; it only satisfies the template.
    ResetRows(0, 0, [](int, int) { return std::string_view(); });
}

// Blocks double from 64 KiB to 128 KiB and on up to 32 MiB, while a row larger than that still
// gets a block of its own size. The fields change only after the allocation succeeded, so a
// failure leaves the arena usable.
char* ClientTableModel::TextArena::Allocate(std::size_t size) {
    if (size > freeSize) {
        // The room left in the old block is given up: less than one row.
        const std::size_t blockSize = std::max(size, nextBlockSize);
        blocks.push_back(Block(static_cast<char*>(AllocateLarge(blockSize))));
        free = blocks.back().get();
        freeSize = blockSize;
        nextBlockSize = std::min(blockSize * 2, LargestBlock);
    }
    char* room = free;
    free += size;
    freeSize -= size;
    return room;
}

void ClientTableModel::TextArena::Adopt(TextArena&& other) {
    blocks.insert(blocks.end(), std::make_move_iterator(other.blocks.begin()),
                  std::make_move_iterator(other.blocks.end()));
    // Clears other's free pointer too, which would otherwise still lead into a block this arena
    // now owns.
    other = TextArena();
}

void ClientTableModel::FreeBlock::operator()(char* block) const noexcept {
    std::free(block);
}

std::size_t ClientTableModel::RowBytes(const Row& row) {
    return std::accumulate(row.length.begin(), row.length.end(), std::size_t{0});
}

// Sizes are summed first so that the four texts get one contiguous piece, as Cell expects. A row
// without text takes no room and has a null data pointer.
ClientTableModel::Row ClientTableModel::StoreTexts(TextArena& arena, const Texts& texts) {
    std::size_t total = 0;
    for (const std::string_view text : texts)
        total += text.size();
    Row row{};
    char* out = total ? arena.Allocate(total) : nullptr;
    row.data = out;
    for (std::size_t c = 0; c < texts.size(); ++c) {
        out = std::copy(texts[c].begin(), texts[c].end(), out);
        row.length[c] = static_cast<std::uint32_t>(texts[c].size());
    }
    return row;
}

void ClientTableModel::Forget(const Row& row) {
    const std::size_t bytes = RowBytes(row);
    liveBytes_ -= bytes;
    deadBytes_ += bytes;
}

void ClientTableModel::CompactIfWasteful() {
    // Edits and removals leave text behind; once it outweighs the live text, copy the live text
    // into one fresh block. Amortised over the edits that made the waste, this costs little.
    if (deadBytes_ < FirstBlockSize || deadBytes_ < liveBytes_)
        return;
    TextArena compacted;
    compacted.blocks.push_back(Block(static_cast<char*>(AllocateLarge(liveBytes_))));
    char* out = compacted.blocks.back().get();
    for (Row& row : rows_) {
        const std::size_t bytes = RowBytes(row);
        std::copy(row.data, row.data + bytes, out);
        row.data = bytes ? out : nullptr;
        out += bytes;
    }
    // Frees the old blocks, so it comes after the last copy. The new block is exactly full and
    // free is still null, so the next stored text opens another block.
    text_ = std::move(compacted);
    deadBytes_ = 0;
}

} // namespace vx
