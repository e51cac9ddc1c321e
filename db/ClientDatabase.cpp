#include "db/ClientDatabase.h"

#include "core/ChangeTrigger.h"
#include "core/CodePages.h"
#include "db/Sql.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <libpq-fe.h>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace vx {
namespace {

using namespace sql;

// How long the drop waits for the other copies to close their connections.
constexpr double OthersLeaveSeconds = 3.0;

bool IsCancelled(const PGresult* result) {
    return StateOf(result) == QueryCanceled;
}

// Whether the guarded fields hold before's texts in now: a guarded write that reached no row
// found them so only when its deadline had passed.
bool Untouched(const ClientFields& before, const Guarded& guarded, const ClientFields& now) {
    for (std::size_t field = 0; field < before.size(); ++field)
        if (guarded[field] && now[field] != before[field])
            return false;
    return true;
}

Finding About(Finding::Kind kind, const std::string& id = {}) {
    Finding finding;
    finding.kind = kind;
    finding.id = id;
    return finding;
}

Finding Renewed(const std::string& id, const std::string& newId) {
    Finding finding = About(Finding::Kind::Renewed, id);
    finding.newId = newId;
    return finding;
}

Finding Changed(const std::string& id, ClientFields now, char again = 0) {
    Finding finding = About(Finding::Kind::ChangedByOther, id);
    finding.texts = std::move(now);
    finding.again = again;
    return finding;
}

Finding CannotRestore(const std::string& id, std::size_t total, bool lost) {
    Finding finding = About(Finding::Kind::CannotRestore, id);
    finding.total = total;
    finding.lost = lost;
    return finding;
}

Finding FateOf(WriteFate fate) {
    Finding finding = About(Finding::Kind::Fate);
    finding.fate = std::move(fate);
    return finding;
}

} // namespace

// The result of the statement being executed, kept in the record's lastResult_ until the
// operation is done with it.
class StatementResult {
public:
    StatementResult(ClientDatabase& db, pg_result* result) : db_(db) {
        db_.lastResult_ = OwnResult(result);
        if (result)
            ++db_.liveResults_;
        db_.lastState_ = StateOf(result);
    }
    ~StatementResult() {
        if (db_.lastResult_)
            --db_.liveResults_;
        db_.lastResult_.reset();
    }
    StatementResult(const StatementResult&) = delete;
    StatementResult& operator=(const StatementResult&) = delete;

    PGresult* get() const { return db_.lastResult_.get(); }
    bool Is(ExecStatusType expected) const { return PQresultStatus(get()) == expected; }

    // Stopped at the user's request: the server cancelled the statement.
    bool CancelledAsAsked() const {
        const Canceller& cancelling = db_.Cancelling();
        return cancelling.Requested() && !cancelling.Abandoned() && IsCancelled(get());
    }

    // The server's explanation. Without a result (a connection that failed to open) libpq's
    // explanation lies with the connection.
    std::string Why() const {
        return get() ? PQresultErrorMessage(get()) : PQerrorMessage(db_.Connection());
    }
    // The failure of the statement; a connection shut because the server never answered the
    // cancel leaves the outcome unknown.
    void AddFailure(const char* failure, Report& report) const {
        Failure said{.what = failure};
        said.unanswered = db_.Cancelling().Abandoned();
        if (!said.unanswered) {
            said.explanation = Why();
            said.state = StateOf(get());
            said.answered = true;
            said.lost = db_.Lost();
        }
        report.failures.push_back(std::move(said));
    }

private:
    ClientDatabase& db_;
};

ClientDatabase::ClientDatabase() = default;
ClientDatabase::~ClientDatabase() = default;

int ClientDatabase::ServerProcess() const {
    return Connection() ? PQbackendPID(Connection()) : 0;
}

// What became of a write given up earlier, once a connection found out, goes before what the
// operation has to say.
void ClientDatabase::SayLateNews(Report& report) {
    if (std::optional<WriteFate> news = givenUp_.TakeNews())
        report.failures.push_back({.earlier = true, .findings = {FateOf(std::move(*news))}});
}

