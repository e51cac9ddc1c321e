/*
 * Holds one number per row, index for index with the rows. Build reads every row and sets the flag
 * that lets later edits through; before it, or after Clear, they do nothing. Edits must come in
 * the order the rows take them, or the indexes drift apart.
 */
#include "table/ClientIds.h"

#include "core/ClientId.h"
#include "core/RowMoves.h"

namespace vx {

std::optional<std::uint32_t> ClientIds::Number(std::string_view id) {
    if (const std::optional<std::int32_t> number = ClientIdNumber(id))
        return static_cast<std::uint32_t>(*number);
    return std::nullopt;
}

void ClientIds::Build(const ClientRows& rows) {
    numbers_.clear();
    numbers_.reserve(static_cast<std::size_t>(rows.Count()));
    for (int row = 0; row < rows.Count(); ++row)
        numbers_.push_back(Number(rows.Cell(ClientField::Id, row)).value_or(None));
    // Set last, so a first build that throws midway still counts as unbuilt.
    built_ = true;
}

void ClientIds::Clear() {
    numbers_ = {};
    built_ = false;
}

void ClientIds::Append(std::string_view id) {
    if (built_)
        numbers_.push_back(Number(id).value_or(None));
}

void ClientIds::Set(int row, std::string_view id) {
    if (built_ && row >= 0 && static_cast<std::size_t>(row) < numbers_.size())
        numbers_[static_cast<std::size_t>(row)] = Number(id).value_or(None);
}

void ClientIds::Erase(int row) {
    if (built_ && row >= 0 && static_cast<std::size_t>(row) < numbers_.size())
        numbers_.erase(numbers_.begin() + row);
}

void ClientIds::EraseRows(const std::vector<int>& rows) {
    if (!built_ || rows.empty())
        return;
    // Compacts in one pass: erasing rows 1 and 3 of five moves 2 and 4 down to 1 and 2, then cuts
    // the size to 3.
    std::size_t kept = 0;
    auto gone = rows.begin();
    for (std::size_t row = 0; row < numbers_.size(); ++row) {
        // Steps past duplicates and negative rows.
        while (gone != rows.end() && *gone < static_cast<int>(row))
            ++gone;
        if (gone != rows.end() && *gone == static_cast<int>(row))
            continue;
        numbers_[kept++] = numbers_[row];
    }
    numbers_.resize(kept);
}

void ClientIds::MoveLastTo(const std::vector<int>& at) {
    // Qualified because the member's name hides the free function.
    if (built_)
        vx::MoveLastTo(numbers_.data(), numbers_.size(), at);
}

} // namespace vx
