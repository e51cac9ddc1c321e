/*
 * Reads the layout one value at a time through an open InputFile, and writes it without one: Save
 * builds all the bytes in memory, then replaces the file in one step.
 */
#include "core/LayoutFile.h"

#include "core/CodePages.h"
#include "core/Files.h"

namespace vx {

std::string LayoutFile::Path() {
    std::string path;
    UTF8ToCodePage(LayoutFileName, 1251, path);
    return path;
}

LayoutFile::LayoutFile() : file_(std::make_unique<InputFile>(Path())) {}

LayoutFile::~LayoutFile() = default;

std::int32_t LayoutFile::Next() {
    // Bytes FF FF FF FF come back as -1.
    unsigned char bytes[4];
    file_->ReadExact(bytes, sizeof bytes);
    return static_cast<std::int32_t>(ReadLE32(bytes));
}

void LayoutFile::Close() {
    file_->Close();
}

std::string LayoutFile::Bytes(const Layout& layout) {
    std::string bytes;
    // Ten values give 40 bytes, in the order Next reads them.
    for (const std::int32_t value : layout)
        AppendLE32(bytes, static_cast<std::uint32_t>(value));
    return bytes;
}

void LayoutFile::Save(const Layout& layout) {
    SaveFileAtomically(Path(), Bytes(layout), 0644);
}

} // namespace vx
