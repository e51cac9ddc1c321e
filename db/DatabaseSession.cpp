#include "db/DatabaseSession.h"

#include <QSemaphore>
#include <QtConcurrent/QtConcurrentRun>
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
    // Whatever runs ends now: its socket is shut, so the waiting call returns at once.
    db_.Cancelling().Request(lastId_);
    db_.Cancelling().Abandon(lastId_);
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
        job->ended.release();
        return result;
    });
    last_ = job;
    return job->id;
}

void DatabaseSession::Start(Work work, Done done) {
    auto job = std::make_shared<Job>();
    job->done = std::move(done);
    Queue(std::move(work), job);
    job_ = job;
    // One hop back: the result comes to this thread through the watcher's queued signal.
    auto* watcher = new QFutureWatcher<Result>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, job, watcher] {
        watcher->deleteLater();
        Deliver(job);
    });
    watcher->setFuture(job->future);
}

void DatabaseSession::Deliver(std::shared_ptr<Job> job) {
    if (job->delivered || job != job_)
        return; // handed back already, or given up
    job->delivered = true;
    job_.reset();
    grace_.stop();
    Result result = job->future.takeResult();
    job->done(result);
}

DatabaseSession::Result DatabaseSession::RunAndWait(const Work& work) {
    auto job = std::make_shared<Job>();
    Queue(work, job);
    return job->future.takeResult(); // waits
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
    return !Busy() && (!last_ || last_->future.isFinished());
}

int DatabaseSession::ServerProcess() const {
    return db_.Connection() ? PQbackendPID(db_.Connection()) : 0;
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
    if (!WaitForLast(CancelGraceMs)) {
        db_.Cancelling().Abandon(lastId_);
        WaitForLast(-1);
    }
    if (job_)
        Deliver(job_);
}

} // namespace vx
