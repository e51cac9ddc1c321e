#include "db/ChangeChannel.h"

#include "core/ClientId.h"
#include "db/Sql.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <libpq-fe.h>
#include <malloc.h>
#include <memory>
#include <poll.h>
#include <sys/eventfd.h>
#include <thread>
#include <unistd.h>
#include <unordered_set>

namespace vx {
namespace {

// How long a copy that stepped off its database at a drop claimed watches for the database to go:
// the dropping copy waits a few seconds for the others to leave, then drops it.
constexpr double DropWatchSeconds = 6.0;
// How long drop claims are not followed after one the server did not show.
constexpr double DropClaimsIgnoredSeconds = 30.0;
// After a storm of announcements this many, the memory their handling took is given back.
constexpr std::size_t StormFrom = 100'000;

// An announcement as the program and the table's trigger write it, or nothing: "I 17", "U 17",
// "D 17" with an Id by the one rule, or "T", "C", "X" alone. Anything else is somebody else's,
// or hostile, and is dropped.
std::optional<Announcement> Parse(std::string_view text) {
    if (text.size() == 1 && (text[0] == Announcement::Emptied || text[0] == Announcement::Created ||
                             text[0] == Announcement::Dropping))
        return Announcement{static_cast<Announcement::Kind>(text[0]), {}};
    if (text.size() < 3 || text[1] != ' ' || !IsClientId(text.substr(2)))
        return std::nullopt;
    switch (text[0]) {
    case Announcement::Added:
    case Announcement::Changed:
    case Announcement::Deleted:
        return Announcement{static_cast<Announcement::Kind>(text[0]), std::string(text.substr(2))};
    default:
        return std::nullopt;
    }
}

// Calls take for each announcement of the channel that has arrived on conn, this connection's
// own left out, and frees each as it goes.
template <typename Take> void Drain(PGconn* conn, Take take) {
    if (!conn || PQstatus(conn) == CONNECTION_BAD)
        return;
    PQconsumeInput(conn); // a lost connection shows at the next statement
    const int own = PQbackendPID(conn);
    while (PGnotify* note = PQnotifies(conn)) {
        const std::unique_ptr<PGnotify, void (*)(void*)> owned(note, PQfreemem);
        if (note->be_pid == own || std::strcmp(note->relname, ChangesChannel) != 0)
            continue;
        if (const std::optional<Announcement> announcement = Parse(note->extra ? note->extra : ""))
            take(*announcement);
    }
}

// Sorts ids and leaves each once.
void Compact(std::vector<std::int32_t>& ids) {
    std::sort(ids.begin(), ids.end());
    ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
}

} // namespace

ChangeChannel::ChangeChannel(Connection& connection)
    : connection_(connection), wake_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
    connection_.OnOpen([this](pg_conn* conn) { OnOpen(conn); });
}

ChangeChannel::~ChangeChannel() {
    if (wake_ >= 0)
        ::close(wake_);
}

void ChangeChannel::OnOpen(pg_conn* conn) {
    if (listening_)
        sql::Run(conn, sql::ListenToChanges, {}); // a failure shows at the next statement
}

bool ChangeChannel::Listen(const char* failure, Report& report) {
    listening_ = true;
    const ResultHandle result = sql::Run(connection_.get(), sql::ListenToChanges, {});
    if (sql::Done(result.get()))
        return true;
    report.failures.push_back({.what = failure, .explanation = PQresultErrorMessage(result.get())});
    return false;
}

std::vector<Announcement> ChangeChannel::Take() {
    std::vector<Announcement> taken;
    Drain(connection_.get(),
          [&](const Announcement& announcement) { taken.push_back(announcement); });
    return taken;
}

void ChangeChannel::Gathered::Add(const Announcement& announcement) {
    ++count;
    switch (announcement.what) {
    case Announcement::Emptied:
        emptied = true;
        return;
    case Announcement::Dropping:
        dropping = true;
        return;
    case Announcement::Created:
        created = true;
        return;
    default:
        break;
    }
    if (tooMany)
        return; // read whole: no Id need be kept
    ids.push_back(*ClientIdNumber(announcement.id));
    if (ids.size() < 2 * MostFetched)
        return;
    Compact(ids);
    if (ids.size() > MostFetched) {
        tooMany = true;
        std::vector<std::int32_t>().swap(ids);
    }
}

