// The session with the server: it owns the connection record, the client rows the grid shows and
// the operation running now, and runs every statement on a thread of its own, so that the windows
// never wait on the server. Windows start operations and listen for their end; at most one runs at
// a time. The rows change where the operation says: a row to add appears at once, a row's new
// texts at once, and what the server refused or a cancel undid is put back when the answer comes.
#pragma once

#include "core/ClientTableModel.h"
#include "core/SortOrder.h"
#include "db/ClientDatabase.h"

#include <QObject>
#include <QTimer>
#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace vx {

enum class Operation { None, Read, Insert, Update, Delete, Restore, Create, Drop };

// Name, phone and address of a client, as typed.
using ClientFields = std::array<std::string, 3>;

// What the windows learn when an operation ends.
struct Outcome {
    Operation Op = Operation::None;
    // The failure texts, each for a box of its own, in the order they arose.
    std::vector<std::string> Messages;
    // Cancelled at the user's request: the rows and the table are as they were.
    bool Cancelled = false;
    // How a statement that changes one client ended.
    Change RowChange = Change::Done;
    // A create or a drop set DBState: the title follows.
    bool StateChanged = false;
    // A read's rows are now the grid's, ordered by Sort.
    bool RowsRead = false;
    SortOrder Sort = SortOrder::Name;
    // An error the operation raised (out of memory, a table too large to hold), for the window to
    // report as any other.
    std::exception_ptr Error;
};

class DatabaseSession : public QObject {
    Q_OBJECT
public:
    // How long a statement may go on after a cancel before its connection is closed.
    static constexpr int CancelGraceMs = 3000;

    explicit DatabaseSession(QObject* parent = nullptr);
    ~DatabaseSession() override; // what runs is abandoned; the connection closes

    ClientTableModel& Rows() { return rows_; }
    const ClientTableModel& Rows() const { return rows_; }
    std::int32_t DBState() const { return dbState_; }
    // The state the layout file keeps, handed in once at start, before Connect.
    void RestoreState(std::int32_t dbState);

    // The operation running now, and what a read has received so far.
    Operation Running() const { return running_; }
    bool Busy() const { return running_ != Operation::None; }
    // Nothing runs on the connection or waits for it: also no read that was given up and is
    // still being drained.
    bool Idle();
    std::int64_t RowsReceived() const { return rowsReceived_.load(std::memory_order_relaxed); }
    // Results of the connection record not yet released, and the server process of its
    // connection (0 without one): for the tests' look between operations.
    long LiveResults() const { return db_.LiveResults(); }
    int ServerProcess() const;

    // Opens the connection and waits for it: nothing is shown before start-up knows whether it
    // may go on. When the database exists, a read ordered by order starts. False when the
    // connection failed; failure holds the text to show.
    bool Connect(const std::string& host, const std::string& port, SortOrder order,
                 std::string& failure);
    // Cancels what runs and waits for its end, for a few seconds at most; what is still running
    // then has its connection closed.
    void Settle();
    // Closes the connection, waiting for what runs.
    void Disconnect();

    // Each starts an operation and returns at once; false, doing nothing, while another runs.
    // Rows are the model's.
    bool Read(SortOrder order);
    bool Insert(const ClientFields& fields);          // appends the row first
    bool Update(int row, const ClientFields& fields); // writes the row first
    bool Delete(int row);
    // Puts a deleted client back into the table under its own Id; the row is appended first and
    // goes again unless the server took it.
    bool Restore(const ClientFields& fields, const std::string& id);
    bool Create(SortOrder order);
    bool Drop(); // empties the rows first

    // Asks the server to cancel what runs. A read gives up at once (the rows stay as they were);
    // a write waits for the server to say what became of it. A statement the server has not
    // stopped after CancelGraceMs has its connection closed.
    void Cancel();

signals:
    void Started(vx::Operation op);
    void Finished(const vx::Outcome& outcome);

private:
    // What the thread brings back from an operation.
    struct Result {
        std::uint64_t id = 0;
        Report report;
        ReadResult rows;
        Change change = Change::Done;
        std::string newId;
        bool created = false;
        DropResult drop;
        std::int32_t dbState = DBNotCreated;
        std::exception_ptr error;
    };
    using Work = std::function<void(ClientDatabase&, Result&)>;

    // What the window side keeps of the running operation, to finish it when the answer comes.
    struct Pending {
        std::uint64_t id = 0;
        Operation op = Operation::None;
        int row = -1;
        ClientFields before; // an update's old texts
        SortOrder sort = SortOrder::Name;
        ClientRows dropped; // the rows a drop took away, put back when it changed nothing
    };

    bool Start(Operation op, Pending pending, Work work);
    std::uint64_t Submit(Work work);
    void RunAndWait(Work work);
    void WorkerLoop();
    bool WaitForWorker(int ms);
    void Collect();
    void Apply(Result& result);
    void ApplyRows(Result& result, Outcome& outcome);
    ClientFields FieldsOf(int row) const;
    void SetFields(int row, const ClientFields& fields);

    ClientTableModel rows_;
    std::int32_t dbState_ = DBNotCreated;
    Operation running_ = Operation::None;
    Pending pending_;
    std::uint64_t graceFor_ = 0; // the operation whose connection closes when grace_ runs out
    std::atomic<std::int64_t> rowsReceived_ = 0;
    QTimer grace_;

    // Shared with the thread.
    ClientDatabase db_; // the thread's alone while it runs
    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable idle_;
    std::deque<std::pair<std::uint64_t, Work>> queue_;
    std::deque<Result> done_;
    std::uint64_t nextId_ = 0;
    std::uint64_t runningId_ = 0; // 0 while the thread waits
    bool stop_ = false;
    std::thread thread_;
};

} // namespace vx

Q_DECLARE_METATYPE(vx::Operation)
Q_DECLARE_METATYPE(vx::Outcome)