// Statements are only sent on a connection; without one, the operation says so and stops.
bool ClientDatabase::Usable(const char* failure, Report& report) {
    if (!connection_.Known()) {
        report.failures.push_back({.what = failure, .explanation = NoConnection});
        return false;
    }
    if (connection_.Revive(dbName_)) {
        SayLateNews(report);
        return true;
    }
    report.failures.push_back(connection_.OpenFailure(failure));
    return false;
}

// A cancel asked for between two statements of an operation stops it before the next.
bool ClientDatabase::StopRequested(Report& report) const {
    if (connection_.Cancelling().Requested())
        report.cancelled = true;
    return report.cancelled;
}

// Runs a statement that returns no rows; a failure is reported, a cancel only marked.
// A failure with the server's code tolerated is Exists, and reported by nobody.
ClientDatabase::StatementEnd ClientDatabase::Execute(const char* sql, const char* failure,
                                                     Report& report, std::string_view tolerated) {
    lastState_.clear();
    if (StopRequested(report))
        return StatementEnd::Cancelled;
    return Send(sql, failure, report, tolerated);
}

// A statement of the create's pair that must be made: a cancel asked for does not stop it, and
// one the server cancelled (the request reached it while the statement ran) is sent again. Only
// one request goes out for an operation, so the second goes through.
ClientDatabase::StatementEnd ClientDatabase::Finishing(const char* sql, const char* failure,
                                                       Report& report, std::string_view tolerated) {
    const bool cancelled = report.cancelled;
    const StatementEnd outcome = Send(sql, failure, report, tolerated);
    if (outcome != StatementEnd::Cancelled)
        return outcome;
    report.cancelled = cancelled;
    return Send(sql, failure, report, tolerated);
}

// Execute without looking at a cancel asked for before: the statement goes out whatever.
ClientDatabase::StatementEnd ClientDatabase::Send(const char* sql, const char* failure,
                                                  Report& report, std::string_view tolerated) {
    const StatementResult result(*this, PQexec(Connection(), sql));
    if (result.Is(PGRES_COMMAND_OK))
        return StatementEnd::Done;
    if (result.CancelledAsAsked()) {
        report.cancelled = true;
        return StatementEnd::Cancelled;
    }
    lastMessage_ = result.Why();
    if (!tolerated.empty() && lastState_ == tolerated)
        return StatementEnd::Exists;
    result.AddFailure(failure, report);
    return StatementEnd::Failed;
}

pg_result*
ClientDatabase::ExecuteWithTexts(const char* sql,
                                 std::initializer_list<const std::string*> values) const {
    return RunRaw(Connection(), sql, values);
}

bool ClientDatabase::Connect(const std::string& host, const std::string& port, Failure& failure) {
    connection_.SetServer(host, port);
    dbName_ = dbState_ == DBCreated ? ClientsDBName : TemplateDBName;
    if (!connection_.Open(dbName_)) {
        failure = connection_.OpenFailure(ConnectionFailed);
        return false;
    }
    // A desk whose layout says "not created" on a server where the database is there with its
    // table (another desk made it) joins it, as it joins one created while it runs.
    if (dbState_ == DBNotCreated && CountOf(Run(Connection(), DatabaseExists, {})) > 0) {
        if (channel_.PairThere() == true) {
            dbState_ = DBCreated;
            dbName_ = ClientsDBName;
        } else if (connection_.Lost()) {
            connection_.Open(TemplateDBName);
        }
    }
    return true;
}

void ClientDatabase::Disconnect() {
    connection_.Close();
}

ReadResult ClientDatabase::ReadClients(SortOrder order, Report& report, const RowSink& sink) {
    if (StopRequested(report))
        return std::nullopt;
    return ReadRows(order, report, sink);
}

// ReadClients even after a cancel asked for: for the create that finishes its pair.
ReadResult ClientDatabase::ReadRows(SortOrder order, Report& report, const RowSink& sink) {
    return reader_.Read(dbName_, order, report, sink, [this](Report& said) { SayLateNews(said); });
}

