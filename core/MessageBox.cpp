/*
 * Prepares texts for boxes: ShowMessageBox repairs the UTF-8 and passes it to the current
 * interaction, while BoxText separately cuts a long text to its first and last lines.
 */
#include "core/MessageBox.h"

#include "core/Interaction.h"
#include "core/Texts.h"
#include "core/Utf8.h"

#include <algorithm>
#include <string>
#include <vector>

namespace vx {

void ShowMessageBox(std::string_view text) {
    std::string shown;
    shown.reserve(text.size());
    while (!text.empty()) {
        const std::size_t length = Utf8SequenceLength(text);
        shown += length == 0 ? std::string_view("\xef\xbf\xbd") : text.substr(0, length);
        // A malformed byte has length 0, yet one byte must still go or the loop would never end.
        text.remove_prefix(std::max<std::size_t>(length, 1));
    }
    CurrentInteraction().MessageBox(MessageBoxCaption, shown);
}

void ShowMessageBox(const char* text) {
    ShowMessageBox(std::string_view(text ? text : ""));
}

std::string ErrorBoxText(std::string_view error) {
    return std::string(error) + "\n\nPress OK to ignore the error and go on; data may be left "
                                "inconsistent.\nPress Cancel to end the program.";
}

namespace {

// The line of text that ends at end (npos: at the text's end), without the carriage return of a
// database text's line end.
std::string_view LineBefore(std::string_view text, std::size_t start, std::size_t end) {
    std::string_view line = text.substr(start, end == std::string_view::npos ? end : end - start);
    // Only a line closed by a line feed loses its carriage return; one at the very end of the text
    // stays.
    if (end != std::string_view::npos && line.ends_with('\r'))
        line.remove_suffix(1);
    return line;
}

} // namespace

std::string BoxText(std::string_view textUtf8) {
    // The first lines, one more than a box shows to tell whether there are more.
    std::vector<std::string_view> head;
    std::size_t start = 0;
    // Stops at 41 lines, so a huge text is not split whole just to learn that it is too long.
    for (bool more = true; more && head.size() <= MostBoxLines;) {
        const std::size_t end = textUtf8.find('\n', start);
        head.push_back(LineBefore(textUtf8, start, end));
        more = end != std::string_view::npos;
        start = more ? end + 1 : textUtf8.size();
    }
    std::vector<std::string_view> tail; // the last lines, last first
    if (head.size() > MostBoxLines) {
        // Of 50 lines, 1 to 20 stay here, the loop below collects 50 back to 31, and "…" stands
        // between them. At least 41 lines exist here, so the two halves never overlap.
        head.resize(MostBoxLines / 2);
        std::size_t end = std::string_view::npos;
        while (tail.size() < MostBoxLines - head.size()) {
            const std::size_t before = end == std::string_view::npos ? textUtf8.size() : end;
            const std::size_t lineFeed = textUtf8.rfind('\n', before == 0 ? 0 : before - 1);
            const std::size_t lineStart =
                lineFeed == std::string_view::npos || before == 0 ? 0 : lineFeed + 1;
            tail.push_back(LineBefore(textUtf8, lineStart, end));
            // The line feed before this line closes the one above, which is taken next.
            end = lineStart - 1;
        }
        // Pushed last because tail is read backwards, which puts it right after the head.
        tail.push_back("\xe2\x80\xa6");
    }
    std::string shown;
    for (std::size_t i = 0; i < head.size() + tail.size(); ++i) {
        if (i > 0)
            shown += '\n';
        const std::string_view line =
            i < head.size() ? head[i] : tail[tail.size() - 1 - (i - head.size())];
        shown += AbbreviatedInMiddle(line, MostBoxLineCharacters);
    }
    return shown;
}

} // namespace vx
