#include "db/ArrivingRows.h"

namespace vx {
namespace {

// A screen of rows and then some: the first hand-on.
constexpr int FirstScreenRows = 128;
// Then what has come since, this often: the grid takes each hand-on in a moment, and the clock is
// read once in so many rows.
constexpr auto HandOnEvery = std::chrono::milliseconds(100);
constexpr int ClockEvery = 64;

} // namespace

ArrivingRows::ArrivingRows(const RowSink& sink) : sink_(sink), nextCheck_(FirstScreenRows) {
    // Lent rows must stay where they are while more are appended.
    if (sink_)
        rows_.ReserveRoom();
}

void ArrivingRows::HandOnIfDue() {
    const auto now = std::chrono::steady_clock::now();
    nextCheck_ = rows_.Count() + ClockEvery;
    if (rows_.Count() > FirstScreenRows && now - handedOn_ < HandOnEvery)
        return;
    handedOn_ = now;
    sink_(rows_.Lend());
}

} // namespace vx