bool ClientDatabase::Listen(Report& report) {
    if (!Usable(ReadFailed, report)) {
        Report unused; // said already; the next connection listens
        channel_.Listen(ReadFailed, unused);
        return false;
    }
    return channel_.Listen(ReadFailed, report);
}

void ClientDatabase::Hear(const std::atomic<bool>& stop, std::vector<std::string> ids,
                          bool waitFirst, Heard& heard) {
    channel_.Hear(stop, std::move(ids), waitFirst, dbState_, heard);
    if (!heard.stateChanged)
        return;
    dbState_ = heard.dbState;
    dbName_ = dbState_ == DBCreated ? ClientsDBName : TemplateDBName;
}

std::optional<Fetched> ClientDatabase::FetchClients(const std::vector<std::string>& ids,
                                                    Report& report) {
    if (StopRequested(report) || !Usable(ReadFailed, report))
        return std::nullopt;
    return channel_.Fetch(ids, report);
}

// Why a change of a row does not start: a cancel that came first, or no connection to be had.
std::optional<Change> ClientDatabase::NotStarted(const char* failure, Report& report) {
    if (StopRequested(report))
        return Change::Cancelled;
    if (!Usable(failure, report))
        return Change::Failed;
    return std::nullopt;
}

WriteDeadline ClientDatabase::StartWrite() {
    writeAnswered_ = false;
    return connection_.Deadline(writeSeconds_);
}

// The write's outcome is unknown when its connection was given up, or was lost without the
// server saying why (a server that says why has rolled the write back).
bool ClientDatabase::WriteLost() const {
    return !writeAnswered_ &&
           (Cancelling().Abandoned() || (connection_.Lost() && lastState_.empty()));
}

Finding ClientDatabase::TooLate(const std::string& id) const {
    Finding finding = About(Finding::Kind::Late, id);
    finding.seconds = writeSeconds_;
    return finding;
}

void ClientDatabase::NoteUnknown(UnknownWrite write, Report& report) {
    write.process = connection_.ServerProcess();
    std::optional<WriteFate> fate = givenUp_.Note(std::move(write));
    if (!fate)
        return;
    if (report.failures.empty())
        report.failures.emplace_back();
    report.failures.back().findings.push_back(FateOf(std::move(*fate)));
}

// How a guarded statement meant to change the client with id (from before into texts) ended. One
// that reached no row did not do what was asked, though the server calls it a success: the
// client is gone, holds other texts now (looked up on a fresh snapshot for the user to see), or
// the write came after its deadline. A statement that returns the row leaves its texts in current.
Change ClientDatabase::GuardedChange(pg_result* sent, const char* failure, const std::string& id,
                                     const ClientFields& before, const Guarded& guarded,
                                     ClientFields* current, Report& report) {
    {
        const StatementResult result(*this, sent);
        writeAnswered_ = result.Is(PGRES_TUPLES_OK);
        if (result.Is(PGRES_TUPLES_OK)) {
            if (PQntuples(result.get()) > 0) {
                if (current && PQnfields(result.get()) > 3)
                    *current = TextsOf(result.get());
                return Change::Done;
            }
        } else if (result.CancelledAsAsked()) {
            report.cancelled = true;
            return Change::Cancelled;
        } else {
            result.AddFailure(failure, report);
            return Change::Failed;
        }
    }
    const StatementResult found(*this, ExecuteWithTexts(SelectClient, {&id}));
    if (!found.Is(PGRES_TUPLES_OK)) {
        found.AddFailure(failure, report);
        return Change::Failed;
    }
    if (PQntuples(found.get()) == 0) {
        report.failures.push_back({.what = failure, .findings = {About(Finding::Kind::Gone, id)}});
        return Change::NoRow;
    }
    ClientFields now = TextsOf(found.get());
    const bool late = Untouched(before, guarded, now);
    const char again = failure == UpdateFailed ? Announcement::Changed : Announcement::Deleted;
    report.failures.push_back(
        {.what = failure, .findings = {late ? TooLate() : Changed(id, now, again)}});
    if (current)
        *current = std::move(now);
    return late ? Change::Late : Change::Conflict;
}