// Takes what has arrived; true when anything came.
bool ChangeChannel::TakeInto(Gathered& gathered) {
    const std::size_t before = gathered.count;
    Drain(connection_.get(), [&](const Announcement& announcement) { gathered.Add(announcement); });
    return gathered.count != before;
}

bool ChangeChannel::Wait(int ms) {
    pollfd waiting[2] = {{connection_.get() ? PQsocket(connection_.get()) : -1, POLLIN, 0},
                         {wake_, POLLIN, 0}};
    if (::poll(waiting, 2, ms) <= 0)
        return false;
    if (waiting[1].revents & POLLIN) {
        std::uint64_t count = 0;
        [[maybe_unused]] const auto got = ::read(wake_, &count, sizeof count);
    }
    return (waiting[0].revents & (POLLIN | POLLHUP | POLLERR)) != 0;
}

void ChangeChannel::Wake() {
    const std::uint64_t one = 1;
    [[maybe_unused]] const auto put = ::write(wake_, &one, sizeof one);
}

std::optional<Fetched> ChangeChannel::Fetch(const std::vector<std::string>& ids, Report& report,
                                            bool* refused) {
    const std::string array = sql::IdArray(ids);
    const ResultHandle result = sql::Run(connection_.get(), sql::SelectBatch, {&array});
    if (!sql::Rows(result.get())) {
        if (refused)
            *refused = !connection_.Lost() && !connection_.Cancelling().Requested();
        report.failures.push_back(
            {.what = sql::ReadFailed, .explanation = PQresultErrorMessage(result.get())});
        return std::nullopt;
    }
    Fetched fetched;
    sql::AppendRows(fetched.rows, result.get());
    std::unordered_set<std::string_view> present;
    for (int r = 0; r < fetched.rows.Count(); ++r)
        present.insert(fetched.rows.Cell(ClientField::Id, r));
    for (const std::string& id : ids)
        if (!present.contains(id))
            fetched.gone.push_back(id);
    return fetched;
}

bool ChangeChannel::ListenQuietly(const char* dbName) {
    if (!connection_.Known())
        return false;
    const bool listened = listening_;
    const std::uint64_t opened = connection_.Opened();
    listening_ = true;
    if (connection_.get() && !connection_.Lost() && connection_.Revive(dbName)) {
        if (!listened && connection_.Opened() == opened) {
            Report unused; // the next operation finds the same failure and says it
            return Listen(sql::ReadFailed, unused);
        }
        return true;
    }
    // Quick: the window's next command waits behind this attempt.
    return connection_.Open(connection_.Database() ? connection_.Database() : dbName, true);
}

std::optional<bool> ChangeChannel::PairThere() {
    const bool opened = connection_.Open(ClientsDBName, true);
    if (opened) {
        const long tables = sql::CountOf(sql::Run(connection_.get(), sql::TableExists, {}));
        if (tables != 0)
            return tables > 0 ? std::optional(true) : std::nullopt;
    }
    if (!connection_.Open(TemplateDBName, true))
        return std::nullopt;
    if (opened)
        return false; // the database is there without its table
    // Not to be reached is not to be gone: the database must be missing from the server's list.
    const long databases = sql::CountOf(sql::Run(connection_.get(), sql::DatabaseExists, {}));
    return databases == 0 ? std::optional(false) : std::nullopt;
}

