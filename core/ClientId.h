// The one rule for a client's Id written as text: the digits of a number from 1 to 2147483647,
// the range of the table's serial key, with no sign, no space and no leading zero, as the server
// writes it. Every text that becomes an Id (a cell, an announcement from another connection, an
// Id handed to a statement) goes through it, so that nothing the table cannot hold reaches a
// statement, where one bad Id would fail the others.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vx {

inline constexpr std::int64_t LargestClientId = 2147483647;

// The number id writes, or nothing when it is not an Id by the rule above.
constexpr std::optional<std::int32_t> ClientIdNumber(std::string_view id) {
    if (id.empty() || id.size() > 10 || id.front() == '0')
        return std::nullopt;
    std::int64_t number = 0; // ten digits cannot overflow it
    for (const char digit : id) {
        if (digit < '0' || digit > '9')
            return std::nullopt;
        number = number * 10 + (digit - '0');
    }
    if (number > LargestClientId)
        return std::nullopt;
    return static_cast<std::int32_t>(number);
}

constexpr bool IsClientId(std::string_view id) {
    return ClientIdNumber(id).has_value();
}

} // namespace vx