Change ClientDatabase::DeleteClient(const std::string& id, const ClientFields& before,
                                    Report& report, ClientFields* current) {
    if (const auto early = NotStarted(DeleteFailed, report))
        return *early;
    const WriteDeadline deadline = StartWrite();
    const std::string until = deadline.Text();
    const Change change = GuardedChange(
        ExecuteWithTexts(DeleteRow, {&id, &before[0], &before[1], &before[2], &until}),
        DeleteFailed, id, before, {true, true, true}, current, report);
    if (change == Change::Failed && WriteLost())
        NoteUnknown({Announcement::Deleted, id, {}, before, before, deadline, 0}, report);
    return change;
}

Change ClientDatabase::UpdateClient(const std::string& name, const std::string& phone,
                                    const std::string& address, const std::string& id,
                                    const ClientFields& before, Report& report,
                                    ClientFields* current) {
    if (const auto early = NotStarted(UpdateFailed, report))
        return *early;
    const WriteDeadline deadline = StartWrite();
    const std::string until = deadline.Text();
    const ClientFields texts = {name, phone, address};
    // A field whose text is the one the edit started from is left as the server holds it.
    const auto changed = [&](std::size_t field) {
        return texts[field] != before[field] ? &texts[field] : nullptr;
    };
    const Change change = GuardedChange(
        ExecuteWithTexts(UpdateRow, {changed(0), changed(1), changed(2), &id, &before[0],
                                     &before[1], &before[2], &until}),
        UpdateFailed, id, before,
        {changed(0) != nullptr, changed(1) != nullptr, changed(2) != nullptr}, current, report);
    if (change == Change::Failed && WriteLost())
        NoteUnknown({Announcement::Changed, id, {}, texts, before, deadline, 0}, report);
    return change;
}

Change ClientDatabase::InsertClient(const std::string& name, const std::string& phone,
                                    const std::string& address, std::string& id, Report& report) {
    id.clear(); // a failed insertion has no row: its Id is an empty text
    if (const auto early = NotStarted(InsertFailed, report))
        return *early;
    const WriteDeadline deadline = StartWrite();
    const std::string until = deadline.Text();
    {
        const StatementResult result(
            *this, ExecuteWithTexts(InsertRow, {&name, &phone, &address, &until}));
        if (result.Is(PGRES_TUPLES_OK)) {
            if (PQntuples(result.get()) > 0 && PQnfields(result.get()) > 0) {
                id = PQgetvalue(result.get(), 0, 0);
                return Change::Done;
            }
            report.failures.push_back({.what = InsertFailed, .findings = {TooLate()}});
            return Change::Late;
        }
        if (result.CancelledAsAsked()) {
            report.cancelled = true;
            return Change::Cancelled;
        }
        result.AddFailure(InsertFailed, report);
    }
    if (WriteLost())
        NoteUnknown({Announcement::Added, {}, {}, {name, phone, address}, {}, deadline, 0}, report);
    return Change::Failed;
}

Change ClientDatabase::RestoreClient(const std::string& name, const std::string& phone,
                                     const std::string& address, const std::string& id,
                                     std::string& newId, Report& report) {
    if (StopRequested(report))
        return Change::Cancelled;
    if (!Usable(InsertFailed, report)) {
        report.failures.back().findings.push_back(CannotRestore(id, 1, false));
        return Change::Failed;
    }
    const WriteDeadline deadline = StartWrite();
    std::vector<Change> each;
    std::vector<std::string> newIds;
    const Change change = PutBack({id}, {{name, phone, address}}, deadline, report, each, newIds);
    if (change == Change::Taken) {
        newId = newIds.front();
        report.failures.push_back({.findings = {Renewed(id, newId)}});
    } else if (change == Change::Late) {
        report.failures.push_back({.what = InsertFailed, .findings = {TooLate()}});
    } else if (change == Change::Failed) {
        if (WriteLost())
            NoteUnknown({UnknownWrite::Restored, id, {}, {name, phone, address}, {}, deadline, 0},
                        report);
        else if (connection_.Lost())
            report.failures.back().findings.push_back(CannotRestore(id, 1, true));
    }
    return change;
}

