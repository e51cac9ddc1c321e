// The clients' texts as the filter searches them: name, phone and address of every row, case-folded
// (Unicode simple case folding, so "ИВАН", "Иван" and "иван" read alike, as do Greek or Latin in
// any case) and laid out one row after another in one buffer, each text closed by a zero byte so
// that a match never runs from one text into the next. A substring search then runs over the
// whole buffer at memory speed, on both cores, rather than row by row.
//
// It follows the row store: an edited row's new texts go to the end of the buffer and its old
// place is no longer any row's, so the buffer only grows until it is built again.
#pragma once

#include "core/ClientRows.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace vx {

class FoldedTexts {
public:
    // Text folded the way the buffer holds it; zero bytes are dropped, since they close texts.
    static std::string Fold(std::string_view text);
    // What the filter looks for when text is typed: text folded, or for a phone (three digits or
    // more, with nothing but spaces, "+", brackets, dashes and dots between them) its digits
    // alone, which every phone's digits are kept beside it to match.
    static std::string Needle(std::string_view text);

    bool Built() const { return built_; }
    int Count() const { return static_cast<int>(segmentOf_.size()); }
    // Folds every row of rows; once stop is set, ends soon with nothing built.
    void Build(const ClientRows& rows, const std::atomic<bool>* stop = nullptr);
    // Forgets every row and frees the buffer.
    void Clear();

    // Follow the store: row was appended, or its texts changed, or count rows from row on went.
    void Append(const ClientRows& rows, int row);
    void Update(const ClientRows& rows, int row);
    void Erase(int row, int count);
    // Rows given (ascending, each once) went, in one pass.
    void EraseRows(const std::vector<int>& rows);
    // The last at.size() rows moved to the rows at names, as the store's did.
    void MoveLastTo(const std::vector<int>& at);
    // Whether row's name, phone or address holds folded (a folded text, not empty).
    bool Holds(int row, std::string_view folded) const {
        return row >= 0 && row < Count() && RowHolds(row, folded);
    }

    // The rows whose name, phone or address holds folded (a folded text, not empty), in
    // ascending order; with among, only those of its rows (ascending) are looked at.
    std::vector<int> Find(std::string_view folded) const;
    std::vector<int> FindAmong(std::string_view folded, const std::vector<int>& among) const;

private:
    struct Segment {
        std::uint64_t begin; // where the row's texts start in text_
        int row;             // -1 once the row was edited or erased
    };

    void Reserve(std::size_t size);
    void AppendRow(const ClientRows& rows, int row);
    std::size_t EndOf(std::size_t segment) const;
    void ScanSegments(std::string_view folded, std::size_t first, std::size_t last,
                      std::vector<int>& found) const;
    bool RowHolds(int row, std::string_view folded) const;

    bool built_ = false;
    std::unique_ptr<char[]> text_;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;
    std::vector<Segment> segments_;        // in the buffer's order
    std::vector<std::uint32_t> segmentOf_; // each row's segment
};

} // namespace vx
