// The layout file "Data.dat": ten little-endian 32-bit integers, in this order.
#pragma once

#include <array>
#include <cstdint>

namespace vx {

inline constexpr char LayoutFileName[] = "Data.dat";
inline constexpr char OptionsFileName[] = "Options.ini";

// Width, height, left, top of the client table window; widths of grid columns 1 to 4; the sort
// index; DBState. These are the designed values, which hold while no layout file can be read.
inline constexpr std::array<std::int32_t, 10> DesignedLayout = {909, 512, 86, 123, 149,
                                                                140, 169, 64, 0,   0};

} // namespace vx