// Puts clients back in one statement: each gets Done, back under its own Id, or Taken, back under
// the new Id in newIds; or all of them Late, Cancelled or Failed, the failure in the report.
Change ClientDatabase::PutBack(const std::vector<std::string>& ids,
                               const std::vector<ClientFields>& texts,
                               const WriteDeadline& deadline, Report& report,
                               std::vector<Change>& each, std::vector<std::string>& newIds) {
    each.assign(ids.size(), Change::Late);
    newIds.assign(ids.size(), {});
    const std::string names = FieldArray(texts, 0), phones = FieldArray(texts, 1),
                      addresses = FieldArray(texts, 2), idArray = IdsInOrder(ids),
                      until = deadline.Text();
    const StatementResult result(
        *this, ExecuteWithTexts(RestoreRows, {&names, &phones, &addresses, &idArray, &until}));
    if (!result.Is(PGRES_TUPLES_OK)) {
        const Change change = result.CancelledAsAsked() ? Change::Cancelled : Change::Failed;
        if (change == Change::Cancelled)
            report.cancelled = true;
        else
            result.AddFailure(InsertFailed, report);
        std::fill(each.begin(), each.end(), change);
        return change;
    }
    const PGresult* rows = result.get();
    const int count = PQntuples(rows);
    if (count == 0)
        return Change::Late; // the statement came after its deadline: nobody is back
    std::unordered_set<std::string> own;
    std::unordered_map<std::string, std::string> held; // own Id: the Id it is under already
    std::vector<int> renewed; // the result's rows of clients under a new Id
    for (int r = 0; r < count; ++r) {
        if (!PQgetisnull(rows, r, 4))
            held.emplace(PQgetvalue(rows, r, 4), PQgetvalue(rows, r, 0));
        else if (PQgetisnull(rows, r, 1))
            own.emplace(PQgetvalue(rows, r, 0));
        else
            renewed.push_back(r);
    }
    // A client under a new Id is told by its texts; clients of the same texts are alike.
    std::vector<std::size_t> others;
    for (std::size_t i = 0; i < ids.size(); ++i) {
        if (own.contains(ids[i])) {
            each[i] = Change::Done;
        } else if (const auto there = held.find(ids[i]); there != held.end()) {
            // In the table already with its texts: under its own Id, or under another.
            each[i] = there->second == ids[i] ? Change::Done : Change::Taken;
            if (each[i] == Change::Taken)
                newIds[i] = there->second;
        } else {
            others.push_back(i);
        }
    }
    std::vector<bool> matched(others.size(), false);
    const auto take = [&](int r, std::size_t k) {
        matched[k] = true;
        each[others[k]] = Change::Taken;
        newIds[others[k]] = PQgetvalue(rows, r, 0);
    };
    std::vector<int> unmatched;
    for (const int r : renewed) {
        const ClientFields stored = {PQgetvalue(rows, r, 1), PQgetvalue(rows, r, 2),
                                     PQgetvalue(rows, r, 3)};
        std::size_t k = 0;
        while (k < others.size() && (matched[k] || texts[others[k]] != stored))
            ++k;
        if (k < others.size())
            take(r, k);
        else
            unmatched.push_back(r); // texts the column changed (padded, say): taken in order
    }
    for (std::size_t k = 0, next = 0; k < others.size() && next < unmatched.size(); ++k)
        if (!matched[k])
            take(unmatched[next++], k);
    return std::find(each.begin(), each.end(), Change::Taken) != each.end() ? Change::Taken
                                                                            : Change::Done;
}

