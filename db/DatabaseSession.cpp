#include "db/DatabaseSession.h"

#include <QMetaObject>
#include <libpq-fe.h>
#include <utility>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace vx {
namespace {

#if defined(__x86_64__)
__attribute__((target("avx"))) void ZeroUpper() {
    _mm256_zeroupper();
}
#endif

// A thread starts with its parent's vector registers, and the window's start (Qt's drawing
// code) can leave their upper halves in use. The string functions libc picks on recent
// processors never clear that state, and until something does every older SSE instruction pays
// for it: libpq's copying of each row made a read of a million clients a fifth slower.
void ClearUpperVectorState() {
#if defined(__x86_64__)
    if (__builtin_cpu_supports("avx"))
        ZeroUpper();
#endif
}

} // namespace

DatabaseSession::DatabaseSession(QObject* parent) : QObject(parent) {
    qRegisterMetaType<Operation>();
    qRegisterMetaType<Outcome>();
    db_.CountRowsIn(&rowsReceived_);
    grace_.setSingleShot(true);
    grace_.setInterval(CancelGraceMs);
    connect(&grace_, &QTimer::timeout, this, [this] { db_.Cancelling().Abandon(graceFor_); });
    thread_ = std::thread([this] { WorkerLoop(); });
}

DatabaseSession::~DatabaseSession() {
    {
        const std::lock_guard lock(mutex_);
        stop_ = true;
        queue_.clear();
    }
    // Whatever runs ends now: its socket is shut, so the waiting call returns at once.
    db_.Cancelling().Request(nextId_);
    db_.Cancelling().Abandon(nextId_);
    wake_.notify_all();
    thread_.join();
}

void DatabaseSession::WorkerLoop() {
    std::unique_lock lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return stop_ || !queue_.empty(); });
        if (stop_)
            return;
        auto [id, work] = std::move(queue_.front());
        queue_.pop_front();
        runningId_ = id;
        lock.unlock();
        Result result;
        result.id = id;
        ClearUpperVectorState();
        db_.Begin(id);
        try {
            work(db_, result);
        } catch (...) {
            result.error = std::current_exception();
        }
        db_.End();
        result.dbState = db_.DBState();
        lock.lock();
        runningId_ = 0;
        done_.push_back(std::move(result));
        idle_.notify_all();
        QMetaObject::invokeMethod(
            this, [this] { Collect(); }, Qt::QueuedConnection);
    }
}

std::uint64_t DatabaseSession::Submit(Work work) {
    std::uint64_t id = 0;
    {
        const std::lock_guard lock(mutex_);
        id = ++nextId_;
        queue_.emplace_back(id, std::move(work));
    }
    wake_.notify_all();
    return id;
}

bool DatabaseSession::WaitForWorker(int ms) {
    std::unique_lock lock(mutex_);
    const auto idle = [this] { return queue_.empty() && runningId_ == 0; };
    if (ms < 0) {
        idle_.wait(lock, idle);
        return true;
    }
    return idle_.wait_for(lock, std::chrono::milliseconds(ms), idle);
}

bool DatabaseSession::Idle() {
    return !Busy() && WaitForWorker(0);
}

void DatabaseSession::RunAndWait(Work work) {
    Submit(std::move(work));
    WaitForWorker(-1);
    Collect();
}

int DatabaseSession::ServerProcess() const {
    return db_.Connection() ? PQbackendPID(db_.Connection()) : 0;
}

void DatabaseSession::RestoreState(std::int32_t dbState) {
    RunAndWait([dbState](ClientDatabase& db, Result&) { db.RestoreState(dbState); });
}

bool DatabaseSession::Connect(const std::string& host, const std::string& port, SortOrder order,
                              std::string& failure) {
    bool connected = false;
    RunAndWait([&](ClientDatabase& db, Result&) { connected = db.Connect(host, port, failure); });
    if (connected && dbState_ == DBCreated)
        Read(order);
    return connected;
}

void DatabaseSession::Settle() {
    Cancel();
    if (!WaitForWorker(CancelGraceMs)) {
        std::uint64_t last = 0;
        {
            const std::lock_guard lock(mutex_);
            last = nextId_;
        }
        db_.Cancelling().Abandon(last);
        WaitForWorker(-1);
    }
    Collect();
}

void DatabaseSession::Disconnect() {
    Settle();
    RunAndWait([](ClientDatabase& db, Result&) { db.Disconnect(); });
}

bool DatabaseSession::Start(Operation op, Pending pending, Work work) {
    pending.op = op;
    pending.id = Submit(std::move(work));
    pending_ = std::move(pending);
    running_ = op;
    emit Started(op);
    return true;
}

bool DatabaseSession::Read(SortOrder order) {
    if (Busy())
        return false;
    Pending pending;
    pending.sort = order;
    return Start(Operation::Read, std::move(pending), [this, order](ClientDatabase& db, Result& r) {
        rowsReceived_ = 0;
        r.rows = db.ReadClients(order, r.report);
    });
}

bool DatabaseSession::Insert(const ClientFields& fields) {
    if (Busy())
        return false;
    // The grid shows the row before the server has it; its Id comes with the answer.
    Pending pending;
    pending.row = rows_.rowCount();
    rows_.AppendRow({fields[0], fields[1], fields[2], {}});
    return Start(Operation::Insert, std::move(pending), [fields](ClientDatabase& db, Result& r) {
        r.change = db.InsertClient(fields[0], fields[1], fields[2], r.newId, r.report);
    });
}