// A drop claimed: the copy steps off the database, so that a real drop need not wait for it, and
// watches from "template1" whether it goes. True once the server shows it gone (the connection
// then stays on "template1"); false, the copy back on the database, when it stays with its table.
bool ChangeChannel::DropShown() {
    if (connection_.Open(TemplateDBName, true)) {
        for (const double until = sql::Now() + DropWatchSeconds;;) {
            const long databases =
                sql::CountOf(sql::Run(connection_.get(), sql::DatabaseExists, {}));
            if (databases == 0)
                return true;
            if (databases < 0 || sql::Now() > until)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    }
    const std::optional<bool> there = PairThere();
    if (there == false)
        return true;
    if (!there)
        connection_.Aim(ClientsDBName); // the next listening tries again
    dropClaimsIgnoredUntil_ = sql::Now() + DropClaimsIgnoredSeconds;
    return false;
}

// A create claimed, heard on "template1": the copy joins only a database that is there with its
// table; otherwise it stays where it was.
bool ChangeChannel::CreateShown() {
    if (PairThere() == true)
        return true;
    if (!connection_.Open(TemplateDBName, true))
        connection_.Aim(TemplateDBName);
    return false;
}

void ChangeChannel::Hear(const std::atomic<bool>& stop, std::vector<std::string> ids,
                         bool waitFirst, std::int32_t dbState, Heard& heard) {
    using Clock = std::chrono::steady_clock;
    heard.dbState = dbState;
    const char* dbName = dbState == DBCreated ? ClientsDBName : TemplateDBName;
    const std::uint64_t opened = connection_.Opened();
    if (!ListenQuietly(dbName)) {
        // A drop ends the connections to the database it drops: the copy learns of it so when it
        // missed the claim, or did not follow it.
        if (dbState == DBCreated && !stop && connection_.Known()) {
            const std::optional<bool> there = PairThere();
            if (there == false) {
                heard.stateChanged = true;
                heard.dbState = DBNotCreated;
                return;
            }
            if (!there)
                connection_.Aim(dbName); // the server cannot say: the database is tried again
        }
        if (!stop)
            Wait(ReconnectEveryMs); // only a wake ends it
        heard.unfetched = std::move(ids);
        return;
    }
    if (connection_.Opened() != opened) {
        heard.unfetched = std::move(ids); // the copy hears of the new connection at once
        return;
    }
    if (waitFirst && !stop)
        Wait(ReconnectEveryMs); // a fetch failed: not at once
    Gathered gathered;
    bool any = false;
    while (!stop) {
        any = TakeInto(gathered) || any;
        if (any || !ids.empty() || connection_.Lost())
            break;
        Wait(30'000);
    }
    // A transaction's announcements arrive together, a large one in several reads.
    const auto until = Clock::now() + std::chrono::milliseconds(GatherMs);
    while (any && !stop && !connection_.Lost()) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(until - Clock::now()).count();
        if (left <= 0 || !Wait(static_cast<int>(std::min<long long>(left, 5))))
            break;
        TakeInto(gathered);
    }
    const bool followDrop = sql::Now() >= dropClaimsIgnoredUntil_;
    if (gathered.dropping && dbState == DBCreated && followDrop && DropShown()) {
        heard.stateChanged = true;
        heard.dbState = DBNotCreated;
    } else if (gathered.created && dbState != DBCreated && CreateShown()) {
        heard.stateChanged = true;
        heard.dbState = DBCreated;
    }
    Compact(gathered.ids);
    if (gathered.ids.size() > MostFetched)
        gathered.tooMany = true;
    // A table dropped or made anew is read whole: its clients need no fetch.
    if (heard.stateChanged || heard.dbState != DBCreated)
        return;
    if (gathered.emptied || gathered.tooMany) {
        heard.readWanted = true;
    } else {
        std::unordered_set<std::string> asked(ids.begin(), ids.end());
        for (const std::int32_t id : gathered.ids)
            if (std::string text = std::to_string(id); asked.insert(text).second)
                ids.push_back(std::move(text));
    }
    const bool storm = gathered.count >= StormFrom;
    gathered = {};
    if (storm)
        ::malloc_trim(0); // the storm's many small blocks go back to the system
    if (heard.readWanted || ids.empty())
        return;
    bool refused = false;
    if (!stop) {
        Report report; // a failure is met again by the next fetch or operation
        heard.fetched = Fetch(ids, report, &refused);
    }
    // A fetch the server refused for the statement's own sake is not made again, so that no
    // announcement can poison the fetches after it; the table is read whole instead.
    if (!heard.fetched && refused)
        heard.readWanted = true;
    else if (!heard.fetched)
        heard.unfetched = std::move(ids);
}

} // namespace vx