// How a statement that changes several clients ended: Done, with the Ids of the clients it
// reached in done; or Cancelled or Failed, for all of them.
Change ClientDatabase::GroupStatement(pg_result* sent, const char* failure,
                                      std::vector<std::string>& done, Report& report) {
    const StatementResult result(*this, sent);
    if (result.Is(PGRES_TUPLES_OK)) {
        for (int r = 0, count = PQntuples(result.get()); r < count; ++r)
            done.emplace_back(PQgetvalue(result.get(), r, 0));
        return Change::Done;
    }
    if (result.CancelledAsAsked()) {
        report.cancelled = true;
        return Change::Cancelled;
    }
    result.AddFailure(failure, report);
    return Change::Failed;
}

Change ClientDatabase::DeleteClients(const std::vector<std::string>& ids,
                                     const std::vector<ClientFields>& befores, Report& report,
                                     std::vector<Change>& each,
                                     std::vector<ClientFields>& current) {
    each.assign(ids.size(), Change::Failed);
    current.assign(ids.size(), {});
    if (const auto early = NotStarted(DeleteFailed, report)) {
        std::fill(each.begin(), each.end(), *early);
        return *early;
    }
    const WriteDeadline deadline = StartWrite();
    const std::string idArray = IdsInOrder(ids), names = FieldArray(befores, 0),
                      phones = FieldArray(befores, 1), addresses = FieldArray(befores, 2),
                      until = deadline.Text();
    std::vector<std::string> gone;
    const Change change = GroupStatement(
        ExecuteWithTexts(DeleteRows, {&idArray, &names, &phones, &addresses, &until}), DeleteFailed,
        gone, report);
    if (change != Change::Done) {
        std::fill(each.begin(), each.end(), change);
        if (change == Change::Failed && WriteLost()) {
            NoteUnknown({UnknownWrite::SeveralDeleted, {}, ids, {}, {}, deadline, 0}, report);
        }
        return change;
    }
    const std::unordered_set<std::string> deleted(gone.begin(), gone.end());
    std::vector<std::string> stayed;
    for (std::size_t i = 0; i < ids.size(); ++i) {
        if (deleted.contains(ids[i]))
            each[i] = Change::Done;
        else
            stayed.push_back(ids[i]);
    }
    if (stayed.empty())
        return Change::Done;
    // The clients the statement did not reach are gone, or hold other texts now, which are looked
    // up on a fresh snapshot for the user to see; or the statement came after its deadline.
    const std::string stayedArray = IdArray(stayed);
    const StatementResult found(*this, ExecuteWithTexts(SelectBatch, {&stayedArray}));
    if (!found.Is(PGRES_TUPLES_OK)) {
        found.AddFailure(DeleteFailed, report);
        return Change::Failed;
    }
    std::unordered_map<std::string, ClientFields> now;
    for (int r = 0, count = PQntuples(found.get()); r < count; ++r)
        now.emplace(PQgetvalue(found.get(), r, 3), TextsOf(found.get(), r));
    Change result = Change::NoRow;
    Failure failure{.what = DeleteFailed};
    for (std::size_t i = 0; i < ids.size(); ++i) {
        if (each[i] == Change::Done)
            continue;
        const auto held = now.find(ids[i]);
        if (held == now.end()) {
            each[i] = Change::NoRow;
            failure.findings.push_back(About(Finding::Kind::Gone, ids[i]));
            continue;
        }
        current[i] = held->second;
        if (held->second == befores[i]) {
            each[i] = Change::Late;
            if (result != Change::Conflict)
                result = Change::Late;
            failure.findings.push_back(TooLate(ids[i]));
            continue;
        }
        each[i] = result = Change::Conflict;
        failure.findings.push_back(Changed(ids[i], held->second));
    }
    Finding tally = About(Finding::Kind::DeletedOf);
    tally.count = static_cast<std::size_t>(std::count(each.begin(), each.end(), Change::Done));
    tally.total = ids.size();
    failure.findings.push_back(std::move(tally));
    report.failures.push_back(std::move(failure));
    return result;
}

