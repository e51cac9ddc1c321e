#include "db/ClientReader.h"

#include "db/CopyRows.h"
#include "db/Sql.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <libpq-fe.h>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>

namespace vx {

using namespace sql;

const char* SortColumn(SortOrder order) {
    switch (order) {
    case SortOrder::Phone:
        return "vcPhone";
    case SortOrder::Address:
        return "vcAddress";
    case SortOrder::Name:
        break;
    }
    return "vcName";
}

ReadResult ClientReader::Read(const char* dbName, SortOrder order, Report& report,
                              const RowSink& sink, const std::function<void(Report&)>& opened) {
    if (!connection_.Known()) {
        report.failures.push_back({.what = ReadFailed, .explanation = NoConnection});
        return std::nullopt;
    }
    const Canceller& cancelling = connection_.Cancelling();
    // A read changes nothing, so one that lost its connection, or found the server going or
    // coming (a restart), runs again on a new connection, the server given time to come back:
    // a few seconds, backing off. A read lost twice more on connections that opened well is
    // something else, and fails.
    double deadline = 0; // from the first failure
    double delay = 0.1;
    for (int lost = 0;;) {
        Failure failure{.what = ReadFailed};
        bool again = false;
        if (connection_.Revive(dbName)) {
            opened(report);
            bool cancelled = false;
            ReadResult rows = ReadOnce(order, failure, cancelled, sink);
            if (rows)
                return rows;
            if (cancelled) {
                report.cancelled = true;
                return std::nullopt;
            }
            again = (connection_.Lost() || Restarting(failure.state)) && ++lost < 3;
        } else {
            failure = connection_.OpenFailure(ReadFailed);
            again = RestartingServer(failure.explanation);
        }
        if (again && deadline == 0)
            deadline = Now() + RestartWaitSeconds;
        if (!again || cancelling.Requested() || !BackOff(delay, deadline)) {
            if (cancelling.Requested())
                report.cancelled = true;
            if (report.cancelled)
                return std::nullopt;
            report.failures.push_back(std::move(failure));
            return std::nullopt;
        }
        connection_.Close();
    }
}

// Waits delay seconds, or less when the deadline comes first, and doubles it up to a second;
// false when the deadline has passed or the user cancelled meanwhile.
bool ClientReader::BackOff(double& delay, double deadline) {
    const Canceller& cancelling = connection_.Cancelling();
    const double until = std::min(Now() + delay, deadline);
    while (Now() < until) {
        if (cancelling.Requested())
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    delay = std::min(delay * 2, 1.0);
    return Now() < deadline && !cancelling.Requested();
}

// The rows come as the server sends them, COPY's text form, each line parsed straight into the
// store and released at once: the parse keeps pace with the wire, and the table never lies in
// memory twice. With a sink the rows are handed on as they come.
ReadResult ClientReader::ReadOnce(SortOrder order, Failure& failure, bool& cancelled,
                                  const RowSink& sink) {
    pg_conn* const conn = connection_.get();
    const Canceller& cancelling = connection_.Cancelling();
    ArrivingRows arriving(sink);
    ExpectRows(arriving);
    const std::string sql =
        std::string("COPY (") + SelectClients + SortColumn(order) + ") TO STDOUT";
    if (!PQsendQuery(conn, sql.c_str())) {
        failure.explanation = PQerrorMessage(conn);
        return std::nullopt;
    }
    bool finished = false; // the last result said the statement succeeded
    bool failed = false;
    int fields = 0;
    std::exception_ptr error;
    // Every result is taken, whatever happened before, so that the connection is ready for the
    // next statement.
    while (PGresult* next = PQgetResult(conn)) {
        const ResultHandle result = OwnResult(next);
        const ExecStatusType status = PQresultStatus(next);
        if (status == PGRES_COPY_OUT) {
            fields = PQnfields(next);
            TakeCopyRows(arriving, error);
            continue;
        }
        if (failed || error)
            continue;
        if (status != PGRES_COMMAND_OK) {
            failed = true;
            const bool asked =
                cancelling.Requested() && !cancelling.Abandoned() && StateOf(next) == QueryCanceled;
            cancelled = asked || cancelling.Abandoned();
            failure.explanation = PQresultErrorMessage(next);
            failure.state = StateOf(next);
            continue;
        }
        finished = true;
    }
    if (error)
        std::rethrow_exception(error);
    if (failed || !finished) {
        if (!failed) {
            cancelled = cancelling.Abandoned();
            failure.explanation = PQerrorMessage(conn);
        }
        return std::nullopt;
    }
    fieldCount_ = fields;
    return arriving.Finish();
}

// What the server's statistics say the table holds, less what its pages hold beside the texts
// and a little more (the room for the rest comes as it is needed; room made in vain would be held
// for nothing): the read makes room for it at once. Without statistics, nothing.
void ClientReader::ExpectRows(ArrivingRows& arriving) {
    const ResultHandle result = OwnResult(PQexec(connection_.get(), TableSize));
    if (PQresultStatus(result.get()) != PGRES_TUPLES_OK || PQntuples(result.get()) != 1)
        return;
    const std::int64_t rows = std::strtoll(PQgetvalue(result.get(), 0, 0), nullptr, 10);
    const std::int64_t heapBytes = std::strtoll(PQgetvalue(result.get(), 0, 1), nullptr, 10);
    constexpr std::int64_t BesideTheTexts = 32; // a row's header, its Id and its fields' lengths
    constexpr std::int64_t LongestLikely = 256; // bytes of text a row, at most expected
    const std::int64_t texts = std::min(heapBytes - rows * BesideTheTexts, rows * LongestLikely);
    arriving.Expect(rows * 9 / 10, texts * 9 / 10);
}

// The lines of a COPY under way, up to its end; every line is taken and released, whatever
// happened before. An error (out of memory, a line that is no row) drops the rows and stays.
void ClientReader::TakeCopyRows(ArrivingRows& arriving, std::exception_ptr& error) {
    std::string scratch;
    std::int64_t uncounted = 0;
    bool counted = false;
    for (;;) {
        char* line = nullptr;
        const int length = PQgetCopyData(connection_.get(), &line, 0);
        if (length < 0)
            break; // -1 the end, -2 a failure: the next result says which
        const std::unique_ptr<char, void (*)(void*)> owned(line, PQfreemem);
        if (error)
            continue;
        try {
            if (!AppendCopyRow(arriving.Rows(), std::string_view(line, std::size_t(length)),
                               scratch))
                throw std::runtime_error("The server sent a row of the read that is not the "
                                         "client's four fields.");
            arriving.Added();
        } catch (...) {
            error = std::current_exception();
            arriving.Drop();
        }
        // The first row is counted at once: whoever shows the progress knows the rows have begun.
        if ((++uncounted == 256 || !counted) && rowsReceived_) {
            counted = true;
            rowsReceived_->fetch_add(uncounted, std::memory_order_relaxed);
            uncounted = 0;
        }
    }
    if (rowsReceived_)
        rowsReceived_->fetch_add(uncounted, std::memory_order_relaxed);
}

} // namespace vx
