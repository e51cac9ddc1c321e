// The layout file "Data.dat": ten little-endian 32-bit integers, in this order.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>

namespace vx {

inline constexpr char LayoutFileName[] = "Data.dat";

inline constexpr std::size_t LayoutValues = 10;
using Layout = std::array<std::int32_t, LayoutValues>;

// Width, height, left, top of the client table window's client area; widths of grid columns 1
// to 4; the sort index; DBState. The designed values hold while no layout file can be read.
inline constexpr Layout DesignedLayout = {909, 512, 86, 123, 149, 140, 169, 64, 0, 0};

class InputFile;

// The layout file, read value by value so that each can be applied as soon as it is read, and
// written whole.
class LayoutFile {
public:
    LayoutFile(); // opens the file for reading and writing; raises the I/O error
    ~LayoutFile();
    LayoutFile(const LayoutFile&) = delete;
    LayoutFile& operator=(const LayoutFile&) = delete;

    std::int32_t Next(); // raises the read-past-end error when fewer than 4 bytes are left
    void Close();

    // The file's name as the file functions take it: converted to code page 1251.
    static std::string Path();
    static std::string Bytes(const Layout& layout);
    // Replaces the file; a failure raises the I/O error and leaves the previous file whole.
    static void Save(const Layout& layout);

private:
    std::unique_ptr<InputFile> file_;
};

} // namespace vx
