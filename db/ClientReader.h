// The read of every client: the SELECT sent as COPY, its lines parsed straight into a new store
// on the connection's thread, and the read made again on a new connection when the server
// restarted under it. It works on the connection record's connection and reports as the other
// operations do.
#pragma once

#include "core/ClientRows.h"
#include "core/SortOrder.h"
#include "db/ArrivingRows.h"
#include "db/ClientData.h"
#include "db/Connection.h"

#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>

namespace vx {

// The ORDER BY column of a read.
const char* SortColumn(SortOrder order);

class ClientReader {
public:
    explicit ClientReader(Connection& connection) : connection_(connection) {}
    ClientReader(const ClientReader&) = delete;
    ClientReader& operator=(const ClientReader&) = delete;

    // Reads every client in order from the database dbName. A failure at any point brings
    // nothing. A read whose connection was lost, or that the server refused while restarting
    // (shutting down, starting up, in recovery), is made again on a new connection, backing off,
    // for about RestartWaitSeconds from the first failure; a cancel stops the wait. Each time a
    // connection is in hand, opened tells first (what became of a write given up earlier). With
    // a sink, the rows go to it as they come (db/ArrivingRows.h).
    ReadResult Read(const char* dbName, SortOrder order, Report& report, const RowSink& sink,
                    const std::function<void(Report&)>& opened);

    // Columns of the last read's result.
    std::int32_t FieldCount() const { return fieldCount_; }
    // Counts the rows a read has received so far, for whoever shows the progress.
    void CountRowsIn(std::atomic<std::int64_t>* counter) { rowsReceived_ = counter; }

    // How long a read waits for a restarting server.
    static constexpr double RestartWaitSeconds = 10.0;

private:
    ReadResult ReadOnce(SortOrder order, Failure& failure, bool& cancelled, const RowSink& sink);
    void TakeCopyRows(ArrivingRows& rows, std::exception_ptr& error);
    bool BackOff(double& delay, double deadline);
    void ExpectRows(ArrivingRows& arriving);

    Connection& connection_;
    std::int32_t fieldCount_ = 0;
    std::atomic<std::int64_t>* rowsReceived_ = nullptr;
};

} // namespace vx
