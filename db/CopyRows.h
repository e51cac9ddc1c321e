// The rows of the read as the server sends them with COPY ... TO STDOUT in its text form, parsed
// straight into the store: a line a row, its fields parted by tabs, "\N" for a NULL, and a
// backslash before a character the line could not hold as it is (a tab, a line break, a
// backslash). The read takes the rows this way rather than a result a row: the parse keeps pace
// with the wire.
#pragma once

#include "core/ClientRows.h"

#include <string>
#include <string_view>

namespace vx {

// Appends the row that line writes (its line feed may end it) to rows, a NULL as an empty text.
// False, the store as it was, when line is not a row of the store's four fields. scratch holds
// the decoded texts of a line that escapes some, between calls.
bool AppendCopyRow(ClientRows& rows, std::string_view line, std::string& scratch);

} // namespace vx
