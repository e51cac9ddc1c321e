// The title of the client table window once somebody has logged in.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace vx {

inline constexpr char DesignedMainTitle[] = "Velkanorimex";

// UTF-8 state text for dbState: the built-in text for 0 or 1; a value only a damaged layout file
// can bring has no text of its own and gives an empty one.
std::string DBStateText(std::int32_t dbState);

// "Velkanorimex - " + userName + " - " + the state text, with nothing between or around them.
std::string MainWindowTitle(std::string_view userName, std::int32_t dbState);

} // namespace vx