bool DatabaseSession::Update(int row, const ClientFields& fields) {
    if (Busy() || row < 0 || row >= rows_.rowCount())
        return false;
    Pending pending;
    pending.row = row;
    pending.before = FieldsOf(row);
    SetFields(row, fields);
    const std::string id(rows_.Cell(IdColumn, row));
    const ClientFields before = pending.before;
    return Start(
        Operation::Update, std::move(pending), [fields, id, before](ClientDatabase& db, Result& r) {
            r.change = db.UpdateClient(fields[0], fields[1], fields[2], id, before, r.report);
        });
}

bool DatabaseSession::Delete(int row) {
    if (Busy() || row < 0 || row >= rows_.rowCount())
        return false;
    Pending pending;
    pending.row = row;
    const std::string id(rows_.Cell(IdColumn, row));
    return Start(Operation::Delete, std::move(pending),
                 [id, before = FieldsOf(row)](ClientDatabase& db, Result& r) {
                     r.change = db.DeleteClient(id, before, r.report);
                 });
}

bool DatabaseSession::Restore(const ClientFields& fields, const std::string& id) {
    if (Busy())
        return false;
    Pending pending;
    pending.row = rows_.rowCount();
    rows_.AppendRow({fields[0], fields[1], fields[2], id});
    return Start(Operation::Restore, std::move(pending),
                 [fields, id](ClientDatabase& db, Result& r) {
                     r.change = db.RestoreClient(fields[0], fields[1], fields[2], id, r.report);
                 });
}

bool DatabaseSession::Create(SortOrder order) {
    if (Busy())
        return false;
    Pending pending;
    pending.sort = order;
    return Start(Operation::Create, std::move(pending),
                 [this, order](ClientDatabase& db, Result& r) {
                     rowsReceived_ = 0;
                     CreateResult created = db.CreateDatabaseAndTable(order, r.report);
                     r.created = created.Created;
                     r.rows = std::move(created.Rows);
                 });
}

bool DatabaseSession::Drop() {
    if (Busy())
        return false;
    // The grid keeps only its title row, whatever follows; a drop cancelled before it changed
    // anything gives the rows back.
    Pending pending;
    pending.dropped = rows_.TakeRows();
    return Start(Operation::Drop, std::move(pending),
                 [](ClientDatabase& db, Result& r) { r.drop = db.DropDatabaseAndTable(r.report); });
}

void DatabaseSession::Cancel() {
    if (!Busy())
        return;
    db_.Cancelling().Request(pending_.id);
    graceFor_ = pending_.id;
    grace_.start();
    if (pending_.op != Operation::Read)
        return; // a write waits for the server to say what became of it
    // A read changes nothing: the window need not wait for the server to stop sending. Its rows
    // are dropped when it ends; the next operation waits for that.
    pending_ = {};
    running_ = Operation::None;
    Outcome outcome;
    outcome.Op = Operation::Read;
    outcome.Cancelled = true;
    emit Finished(outcome);
}

void DatabaseSession::Collect() {
    std::deque<Result> done;
    {
        const std::lock_guard lock(mutex_);
        done.swap(done_);
    }
    for (Result& result : done)
        Apply(result);
}

void DatabaseSession::Apply(Result& result) {
    dbState_ = result.dbState;
    if (result.id != pending_.id || running_ == Operation::None)
        return; // a read given up, or a step of start-up or of the end
    grace_.stop();
    Outcome outcome;
    outcome.Op = pending_.op;
    outcome.Messages = std::move(result.report.Messages);
    outcome.Cancelled = result.report.Cancelled;
    outcome.Error = result.error;
    outcome.RowChange = result.change;
    ApplyRows(result, outcome);
    pending_ = {};
    running_ = Operation::None;
    emit Finished(outcome);
}

// Puts the rows where the operation's answer says they are.
void DatabaseSession::ApplyRows(Result& result, Outcome& outcome) {
    const int row = pending_.row;
    switch (pending_.op) {
    case Operation::Read:
    case Operation::Create:
        if (result.rows) {
            rows_.ReplaceRows(std::move(*result.rows));
            outcome.RowsRead = true;
            outcome.Sort = pending_.sort;
        }
        outcome.StateChanged = result.created;
        break;
    case Operation::Insert:
        if (result.change == Change::Cancelled)
            rows_.EraseRows(row, 1);
        else
            rows_.SetCell(IdColumn, row, result.newId);
        break;
    case Operation::Update:
        // A refused update keeps the texts the grid shows; a cancelled one changed nothing.
        if (result.change == Change::Cancelled)
            SetFields(row, pending_.before);
        else if (result.change == Change::NoRow)
            rows_.EraseRows(row, 1);
        break;
    case Operation::Delete:
        // Whatever the server said, unless the user cancelled: the next read shows the row again
        // if it is still there.
        if (result.change != Change::Cancelled)
            rows_.EraseRows(row, 1);
        break;
    case Operation::Restore:
        // The row stays only where the table has it again.
        if (result.change != Change::Done)
            rows_.EraseRows(row, 1);
        break;
    case Operation::Drop:
        if (result.drop.Untouched)
            rows_.ReplaceRows(std::move(pending_.dropped));
        outcome.StateChanged = result.drop.Sent;
        break;
    case Operation::None:
        break;
    }
}

ClientFields DatabaseSession::FieldsOf(int row) const {
    return {std::string(rows_.Cell(NameColumn, row)), std::string(rows_.Cell(PhoneColumn, row)),
            std::string(rows_.Cell(AddressColumn, row))};
}

void DatabaseSession::SetFields(int row, const ClientFields& fields) {
    rows_.SetCell(NameColumn, row, fields[0]);
    rows_.SetCell(PhoneColumn, row, fields[1]);
    rows_.SetCell(AddressColumn, row, fields[2]);
}

} // namespace vx