Change ClientDatabase::RestoreClients(const std::vector<std::string>& ids,
                                      const std::vector<ClientFields>& texts, Report& report,
                                      std::vector<Change>& each, std::vector<std::string>& newIds) {
    each.assign(ids.size(), Change::Failed);
    newIds.assign(ids.size(), {});
    if (StopRequested(report)) {
        std::fill(each.begin(), each.end(), Change::Cancelled);
        return Change::Cancelled;
    }
    if (!Usable(InsertFailed, report)) {
        report.failures.back().findings.push_back(CannotRestore({}, ids.size(), false));
        return Change::Failed;
    }
    const WriteDeadline deadline = StartWrite();
    const Change change = PutBack(ids, texts, deadline, report, each, newIds);
    if (change == Change::Late)
        report.failures.push_back({.what = InsertFailed, .findings = {TooLate()}});
    if (change == Change::Failed) {
        if (WriteLost())
            NoteUnknown({UnknownWrite::SeveralRestored, {}, ids, {}, {}, deadline, 0}, report);
        else if (connection_.Lost())
            report.failures.back().findings.push_back(CannotRestore({}, ids.size(), true));
    }
    if (change != Change::Taken)
        return change;
    Failure renewed;
    for (std::size_t i = 0; i < ids.size(); ++i)
        if (each[i] == Change::Taken)
            renewed.findings.push_back(Renewed(ids[i], newIds[i]));
    report.failures.push_back(std::move(renewed));
    return change;
}

// Announces the database's creation or its coming drop on conn; false when it could not.
bool ClientDatabase::Announce(pg_conn* conn, char what) {
    const std::string kind(1, what);
    return Rows(Run(conn, AnnounceState, {&kind}).get());
}

