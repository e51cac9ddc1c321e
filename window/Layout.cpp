/*
 * Reads and writes the saved window layout as little-endian 32-bit integers. The reader hands out
 * one value a call in file order; saving builds all the bytes before replacing the file.
 */
#include "window/Layout.h"

#include "app/Files.h"
#include "app/uTexts.h"

namespace vx {

std::string LayoutFilePath() {
    std::string path;
    UTF8ToCodePage(LayoutFileName, 1251, path);
    return path;
}

LayoutReader::LayoutReader() : file_(std::make_unique<LoadFile>(LayoutFilePath())) {}

LayoutReader::~LayoutReader() = default;

std::int32_t LayoutReader::Next() {
    unsigned char bytes[4];
    file_->ReadExact(bytes, sizeof bytes);
    // The cast restores negative values, such as a left edge of -8 on a screen to the left.
    return static_cast<std::int32_t>(ReadLE32(bytes));
}

void LayoutReader::Close() {
    file_->Close();
}

std::string LayoutFileBytes(const TLayout& layout) {
    std::string bytes;
    for (const std::int32_t value : layout)
        AppendLE32(bytes, static_cast<std::uint32_t>(value));
    return bytes;
}

void SaveLayoutFile(const TLayout& layout) {
    SaveFileAtomically(LayoutFilePath(), LayoutFileBytes(layout), 0644);
}

} // namespace vx
