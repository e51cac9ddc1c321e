#include "core/ClientRows.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <numeric>
#include <sys/mman.h>
#include <unistd.h>
#include <utility>

namespace vx {
namespace {

constexpr std::size_t FirstBlockSize = 64 * 1024;
constexpr std::size_t LargestBlock = 32 * 1024 * 1024; // text blocks double up to this
constexpr std::size_t FirstRowCapacity = 4096;

std::size_t PageRounded(std::size_t size) {
    static const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    return (std::max(size, std::size_t{1}) + page - 1) / page * page;
}

} // namespace

ClientRows::Mapping::Mapping(std::size_t size) : size_(PageRounded(size)) {
    // Pages are touched only as they are written, so room mapped ahead costs nothing yet.
    void* room = ::mmap(nullptr, size_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (room == MAP_FAILED)
        throw std::bad_alloc();
    data_ = static_cast<char*>(room);
}

ClientRows::Mapping::~Mapping() {
    if (data_)
        ::munmap(data_, size_);
}

ClientRows::Mapping::Mapping(Mapping&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)) {}

ClientRows::Mapping& ClientRows::Mapping::operator=(Mapping&& other) noexcept {
    if (this != &other) {
        if (data_)
            ::munmap(data_, size_);
        data_ = std::exchange(other.data_, nullptr);
        size_ = std::exchange(other.size_, 0);
    }
    return *this;
}

void ClientRows::Mapping::Grow(std::size_t size) {
    if (size <= size_)
        return;
    if (!data_) {
        *this = Mapping(size);
        return;
    }
    const std::size_t rounded = PageRounded(size);
    void* moved = ::mremap(data_, size_, rounded, MREMAP_MAYMOVE);
    if (moved == MAP_FAILED)
        throw std::bad_alloc();
    data_ = static_cast<char*>(moved);
    size_ = rounded;
}

char* ClientRows::TextArena::Allocate(std::size_t size) {
    if (size > freeSize) {
        // The room left in the old block is given up: less than one row, never touched.
        const std::size_t blockSize = std::max({size, nextBlockSize, FirstBlockSize});
        blocks.emplace_back(blockSize);
        free = blocks.back().data();
        freeSize = blocks.back().size();
        nextBlockSize = std::min(blockSize * 2, LargestBlock);
    }
    char* room = free;
    free += size;
    freeSize -= size;
    return room;
}

ClientRows::~ClientRows() = default;

ClientRows::ClientRows(ClientRows&& other) noexcept
    : rows_(std::move(other.rows_)), count_(std::exchange(other.count_, 0)),
      text_(std::exchange(other.text_, {})), liveBytes_(std::exchange(other.liveBytes_, 0)),
      deadBytes_(std::exchange(other.deadBytes_, 0)) {}

ClientRows& ClientRows::operator=(ClientRows&& other) noexcept {
    if (this != &other) {
        rows_ = std::move(other.rows_);
        count_ = std::exchange(other.count_, 0);
        text_ = std::exchange(other.text_, {});
        liveBytes_ = std::exchange(other.liveBytes_, 0);
        deadBytes_ = std::exchange(other.deadBytes_, 0);
    }
    return *this;
}

std::string_view ClientRows::Cell(int column, int row) const {
    if (row < 0 || static_cast<std::size_t>(row) >= count_ || column < NameColumn ||
        column > IdColumn)
        return {};
    const Row& r = Rows()[row];
    const auto c = static_cast<std::size_t>(column - NameColumn);
    const std::size_t offset =
        std::accumulate(r.length.begin(), r.length.begin() + static_cast<long>(c), std::size_t{0});
    return {r.data + offset, r.length[c]};
}

void ClientRows::SetCell(int column, int row, std::string_view text) {
    if (row < 0 || static_cast<std::size_t>(row) >= count_ || column < NameColumn ||
        column > IdColumn)
        return;
    Texts texts;
    for (int c = NameColumn; c <= IdColumn; ++c)
        texts[static_cast<std::size_t>(c - NameColumn)] = c == column ? text : Cell(c, row);
    // The row moves as a whole to new room; its old bytes become waste until the next compaction.
    // The old texts are read before anything is freed.
    Row& r = Rows()[row];
    const Row old = r;
    r = Store(texts);
    Forget(old);
    CompactIfWasteful();
}

void ClientRows::Reserve(std::size_t count) {
    const std::size_t capacity = rows_.size() / sizeof(Row);
    if (count <= capacity)
        return;
    rows_.Grow(std::max({count, capacity * 2, FirstRowCapacity}) * sizeof(Row));
}

void ClientRows::Append(const Texts& texts) {
    Reserve(count_ + 1);
    const Row row = Store(texts);
    ::new (static_cast<void*>(Rows() + count_)) Row(row);
    ++count_;
}

void ClientRows::AppendEmpty(int count) {
    if (count <= 0)
        return;
    Reserve(count_ + static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i)
        ::new (static_cast<void*>(Rows() + count_ + static_cast<std::size_t>(i))) Row{};
    count_ += static_cast<std::size_t>(count);
}

void ClientRows::Erase(int row, int count) {
    if (row < 0 || count <= 0 || static_cast<std::size_t>(row) + count > count_)
        return;
    Row* first = Rows() + row;
    std::for_each(first, first + count, [this](const Row& r) { Forget(r); });
    std::memmove(static_cast<void*>(first), first + count,
                 (count_ - static_cast<std::size_t>(row + count)) * sizeof(Row));
    count_ -= static_cast<std::size_t>(count);
    CompactIfWasteful();
}

void ClientRows::Clear() {
    *this = ClientRows();
}

std::size_t ClientRows::RowBytes(const Row& row) {
    return std::accumulate(row.length.begin(), row.length.end(), std::size_t{0});
}

ClientRows::Row ClientRows::Store(const Texts& texts) {
    std::size_t total = 0;
    for (const std::string_view text : texts)
        total += text.size();
    Row row{};
    char* out = total ? text_.Allocate(total) : nullptr;
    row.data = out;
    for (std::size_t c = 0; c < texts.size(); ++c) {
        if (!texts[c].empty())
            out = std::copy(texts[c].begin(), texts[c].end(), out);
        row.length[c] = static_cast<std::uint32_t>(texts[c].size());
    }
    liveBytes_ += total;
    return row;
}

void ClientRows::Forget(const Row& row) {
    const std::size_t bytes = RowBytes(row);
    liveBytes_ -= bytes;
    deadBytes_ += bytes;
}

void ClientRows::CompactIfWasteful() {
    // Edits and removals leave text behind; once it outweighs the live text, copy the live text
    // into one fresh block. Amortised over the edits that made the waste, this costs little.
    if (deadBytes_ < FirstBlockSize || deadBytes_ < liveBytes_)
        return;
    TextArena compacted;
    char* out = liveBytes_ ? compacted.Allocate(liveBytes_) : nullptr;
    for (Row* row = Rows(); row != Rows() + count_; ++row) {
        const std::size_t bytes = RowBytes(*row);
        if (bytes)
            std::memcpy(out, row->data, bytes);
        row->data = bytes ? out : nullptr;
        out += bytes;
    }
    compacted.nextBlockSize = FirstBlockSize; // later edits need little room at a time
    text_ = std::move(compacted);
    deadBytes_ = 0;
}

} // namespace vx
