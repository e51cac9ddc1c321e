// The rows of a read handed on as they come, so that the grid shows them before the read ends: the
// first batch as soon as it fills a screen, the later ones every few tens of milliseconds, each
// small enough for the window to take in a moment.
#pragma once

#include "core/ClientRows.h"

#include <chrono>
#include <cstdint>
#include <functional>

namespace vx {

// Takes a batch of the read's rows, on the connection's thread. fresh: the first of a read, or of
// its new attempt after a lost connection, which replaces every row handed on before it.
using RowSink = std::function<void(ClientRows&& rows, bool fresh)>;

class RowBatches {
public:
    explicit RowBatches(const RowSink& sink) : sink_(sink) {}

    // Where the rows are appended.
    ClientRows& Rows() { return rows_; }
    // A row was appended: hands the batch on when its time has come.
    void Added();
    // Forgets the rows not handed on yet (a read that failed).
    void Drop() { rows_.Clear(); }
    // The read's end: with a sink the last batch goes to it, even an empty one, and the result is
    // an empty store; without one the result is every row.
    ClientRows Finish();

private:
    using Clock = std::chrono::steady_clock;
    void HandOn();

    const RowSink& sink_;
    ClientRows rows_;
    bool fresh_ = true;
    std::uint32_t unchecked_ = 0;
    Clock::time_point due_{};
};

} // namespace vx
