// A read's rows handed on as they come, so that the grid shows them while the rest still comes:
// the first screen as soon as it has come, then what has come since, a few times a second. What is
// handed on is lent from the read's own store (ClientRows::Lend), never a copy, and the whole
// store is handed back at the read's end.
#pragma once

#include "core/ClientRows.h"

#include <QFuture>
#include <chrono>
#include <cstdint>
#include <functional>

namespace vx {

// Takes the rows of a read so far, on the connection's thread: each time every row so far,
// continuing those handed on before (ClientRows::Continues), or those of a new attempt after a
// lost connection, which replace them.
using RowSink = std::function<void(ClientRows&& rows)>;

class ArrivingRows {
public:
    explicit ArrivingRows(const RowSink& sink);
    ~ArrivingRows();
    ArrivingRows(const ArrivingRows&) = delete;
    ArrivingRows& operator=(const ArrivingRows&) = delete;

    // About so many rows and bytes of text are to come: their room is made now and its pages put
    // in place beside the read while the server prepares the rows (putting pages in place for a
    // large table takes a while; the server's sort before the first row takes longer).
    void Expect(std::int64_t rows, std::int64_t textBytes);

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
    ClientRows Finish() {
        preparing_.waitForFinished();
        return std::move(rows_);
    }

private:
    void HandOnIfDue();

    const RowSink& sink_;
    ClientRows rows_;
    int nextCheck_;
    std::chrono::steady_clock::time_point handedOn_;
    QFuture<void> preparing_;
};

} // namespace vx
