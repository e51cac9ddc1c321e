// The first screen of a read's rows, handed on as soon as it has come, so that the grid shows it
// while the rest still comes; the read's whole store is handed back at its end, as it was filled.
// Only a copy of the first rows is made: the rows are never copied twice.
#pragma once

#include "core/ClientRows.h"

#include <functional>

namespace vx {

// Takes the first rows of a read, on the connection's thread: of the read, or of its new attempt
// after a lost connection, which replace every row handed on before them.
using RowSink = std::function<void(ClientRows&& rows)>;

class FirstScreen {
public:
    explicit FirstScreen(const RowSink& sink) : sink_(sink) {}

    // Where the rows are appended.
    ClientRows& Rows() { return rows_; }
    // A row was appended: hands a copy of the first screen on once it has come.
    void Added();
    // Forgets the rows (a read that failed).
    void Drop() { rows_.Clear(); }
    // The read's end: every row.
    ClientRows Finish() { return std::move(rows_); }

private:
    const RowSink& sink_;
    ClientRows rows_;
    bool handedOn_ = false;
};

} // namespace vx
