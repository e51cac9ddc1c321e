#include "db/RowBatches.h"

#include <utility>

namespace vx {
namespace {

// The first batch: a screen of rows and then some, handed on at once.
constexpr int FirstBatchRows = 128;
// The later ones: every this many milliseconds, or sooner at this many rows, which the window
// appends in a few milliseconds.
constexpr auto BatchEvery = std::chrono::milliseconds(40);
constexpr int MostBatchRows = 100'000;
// The clock is read once in this many rows.
constexpr std::uint32_t CheckEvery = 64;

} // namespace

void RowBatches::Added() {
    if (!sink_)
        return;
    if (fresh_) {
        if (rows_.Count() >= FirstBatchRows)
            HandOn();
        return;
    }
    if (rows_.Count() >= MostBatchRows) {
        HandOn();
        return;
    }
    if (++unchecked_ < CheckEvery)
        return;
    unchecked_ = 0;
    if (Clock::now() >= due_)
        HandOn();
}

void RowBatches::HandOn() {
    sink_(std::exchange(rows_, ClientRows()), std::exchange(fresh_, false));
    unchecked_ = 0;
    due_ = Clock::now() + BatchEvery;
}

ClientRows RowBatches::Finish() {
    if (!sink_)
        return std::move(rows_);
    HandOn();
    return ClientRows();
}

} // namespace vx
