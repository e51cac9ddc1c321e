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

// Why the row editor is given the current row's texts.
enum class RowShown {
    Chosen,    // the user chose the row (a click, a key, the editor's arrows): shown in either mode
    Landed,    // the rows changed and another client is current: an edit follows it
    Refreshed, // the rows changed and the same client came again: typing is kept
    Answered,  // the server answered this user's save: the texts it holds now are the edit's
               // starting point, and the fields keep what was typed
};

// What the row editor is opened for: Unopened until it first opens; Edit works on the grid's
// current row, Add adds a row.
enum class EditorMode { Unopened = 0, Edit = 1, Add = 2 };

} // namespace vx

Q_DECLARE_METATYPE(vx::ClientTexts)
Q_DECLARE_METATYPE(vx::RowShown)
