// A read's rows handed on as they come, so that the grid shows them while the rest still comes:
// the first screen as soon as it has come, then what has come since, a few times a second. What is
// handed on is lent from the read's own store (ClientRows::Lend), never a copy, and the whole
// store is handed back at the read's end.
#pragma once

#include "core/ClientRows.h"

#include <chrono>
#include <functional>

namespace vx {

// Takes the rows of a read so far, on the connection's thread: each time every row so far,
// continuing those handed on before (ClientRows::Continues), or those of a new attempt after a
// lost connection, which replace them.
using RowSink = std::function<void(ClientRows&& rows)>;

class ArrivingRows {
public:
    explicit ArrivingRows(const RowSink& sink);

    // Where the rows are appended.
    ClientRows& Rows() { return rows_; }
    // A row was appended: hands the rows on when it is time.
    void Added() {
        if (sink_ && rows_.Count() >= nextCheck_)
            HandOnIfDue();
    }
    // Forgets the rows (a read that failed); what was handed on stays readable.
    void Drop() { rows_.Clear(); }
    // The read's end: every row.
    ClientRows Finish() { return std::move(rows_); }

private:
    void HandOnIfDue();

    const RowSink& sink_;
    ClientRows rows_;
    int nextCheck_;
    std::chrono::steady_clock::time_point handedOn_;
};

} // namespace vx
