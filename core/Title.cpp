/*
 * Builds the window title around the state text, which is converted from Windows-1251 because the
 * title is UTF-8.
 */
#include "core/Title.h"

#include "core/CodePages.h"
#include "core/Texts.h"

namespace vx {

std::string DBStateText(std::int32_t dbState) {
    // For 2 or -1 the title simply ends in " - ".
    if (dbState < 0 || static_cast<std::size_t>(dbState) >= DBStateTexts.size())
        return {};
    return Utf8From1251(DBStateTexts[static_cast<std::size_t>(dbState)]);
}

std::string MainWindowTitle(std::string_view userName, std::int32_t dbState) {
    std::string title = "Velkanorimex - ";
    title += userName;
    title += " - ";
    title += DBStateText(dbState);
    return title;
}

} // namespace vx
