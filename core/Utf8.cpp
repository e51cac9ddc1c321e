/*
 * Measures the UTF-8 sequence at the start of a text and builds decoding, validation and
 * shortening on that one measurement. A length of 0 means malformed or empty: validation stops
 * there, while decoding and the shortening walks step over a single byte, so every walk advances.
 * Both shortening functions therefore cut between characters, not inside a well-formed sequence.
 * Nothing is kept between calls.
 */
#include "core/Utf8.h"

namespace vx {

std::size_t Utf8SequenceLength(std::string_view s) {
    if (s.empty())
        return 0;
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
    const unsigned char lead = byte(0);
    if (lead < 0x80)
        return 1;
    std::size_t length = 0;
    unsigned char low = 0x80, high = 0xBF; // allowed range of the second byte
    // C0 and C1 are left out: they could only encode values below 0x80, which have a one-byte
    // form.
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        // After E0 a second byte below A0 would encode less than U+0800, an overlong form.
        if (lead == 0xE0)
            low = 0xA0;
        // ED A0 would begin the surrogates at U+D800.
        if (lead == 0xED)
            high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0)
            low = 0x90;
        // F4 90 would begin at U+110000, past the last code point.
        if (lead == 0xF4)
            high = 0x8F;
    } else {
        return 0;
    }
    // The size is tested first, so a sequence cut short is rejected before its missing bytes are
    // read.
    if (s.size() < length || byte(1) < low || byte(1) > high)
        return 0;
    for (std::size_t i = 2; i < length; ++i)
        if ((byte(i) & 0xC0) != 0x80)
            return 0;
    return length;
}

Utf8Character DecodeUtf8(std::string_view text) {
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[i]); };
    const std::size_t length = Utf8SequenceLength(text);
    if (length == 0)
        return {0xDC00 + char32_t{byte(0)}, 1};
    // The lead byte keeps 7, 5, 4 or 3 bits of the character; each byte after it 6.
    char32_t character = byte(0) & (length == 1 ? 0x7F : 0x7F >> length);
    // For E2 82 AC the lead leaves 2, then 2 << 6 | 2 is 0x82, and 0x82 << 6 | 0x2C is U+20AC.
    for (std::size_t i = 1; i < length; ++i)
        character = character << 6 | (byte(i) & 0x3F);
    return {character, length};
}

bool IsValidUtf8(std::string_view text) {
    while (!text.empty()) {
        const std::size_t length = Utf8SequenceLength(text);
        if (length == 0)
            return false;
        text.remove_prefix(length);
    }
    return true;
}

std::string Abbreviated(std::string_view text, std::size_t characters) {
    std::size_t end = 0;
    for (std::size_t counted = 0; end < text.size(); ++counted) {
        // Tested only while text remains, so a text of exactly that many characters comes back
        // whole.
        if (counted == characters)
            return std::string(text.substr(0, end)) + "\xe2\x80\xa6";
        const std::size_t length = Utf8SequenceLength(text.substr(end));
        end += length ? length : 1; // a malformed byte counts as a character of its own
    }
    return std::string(text);
}

namespace {

// The byte at which the character numbered index starts, or text.size() when text has fewer.
std::size_t CharacterStart(std::string_view text, std::size_t index) {
    std::size_t at = 0;
    for (std::size_t counted = 0; at < text.size() && counted < index; ++counted) {
        const std::size_t length = Utf8SequenceLength(text.substr(at));
        at += length ? length : 1;
    }
    return at;
}

std::size_t CharacterCount(std::string_view text) {
    std::size_t count = 0;
    for (std::size_t at = 0; at < text.size(); ++count) {
        const std::size_t length = Utf8SequenceLength(text.substr(at));
        at += length ? length : 1;
    }
    return count;
}

} // namespace

std::string AbbreviatedInMiddle(std::string_view text, std::size_t characters) {
    const std::size_t count = CharacterCount(text);
    if (count <= characters)
        return std::string(text);
    const std::size_t head = characters / 2;
    // The tail gets the odd character: 8 characters cut to 5 keep the first 2 and those from index
    // 5 on.
    const std::size_t tailStart = CharacterStart(text, count - (characters - head));
    return std::string(text.substr(0, CharacterStart(text, head))) + "\xe2\x80\xa6" +
           std::string(text.substr(tailStart));
}

} // namespace vx
