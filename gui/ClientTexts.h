// What the client table window and the row editor pass each other: a client's texts as typed, and
// what the editor is opened for.
#pragma once

#include <QMetaType>
#include <QString>

namespace vx {

// The name, phone and address of a row, as the row editor shows them.
struct ClientTexts {
    QString Name;
    QString Phone;
    QString Address;
};

// What the row editor is opened for: any value but AddMode edits the grid's current row.
inline constexpr int EditMode = 1;
inline constexpr int AddMode = 2;

} // namespace vx

Q_DECLARE_METATYPE(vx::ClientTexts)
