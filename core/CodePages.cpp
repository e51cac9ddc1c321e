#include "core/CodePages.h"

#include "core/Utf8.h"

#include <algorithm>
#include <cerrno>
#include <iconv.h>

namespace vx {
namespace {

// glibc's names for the code pages; nullptr for a number the conversions do not know.
const char* IconvName(std::uint32_t codePage) {
    switch (codePage) {
    case 850:
        return "IBM850";
    case 866:
        return "IBM866";
    case 1250:
        return "CP1250";
    case 1251:
        return "CP1251";
    case 1252:
        return "CP1252";
    default:
        return nullptr;
    }
}

class Converter {
public:
    Converter(const char* to, const char* from) : cd_(iconv_open(to, from)) {}
    ~Converter() {
        if (ok())
            iconv_close(cd_);
    }
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;

    bool ok() const { return cd_ != reinterpret_cast<iconv_t>(-1); }

    // Converts all of text; skip(rest) says how many bytes to drop where iconv refuses a byte
    // or a character.
    template <class Skip> std::string Run(std::string_view text, Skip skip) {
        std::string out(text.size() * 4 + 4, '\0');
        char* in = const_cast<char*>(text.data());
        std::size_t inLeft = text.size();
        char* outPtr = out.data();
        std::size_t outLeft = out.size();
        while (inLeft > 0) {
            if (iconv(cd_, &in, &inLeft, &outPtr, &outLeft) != static_cast<std::size_t>(-1))
                break;
            if (errno == EILSEQ || errno == EINVAL) {
                const std::size_t n = std::min(inLeft, skip(std::string_view(in, inLeft)));
                in += n;
                inLeft -= n;
            } else { // E2BIG cannot happen with four output bytes per input byte
                break;
            }
        }
        out.resize(out.size() - outLeft);
        return out;
    }

private:
    iconv_t cd_;
};

} // namespace

namespace {

// The frame both conversions share: code page 8 copies, an unknown number leaves result alone.
template <class Skip>
void Convert(std::string_view text, std::uint32_t codePage, std::string& result, bool toUtf8,
             Skip skip) {
    if (codePage == CP_UTF8_SELF) {
        result.assign(text);
        return;
    }
    const char* name = IconvName(codePage);
    if (!name)
        return;
    Converter converter(toUtf8 ? "UTF-8" : name, toUtf8 ? name : "UTF-8");
    if (converter.ok())
        result = converter.Run(text, skip);
}

} // namespace

void CodePageToUTF8(std::string_view text, std::uint32_t codePage, std::string& result) {
    // Every byte stands alone: one the code page does not assign is dropped by itself.
    Convert(text, codePage, result, true, [](std::string_view) { return std::size_t{1}; });
}

void UTF8ToCodePage(std::string_view text, std::uint32_t codePage, std::string& result) {
    // A character the code page lacks goes whole; a malformed byte goes alone.
    Convert(text, codePage, result, false, [](std::string_view rest) {
        const std::size_t length = Utf8SequenceLength(rest);
        return length ? length : 1;
    });
}

std::string Utf8From1251(std::string_view text) {
    std::string result;
    CodePageToUTF8(text, 1251, result);
    return result;
}

} // namespace vx
