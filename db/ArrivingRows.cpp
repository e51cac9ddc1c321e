#include "db/ArrivingRows.h"

#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>

namespace vx {
namespace {

// A screen of rows and then some: the first hand-on.
constexpr int FirstScreenRows = 128;
// Then what has come since, this often, and the clock read once in so many rows. Each hand-on
// costs the window an update that competes with the read on a machine of two cores: on a million
// clients, handing on every 100 ms made the rows' transfer 10-25 % slower than handing on the
// first screen alone, every 500 ms no slower.
constexpr auto HandOnEvery = std::chrono::milliseconds(500);
constexpr int ClockEvery = 64;

} // namespace

ArrivingRows::ArrivingRows(const RowSink& sink) : sink_(sink), nextCheck_(FirstScreenRows) {
    // Lent rows must stay where they are while more are appended.
    if (sink_)
        rows_.ReserveRoom();
}

ArrivingRows::~ArrivingRows() {
    preparing_.waitForFinished(); // the room it puts in place goes with the rows
}

void ArrivingRows::Expect(std::int64_t rows, std::int64_t textBytes) {
    if (rows <= 0 || textBytes <= 0)
        return;
    rows_.MakeRoom(static_cast<std::size_t>(rows), static_cast<std::size_t>(textBytes));
    preparing_ = QtConcurrent::run(QThreadPool::globalInstance(),
                                   [room = rows_.RoomMade()] { ClientRows::PrepareRoom(room); });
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
