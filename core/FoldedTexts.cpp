#include "core/FoldedTexts.h"

#include "core/RowMoves.h"

#include "core/Utf8.h"

#include <QChar>
#include <QtConcurrent/QtConcurrentMap>
#include <algorithm>
#include <array>
#include <cstring>
#include <iterator>
#include <numeric>
#include <stdexcept>
#include <thread>

namespace vx {
namespace {

// Below this many rows one core folds and searches alone: a thread costs more than it saves.
constexpr std::size_t RowsForThreads = 20'000;

// The folded form of every character of one or two UTF-8 bytes (Latin, Greek, Cyrillic and the
// rest below U+0800), worked out once: the buffer is mostly made of them.
const std::array<char32_t, 0x800>& SmallFolds() {
    static const std::array<char32_t, 0x800> table = [] {
        std::array<char32_t, 0x800> folds{};
        for (char32_t c = 0; c < 0x800; ++c)
            folds[c] = QChar::toCaseFolded(c);
        return folds;
    }();
    return table;
}

char* Encode(char32_t c, char* out) {
    if (c < 0x80) {
        *out++ = static_cast<char>(c);
    } else if (c < 0x800) {
        *out++ = static_cast<char>(0xC0 | c >> 6);
        *out++ = static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        *out++ = static_cast<char>(0xE0 | c >> 12);
        *out++ = static_cast<char>(0x80 | (c >> 6 & 0x3F));
        *out++ = static_cast<char>(0x80 | (c & 0x3F));
    } else {
        *out++ = static_cast<char>(0xF0 | c >> 18);
        *out++ = static_cast<char>(0x80 | (c >> 12 & 0x3F));
        *out++ = static_cast<char>(0x80 | (c >> 6 & 0x3F));
        *out++ = static_cast<char>(0x80 | (c & 0x3F));
    }
    return out;
}

// Writes text folded at to, followed by the zero byte that closes it, and returns the end. Simple
// case folding never makes a character longer in UTF-8, so the text's own size, and one, is room
// enough; a byte that starts no well-formed character stays as it is.
char* FoldInto(std::string_view text, char* to) {
    const auto* p = reinterpret_cast<const unsigned char*>(text.data());
    const std::size_t n = text.size();
    const std::array<char32_t, 0x800>& small = SmallFolds();
    for (std::size_t i = 0; i < n;) {
        const unsigned char lead = p[i];
        if (lead < 0x80) {
            if (lead != 0)
                *to++ = static_cast<char>(lead >= 'A' && lead <= 'Z' ? lead + ('a' - 'A') : lead);
            ++i;
            continue;
        }
        // Two bytes (Latin, Greek, Cyrillic...), the bulk of the texts: from the table at once.
        if (lead >= 0xC2 && lead < 0xE0 && i + 1 < n && (p[i + 1] & 0xC0) == 0x80) {
            to =
                Encode(small[static_cast<std::size_t>((lead & 0x1F) << 6 | (p[i + 1] & 0x3F))], to);
            i += 2;
            continue;
        }
        // The rest, rare in the table's texts, through the project's decoder; a byte that starts
        // no well-formed character comes back alone and stays as it is.
        const Utf8Character next = DecodeUtf8(text.substr(i));
        if (next.length > 1)
            to = Encode(QChar::toCaseFolded(next.character), to);
        else
            *to++ = static_cast<char>(lead);
        i += next.length;
    }
    *to++ = '\0';
    return to;
}

bool IsDigit(char c) {
    return c >= '0' && c <= '9';
}

// What separates the digits of a phone as people write it.
bool IsPhoneSeparator(char c) {
    return c == ' ' || c == '+' || c == '(' || c == ')' || c == '-' || c == '.';
}

// Room enough for a row's texts folded, and its phone's digits.
std::size_t RowRoom(const ClientRows& rows, int row) {
    return rows.Cell(ClientField::Name, row).size() +
           2 * rows.Cell(ClientField::Phone, row).size() +
           rows.Cell(ClientField::Address, row).size() + 4;
}

// The three texts folded, and after them the phone's digits alone when it has anything else, so
// that a phone is found by its digits whatever separators it was written with.
char* FoldRowInto(const ClientRows& rows, int row, char* to) {
    for (ClientField field : {ClientField::Name, ClientField::Phone, ClientField::Address})
        to = FoldInto(rows.Cell(field, row), to);
    const std::string_view phone = rows.Cell(ClientField::Phone, row);
    if (std::all_of(phone.begin(), phone.end(), IsDigit))
        return to;
    for (const char c : phone)
        if (IsDigit(c))
            *to++ = c;
    *to++ = '\0';
    return to;
}

int Threads(std::size_t rows) {
    if (rows < RowsForThreads)
        return 1;
    return static_cast<int>(std::clamp(std::thread::hardware_concurrency(), 1u, 4u));
}

// Runs part(0) to part(parts - 1) on Qt's threads and this one, and returns once all have run.
template <typename Part> void InParts(int parts, Part part) {
    if (parts == 1) {
        part(0);
        return;
    }
    std::vector<int> numbers(static_cast<std::size_t>(parts));
    std::iota(numbers.begin(), numbers.end(), 0);
    QtConcurrent::blockingMap(numbers, [&part](int number) { part(number); });
}

} // namespace

std::string FoldedTexts::Fold(std::string_view text) {
    std::string folded(text.size() + 1, '\0');
    folded.resize(static_cast<std::size_t>(FoldInto(text, folded.data()) - folded.data()) - 1);
    return folded;
}

std::string FoldedTexts::Needle(std::string_view text) {
    const auto digits = std::count_if(text.begin(), text.end(), IsDigit);
    const bool phone = digits >= 3 && std::all_of(text.begin(), text.end(), [](char c) {
                           return IsDigit(c) || IsPhoneSeparator(c);
                       });
    if (!phone)
        return Fold(text);
    std::string needle;
    std::copy_if(text.begin(), text.end(), std::back_inserter(needle), IsDigit);
    return needle;
}

void FoldedTexts::Reserve(std::size_t size) {
    if (size <= capacity_)
        return;
    // Not zeroed: each thread of a build touches only the pages it writes.
    const std::size_t capacity = std::max(size, capacity_ + capacity_ / 2);
    std::unique_ptr<char[]> grown(new char[capacity]);
    if (size_ > 0)
        std::memcpy(grown.get(), text_.get(), size_);
    text_ = std::move(grown);
    capacity_ = capacity;
}

void FoldedTexts::AppendRow(const ClientRows& rows, int row) {
    Reserve(size_ + RowRoom(rows, row));
    size_ = static_cast<std::size_t>(FoldRowInto(rows, row, text_.get() + size_) - text_.get());
}

void FoldedTexts::Build(const ClientRows& rows, const std::atomic<bool>* stop) {
    Clear();
    // A build told to stop ends within a few thousand rows, leaving nothing built.
    const auto stopped = [stop](int row) {
        return stop && row % 4096 == 0 && stop->load(std::memory_order_relaxed);
    };
    const int count = rows.Count();
    const int parts = Threads(static_cast<std::size_t>(count));
    const auto firstOf = [&](int part) {
        return static_cast<int>(std::int64_t{count} * part / parts);
    };
    // Each part folds its rows into a place of its own in one buffer: first the room each needs,
    // then the texts. What a part leaves unused up to the next is zero bytes, which match nothing.
    std::vector<std::size_t> start(static_cast<std::size_t>(parts) + 1, 0);
    InParts(parts, [&](int part) {
        std::size_t room = 0;
        for (int row = firstOf(part); row < firstOf(part + 1) && !stopped(row); ++row)
            room += RowRoom(rows, row);
        start[static_cast<std::size_t>(part) + 1] = room;
    });
    if (stop && stop->load()) {
        Clear();
        return;
    }
    for (std::size_t part = 1; part < start.size(); ++part)
        start[part] += start[part - 1];
    Reserve(std::max<std::size_t>(start.back(), 1)); // a buffer, even for no rows
    segments_.resize(static_cast<std::size_t>(count));
    segmentOf_.resize(static_cast<std::size_t>(count));
    InParts(parts, [&](int part) {
        char* const base = text_.get();
        char* to = base + start[static_cast<std::size_t>(part)];
        for (int row = firstOf(part); row < firstOf(part + 1); ++row) {
            if (stopped(row))
                return;
            const auto r = static_cast<std::size_t>(row);
            segments_[r] = {static_cast<std::uint64_t>(to - base), row};
            segmentOf_[r] = static_cast<std::uint32_t>(row);
            to = FoldRowInto(rows, row, to);
        }
        std::memset(
            to, 0, static_cast<std::size_t>(base + start[static_cast<std::size_t>(part) + 1] - to));
    });
    if (stop && stop->load()) {
        Clear();
        return;
    }
    size_ = start.back();
    built_ = true;
}

void FoldedTexts::Clear() {
    built_ = false;
    text_.reset();
    size_ = 0;
    capacity_ = 0;
    std::vector<Segment>().swap(segments_);
    std::vector<std::uint32_t>().swap(segmentOf_);
}

void FoldedTexts::Append(const ClientRows& rows, int row) {
    segmentOf_.push_back(static_cast<std::uint32_t>(segments_.size()));
    segments_.push_back({size_, row});
    AppendRow(rows, row);
}

void FoldedTexts::Update(const ClientRows& rows, int row) {
    if (row < 0 || row >= Count())
        return;
    std::uint32_t& segment = segmentOf_[static_cast<std::size_t>(row)];
    segments_[segment].row = -1;
    segment = static_cast<std::uint32_t>(segments_.size());
    segments_.push_back({size_, row});
    AppendRow(rows, row);
}

void FoldedTexts::Erase(int row, int count) {
    if (row < 0 || count <= 0 || row + count > Count())
        return;
    const auto first = segmentOf_.begin() + row;
    for (auto it = first; it != first + count; ++it)
        segments_[*it].row = -1;
    segmentOf_.erase(first, first + count);
    for (Segment& segment : segments_)
        if (segment.row >= row + count)
            segment.row -= count;
}

void FoldedTexts::EraseRows(const std::vector<int>& rows) {
    if (rows.empty())
        return;
    std::size_t kept = 0;
    auto next = rows.begin();
    for (std::size_t row = 0; row < segmentOf_.size(); ++row) {
        while (next != rows.end() && *next < static_cast<int>(row))
            ++next;
        if (next != rows.end() && *next == static_cast<int>(row))
            segments_[segmentOf_[row]].row = -1;
        else
            segmentOf_[kept++] = segmentOf_[row];
    }
    segmentOf_.resize(kept);
    for (Segment& segment : segments_)
        if (segment.row >= 0)
            segment.row -= static_cast<int>(
                std::lower_bound(rows.begin(), rows.end(), segment.row) - rows.begin());
}

void FoldedTexts::MoveLastTo(const std::vector<int>& at) {
    if (at.empty() || at.size() > segmentOf_.size())
        return;
    const MovedRows moved(segmentOf_.size(), at);
    for (Segment& segment : segments_)
        if (segment.row >= 0)
            segment.row = moved(segment.row);
    vx::MoveLastTo(segmentOf_.data(), segmentOf_.size(), at);
}

std::size_t FoldedTexts::EndOf(std::size_t segment) const {
    return segment + 1 < segments_.size() ? segments_[segment + 1].begin : size_;
}

void FoldedTexts::ScanSegments(std::string_view folded, std::size_t first, std::size_t last,
                               std::vector<int>& found) const {
    if (first >= last)
        return;
    const char* base = text_.get();
    const std::size_t end = EndOf(last - 1);
    std::size_t segment = first;
    std::size_t at = segments_[first].begin;
    while (at < end) {
        const void* hit = ::memmem(base + at, end - at, folded.data(), folded.size());
        if (!hit)
            break;
        const auto where = static_cast<std::size_t>(static_cast<const char*>(hit) - base);
        while (segment + 1 < last && segments_[segment + 1].begin <= where)
            ++segment;
        if (segments_[segment].row >= 0)
            found.push_back(segments_[segment].row);
        // One match is enough for a row: the search goes on at the next one.
        if (++segment >= last)
            break;
        at = segments_[segment].begin;
    }
}

std::vector<int> FoldedTexts::Find(std::string_view folded) const {
    const int parts = Threads(segments_.size());
    std::vector<std::vector<int>> found(static_cast<std::size_t>(parts));
    InParts(parts, [&](int part) {
        const std::size_t size = segments_.size();
        ScanSegments(folded,
                     size * static_cast<std::size_t>(part) / static_cast<std::size_t>(parts),
                     size * static_cast<std::size_t>(part + 1) / static_cast<std::size_t>(parts),
                     found[static_cast<std::size_t>(part)]);
    });
    std::vector<int> rows = std::move(found[0]);
    for (std::size_t part = 1; part < found.size(); ++part)
        rows.insert(rows.end(), found[part].begin(), found[part].end());
    // Rows edited since the build lie at the buffer's end, out of order: a short tail to sort.
    const auto sorted = std::is_sorted_until(rows.begin(), rows.end());
    if (sorted != rows.end()) {
        std::sort(sorted, rows.end());
        std::inplace_merge(rows.begin(), sorted, rows.end());
    }
    return rows;
}

bool FoldedTexts::RowHolds(int row, std::string_view folded) const {
    const std::size_t segment = segmentOf_[static_cast<std::size_t>(row)];
    const std::size_t begin = segments_[segment].begin;
    return ::memmem(text_.get() + begin, EndOf(segment) - begin, folded.data(), folded.size()) !=
           nullptr;
}

std::vector<int> FoldedTexts::FindAmong(std::string_view folded,
                                        const std::vector<int>& among) const {
    const int parts = Threads(among.size());
    std::vector<std::vector<int>> found(static_cast<std::size_t>(parts));
    InParts(parts, [&](int part) {
        const std::size_t size = among.size();
        const std::size_t first =
            size * static_cast<std::size_t>(part) / static_cast<std::size_t>(parts);
        const std::size_t last =
            size * static_cast<std::size_t>(part + 1) / static_cast<std::size_t>(parts);
        for (std::size_t i = first; i < last; ++i)
            if (among[i] >= 0 && among[i] < Count() && RowHolds(among[i], folded))
                found[static_cast<std::size_t>(part)].push_back(among[i]);
    });
    std::vector<int> rows = std::move(found[0]);
    for (std::size_t part = 1; part < found.size(); ++part)
        rows.insert(rows.end(), found[part].begin(), found[part].end());
    return rows;
}

} // namespace vx
