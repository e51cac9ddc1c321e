#include "db/DatabaseSession.h"

#include <QSemaphore>
#include <QtConcurrent/QtConcurrentRun>
#include <algorithm>
#include <chrono>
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

// A piece of work from its start to the hand-back of its result.
struct DatabaseSession::Job {
    std::uint64_t id = 0;
    Done done;
    QFuture<Result> future;
    QSemaphore ended; // released once the work has run, for the timed wait of the end
    bool delivered = false;
};

DatabaseSession::DatabaseSession(QObject* parent) : QObject(parent) {
    pool_.setMaxThreadCount(1);
    pool_.setExpiryTimeout(-1);
    db_.CountRowsIn(&rowsReceived_);
    grace_.setSingleShot(true);
    grace_.setInterval(CancelGraceMs);
    connect(&grace_, &QTimer::timeout, this, [this] { db_.Cancelling().Abandon(graceFor_); });
}

DatabaseSession::~DatabaseSession() {
    pool_.clear();
    StopListening();
    // Whatever runs ends now: its socket is shut, so the waiting call returns at once.
    db_.Cancelling().EndAll(lastId_);
    pool_.waitForDone();
}

std::uint64_t DatabaseSession::Queue(Work work, std::shared_ptr<Job> job) {
    job->id = ++lastId_;
    job->future = QtConcurrent::run(&pool_, [this, job, work = std::move(work)] {
        Result result;
        ClearUpperVectorState();
        rowsReceived_ = 0;
        db_.Begin(job->id);
        try {
            work(db_, result);
        } catch (...) {
            result.error = std::current_exception();
        }
        db_.End();
        result.dbState = db_.DBState();
        result.connections = db_.Connections();
        job->ended.release();
        return result;
    });
    last_ = job;
    return job->id;
}

void DatabaseSession::Listen(Hear hear) {
    hear_ = std::move(hear);
    if (hear_)
        StartListening();
    else
        StopListening();
}

void DatabaseSession::FetchAlso(std::vector<std::string> ids) {
    toFetch_.insert(toFetch_.end(), std::make_move_iterator(ids.begin()),
                    std::make_move_iterator(ids.end()));
    StartListening();
}

void DatabaseSession::StartListening() {
    if (!hear_ || listening_ || job_)
        return;
    stopListening_ = false;
    const bool waitFirst = std::exchange(fetchFailed_, false);
    auto job = std::make_shared<Job>();
    Queue([this, ids = std::exchange(toFetch_, {}), waitFirst](
              ClientDatabase& db, Result& r) { db.Hear(stopListening_, ids, waitFirst, r.heard); },
          job);
    listening_ = job;
    auto* watcher = new QFutureWatcher<Result>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, job, watcher] {
        watcher->deleteLater();
        if (job != listening_)
            return;
        listening_.reset();
        Result result = job->future.takeResult();
        Heard& heard = result.heard;
        heard.connections = result.connections;
        heard.dbState = result.dbState.value_or(0);
        if (!heard.unfetched.empty()) {
            fetchFailed_ = !stopListening_; // not given way to other work: it failed
            toFetch_.insert(toFetch_.end(), heard.unfetched.begin(), heard.unfetched.end());
        }
        if (hear_)
            hear_(heard);
        StartListening();
    });
    watcher->setFuture(job->future);
}

// Ends the listening soon; what it heard is still handed back.
void DatabaseSession::StopListening() {
    if (!listening_)
        return;
    stopListening_ = true;
    db_.Wake();
}

void DatabaseSession::Start(Work work, Done done) {
    StopListening();
    auto job = std::make_shared<Job>();
    job->done = std::move(done);
    Queue(std::move(work), job);
    job_ = job;
    lastWork_ = job;
    // One hop back: the result comes to this thread through the watcher's queued signal.
    auto* watcher = new QFutureWatcher<Result>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, job, watcher] {
        watcher->deleteLater();
        Deliver(job);
    });
    watcher->setFuture(job->future);
}

void DatabaseSession::Deliver(std::shared_ptr<Job> job) {
    if (job->delivered || job != job_) {
        StartListening(); // work given up has ended: the connection is free again
        return;           // handed back already, or given up
    }
    job->delivered = true;
    job_.reset();
    grace_.stop();
    Result result = job->future.takeResult();
    job->done(result);
    StartListening();
}

DatabaseSession::Result DatabaseSession::RunAndWait(const Work& work) {
    StopListening();
    auto job = std::make_shared<Job>();
    Queue(work, job);
    lastWork_ = job;
    // Waited for on the semaphore, not the future: a future waited for before its work has
    // started runs that work on the waiting thread, beside the listening still on the connection.
    job->ended.acquire();
    job->ended.release(); // for whoever waits next
    Result result = job->future.takeResult();
    StartListening();
    return result;
}

bool DatabaseSession::WaitForLast(int ms) {
    if (!last_)
        return true;
    if (!last_->ended.tryAcquire(1, ms))
        return false;
    last_->ended.release(); // for whoever waits next
    return true;
}

bool DatabaseSession::Idle() const {
    return !Busy() && (!lastWork_ || lastWork_->future.isFinished());
}

void DatabaseSession::Cancel(bool giveUp) {
    if (!job_)
        return;
    db_.Cancelling().Request(job_->id);
    graceFor_ = job_->id;
    grace_.start();
    if (!giveUp)
        return;
    givenUp_ = job_->id;
    job_.reset(); // its rows are dropped when it ends; the next work waits for that
}

void DatabaseSession::AbandonGivenUp() {
    // Work queued after it is left alone: only what nobody waits for any more.
    if (givenUp_ != 0)
        db_.Cancelling().Abandon(givenUp_);
}

void DatabaseSession::Settle() {
    StopListening();
    if (!WaitForLast(CancelGraceMs)) {
        db_.Cancelling().Abandon(lastId_);
        WaitForLast(-1);
    }
    if (job_)
        Deliver(job_);
}

void DatabaseSession::HandOn(std::uint64_t read, ClientRows&& rows) {
    emit rowsArrived(read, std::make_shared<ClientRows>(std::move(rows)));
}

} // namespace vx
