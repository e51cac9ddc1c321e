// The store's Ids as numbers, one a row, kept beside the rows: finding the clients a merge of other
// users' changes names then reads four bytes a row instead of each row's text, which on a million
// rows is the difference between a stall and none.
#pragma once

#include "core/ClientRows.h"

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace vx {

class ClientIds {
public:
    // An Id as the number its digits write, by the one rule of core/ClientId.h; nothing for an
    // empty Id (a row still being added) or any other text.
    static std::optional<std::uint32_t> Number(std::string_view id);
    // What a row without a number holds: no client's Id is 0.
    static constexpr std::uint32_t None = 0;

    bool Built() const { return built_; }
    void Build(const ClientRows& rows);
    void Clear();
    // Each follows the store's change of the same name, when built.
    void Append(std::string_view id);
    void Set(int row, std::string_view id);
    void Erase(int row);
    void EraseRows(const std::vector<int>& rows); // ascending
    void MoveLastTo(const std::vector<int>& at);
    const std::vector<std::uint32_t>& Numbers() const { return numbers_; }

private:
    std::vector<std::uint32_t> numbers_;
    bool built_ = false;
};

} // namespace vx
