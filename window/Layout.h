// The layout file "Data.dat": ten little-endian 32-bit integers, in this order.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>

namespace vx {

inline constexpr char LayoutFileName[] = "Data.dat";
inline constexpr char OptionsFileName[] = "Options.ini";

inline constexpr std::size_t LayoutValues = 10;
using TLayout = std::array<std::int32_t, LayoutValues>;

// Width, height, left, top of the client table window's client area; widths of grid columns 1
// to 4; the sort index; DBState. The designed values hold while no layout file can be read.
inline constexpr TLayout DesignedLayout = {909, 512, 86, 123, 149, 140, 169, 64, 0, 0};

// The layout file's name as the file functions take it: converted to code page 1251.
std::string LayoutFilePath();

class LoadFile;

// Reads the layout file value by value, so that each can be applied as soon as it is read.
class LayoutReader {
public:
    LayoutReader(); // opens the file for reading and writing; raises the I/O error
    ~LayoutReader();
    std::int32_t Next(); // raises the read-past-end error when fewer than 4 bytes are left
    void Close();

private:
    std::unique_ptr<LoadFile> file_;
};

std::string LayoutFileBytes(const TLayout& layout);

// Replaces the layout file; a failure raises the I/O error and leaves the previous file whole.
void SaveLayoutFile(const TLayout& layout);

} // namespace vx