// Waits up to seconds for the client sessions other than this one on dbName to go; true once
// none is left.
bool ClientDatabase::WaitForOthersToLeave(const char* dbName, double seconds) {
    const std::string name = dbName;
    for (const double until = Now() + seconds;;) {
        const long others = CountOf(Run(Connection(), OthersConnected, {&name}));
        if (others <= 0)
            return others == 0;
        if (Now() > until || Cancelling().Requested())
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
}

CreateResult ClientDatabase::CreateDatabaseAndTable(SortOrder order, Report& report) {
    if (dbState_ != DBNotCreated) {
        report.failures.push_back({.findings = {About(Finding::Kind::AlreadyCreated)}});
        return {};
    }
    if (StopRequested(report) || !Usable(DatabaseCreationFailed, report))
        return {};
    // A database there already (a create that stopped part way, another copy's, one made by
    // hand) is said, as the server says it, and then joined rather than left unused: its table is
    // made when it has none, and taken as it is, with its rows, when it has.
    const StatementEnd database =
        Execute(CreateDatabase, DatabaseCreationFailed, report, DuplicateDatabase);
    if (database != StatementEnd::Done && database != StatementEnd::Exists)
        return {};
    if (database == StatementEnd::Exists)
        report.failures.push_back({.what = DatabaseCreationFailed,
                                   .explanation = lastMessage_,
                                   .findings = {About(Finding::Kind::FoundDatabase)}});
    // The connection the database was created from stays open to announce the finished pair to
    // the copies that have none, which listen there.
    ConnHandle creator = connection_.Release();
    // Once the database exists, a cancel no longer stops the create: the table, its sample row and
    // the read are made all the same, and DBState becomes 1. Stopping here would leave a database
    // without its table while the program says nothing exists (DBState 0); dropping it again
    // could fail in turn (another copy already on it) and leave the same. Finishing takes two
    // quick statements on a database nobody else uses yet, and a later create finishes a half
    // pair found there the same way.
    // A failed reconnection is reported, and the table statement fails after it.
    if (!connection_.Open(ClientsDBName))
        report.failures.push_back(connection_.OpenFailure(ConnectionFailed));
    const StatementEnd table = Finishing(CreateTable, TableCreationFailed, report, DuplicateTable);
    if (table != StatementEnd::Done && table != StatementEnd::Exists)
        return {};
    // From here the table exists, whatever follows.
    CreateResult result;
    // A table made now starts with the sample row and announces every writer's changes; one found
    // there keeps its rows as they are.
    if (table == StatementEnd::Done) {
        std::string sampleRow;
        CodePageToUTF8(InsertSampleRow, 1251, sampleRow);
        Finishing(sampleRow.c_str(), InsertFailed, report);
        // Without the right to make the trigger, the program's own changes are still announced
        // and other programs' show at the next read: nothing to say.
        if (!Done(OwnResult(PQexec(Connection(), InstallChangeTrigger)).get()))
            OwnResult(PQexec(Connection(), "ROLLBACK"));
    }
    result.rows = ReadRows(order, report);
    if (database == StatementEnd::Done || table == StatementEnd::Done)
        Announce(creator.get(), Announcement::Created);
    dbState_ = DBCreated;
    dbName_ = ClientsDBName;
    result.created = true;
    return result;
}

DropResult ClientDatabase::DropDatabaseAndTable(Report& report) {
    // Without a connection the database may well exist: saying it does not would reach the
    // layout file at close and send the next start to the wrong database.
    if (!connection_.Known()) {
        if (dbState_ == DBCreated)
            report.failures.push_back({.what = TableDeletionFailed, .explanation = NoConnection});
        report.failures.push_back({.what = DatabaseDeletionFailed, .explanation = NoConnection});
        return {};
    }
    if (StopRequested(report))
        return {false, true};
    // A lost connection is replaced first; when that fails, the statements fail with it.
    connection_.Revive(dbName_);
    const double deadline = Now() + OthersLeaveSeconds;
    bool tableGone = dbState_ != DBCreated;
    if (dbState_ == DBCreated) {
        // The other copies are told first, so that they close their connections and empty their
        // grids: a database in use cannot be dropped.
        if (!connection_.Lost() && Announce(Connection(), Announcement::Dropping))
            WaitForOthersToLeave(ClientsDBName, OthersLeaveSeconds);
        const StatementEnd table = Execute(DropTable, TableDeletionFailed, report);
        if (table == StatementEnd::Cancelled)
            return {false, true};
        tableGone = table == StatementEnd::Done || lastState_ == UndefinedTable;
    }
    // The database is dropped from another one: never from itself.
    dbName_ = TemplateDBName;
    if ((connection_.Database() != TemplateDBName || connection_.Lost()) &&
        !connection_.Open(dbName_))
        report.failures.push_back(connection_.OpenFailure(ConnectionFailed));
    // Copies that have not gone within a few seconds (an older copy that does not listen, another
    // program) have their sessions ended by the server as a last resort: they were told, and a
    // database left half dropped would fail them all the same. PostgreSQL before 13 has no such
    // drop: the refusal is reported and the database stays.
    WaitForOthersToLeave(ClientsDBName, std::max(0.5, deadline - Now()));
    if (Execute(DropDatabase, DatabaseDeletionFailed, report, ObjectInUse) ==
        StatementEnd::Exists) {
        if (PQserverVersion(Connection()) >= 130000)
            Execute(DropDatabaseForce, DatabaseDeletionFailed, report);
        else
            Execute(DropDatabase, DatabaseDeletionFailed, report);
    }
    dbState_ = StateOnServer(tableGone);
    if (dbState_ == DBCreated) {
        dbName_ = ClientsDBName;
        connection_.Open(dbName_);
    }
    return {true, false};
}

// The state the server is in after a drop: 1 only while the database is there with its table.
// A database left without its table counts as not created: a create finishes it.
std::int32_t ClientDatabase::StateOnServer(bool tableGone) {
    if (tableGone)
        return DBNotCreated;
    const long databases = CountOf(Run(Connection(), DatabaseExists, {}));
    return databases == 0 ? DBNotCreated : DBCreated;
}

} // namespace vx
