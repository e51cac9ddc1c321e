// The session with the server: it owns the connection record and runs every piece of work on the
// connection's own thread, so that the windows never wait on the server, and hands each result
// back once, on the thread that started the work. It holds nothing of the client table but the
// work in flight; what a result means is its caller's to decide.
#pragma once

#include "db/ClientDatabase.h"

#include <QFuture>
#include <QFutureWatcher>
#include <QObject>
#include <QThreadPool>
#include <QTimer>
#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace vx {

class DatabaseSession : public QObject {
    Q_OBJECT
public:
    // How long a statement may go on after a cancel before its connection is closed.
    static constexpr int CancelGraceMs = 3000;

    // What the listening between pieces of work heard from the other copies.
    using Heard = vx::Heard;

    // What a piece of work brings back from the connection's thread.
    struct Result {
        Report report;
        ReadResult rows;
        Change change = Change::Done;
        std::string newId;
        std::vector<std::string> newIds; // of clients put back under new Ids, in their order
        ClientFields current;            // the server's texts of a client another user changed
        // How each client of a change of several ended, and the server's texts of those another
        // user changed, in the order the clients were given.
        std::vector<Change> changes;
        std::vector<ClientFields> currents;
        bool created = false;
        DropResult drop;
        std::optional<std::int32_t> dbState; // as the connection record has it after the work
        std::uint64_t connections = 0;       // connections opened so far, after the work
        Heard heard;                         // the listening's
        std::exception_ptr error;            // what the work threw
    };
    using Work = std::function<void(ClientDatabase&, Result&)>;
    using Done = std::function<void(Result&)>;
    using Hear = std::function<void(Heard&)>;

    explicit DatabaseSession(QObject* parent = nullptr);
    ~DatabaseSession() override; // what runs is abandoned; the connection closes

    // Starts work on the connection's thread and returns at once; done gets its result on this
    // object's thread, once, unless the work was given up. Work runs one piece after another.
    void Start(Work work, Done done);
    // Runs work on the connection's thread and waits for it: the steps of start-up and of the end.
    Result RunAndWait(const Work& work);

    // Between pieces of work the connection listens for the other copies' announcements, without
    // blocking anything: a piece of work started ends the listening at once. What was heard goes
    // to hear, on this object's thread, the clients named fetched in one statement with those of
    // FetchAlso; a burst of announcements is gathered first. A lost connection is reopened every
    // few seconds, quietly; the copy to take the new connection (Heard::connections) as a sign
    // that announcements were missed. A drop or a create announced is followed once the server
    // shows it (ChangeChannel::Hear; DBState follows). An empty hear stops the listening.
    void Listen(Hear hear);
    // Ids whose clients the next listening fetches, whether announced or not.
    void FetchAlso(std::vector<std::string> ids);

    // Work started whose result is still to be handed back.
    bool Busy() const { return static_cast<bool>(job_); }
    // Nothing runs on the connection or waits for it but the listening: also no work given up
    // and still draining.
    bool Idle() const;
    // Hands on, from the connection's thread, the rows so far of the read numbered read (RowSink):
    // rowsArrived brings them to this object's thread.
    void HandOn(std::uint64_t read, ClientRows&& rows);
    // Rows the running read has received so far.
    std::int64_t RowsReceived() const { return rowsReceived_.load(std::memory_order_relaxed); }
    // Results of the connection record not yet released, and the server process of its
    // connection (0 without one): for the tests' look between operations.
    long LiveResults() const { return db_.LiveResults(); }
    int ServerProcess() const { return db_.ServerProcess(); }

    // Asks the server to cancel the running work. Work given up hands back nothing, and the caller
    // need not wait for it; other work hands back what the server said. A statement the server has
    // not stopped after CancelGraceMs has its connection closed.
    void Cancel(bool giveUp);
    // Shuts the connection of work given up that still runs, without waiting for the server's
    // answer to the cancel: for an end that must not wait on a stalled network.
    void AbandonGivenUp();
    // Cancels what runs and waits for its end, for a few seconds at most, closing the connection
    // of what still runs then; hands back its result before returning.
    void Settle();

signals:
    void rowsArrived(std::uint64_t read, std::shared_ptr<vx::ClientRows> rows);

private:
    struct Job;
    void StartListening();
    void StopListening();
    std::uint64_t Queue(Work work, std::shared_ptr<Job> job);
    void Deliver(std::shared_ptr<Job> job); // a copy: job_ itself goes
    // Waits for the work queued last, and with it for all before; false when ms ran out first
    // (ms < 0: no limit). Not QThreadPool::waitForDone, which ends the pool's thread, and the
    // connection would move to another.
    bool WaitForLast(int ms);

    ClientDatabase db_; // the connection thread's alone while work runs
    // One thread that never expires: libpq's connection stays on the thread that opened it.
    QThreadPool pool_;
    std::shared_ptr<Job> job_;      // the work whose result is still to come
    std::shared_ptr<Job> last_;     // the work queued last
    std::shared_ptr<Job> lastWork_; // the work queued last but the listening
    std::uint64_t lastId_ = 0;      // the last work queued, for the canceller
    std::uint64_t graceFor_ = 0;
    std::uint64_t givenUp_ = 0; // the last work given up
    std::atomic<std::int64_t> rowsReceived_ = 0;
    QTimer grace_;
    Hear hear_;
    std::shared_ptr<Job> listening_; // the listening running, until what it heard is handed back
    std::atomic<bool> stopListening_ = false;
    std::vector<std::string> toFetch_;
    bool fetchFailed_ = false; // the last fetch failed: the next waits a while first
};

} // namespace vx
