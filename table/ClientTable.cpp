#include "table/ClientTable.h"

#include "core/RowMoves.h"
#include "table/Sentences.h"

#include <QScopedValueRollback>
#include <QThreadPool>
#include <algorithm>
#include <cstdint>
#include <iterator>
#include <limits>
#include <numeric>
#include <optional>
#include <unordered_map>
#include <utility>

namespace vx {
namespace {

// A large store goes back to the system beside the window: handing back a gigabyte of pages takes
// longer than a frame.
void FreeBeside(ClientRows&& rows) {
    if (rows.Count() == 0)
        return;
    auto owned = std::make_shared<ClientRows>(std::move(rows));
    QThreadPool::globalInstance()->start([owned]() mutable { owned.reset(); });
}

// More rows than a screen holds.
constexpr int RowsAfterLanding = 256;

} // namespace
ClientTable::ClientTable(DatabaseSession* session, QObject* parent)
    : QObject(parent), session_(session) {
    qRegisterMetaType<Operation>();
    qRegisterMetaType<Outcome>();
    if (session_)
        connect(session_, &DatabaseSession::rowsArrived, this, &ClientTable::TakeArrived);
}

ClientTable::~ClientTable() = default;

ClientTable::Place ClientTable::PlaceOf(int row) const {
    Place place;
    if (row >= 0 && row < Count()) {
        place.row = row;
        place.storeRow = StoreRow(row);
        place.id = std::string(Cell(ClientField::Id, row));
    }
    return place;
}

std::optional<ClientTable::Landing> ClientTable::TakeLanding() {
    if (!landFrom_ || rows_.Waiting())
        return std::nullopt; // under a filter still folding, no row is shown yet: the place waits
    Landing landing;
    landing.from = *std::exchange(landFrom_, std::nullopt);
    landing.read = landAfterRead_;
    if (Count() == 0)
        return std::nullopt;
    if (landing.read) {
        // The same client where the rows still hold its Id; else the row of the same number.
        const int found = landing.from.id.empty() ? -1 : RowWithId(landing.from.id);
        landing.found = found >= 0;
        landing.row = landing.found ? found : std::min(landing.from.row, Count() - 1);
        return landing;
    }
    // A filter's new rows keep the current client when they show it.
    landing.row = ShownRow(landing.from.storeRow);
    landing.found = landing.row >= 0;
    return landing.found ? std::optional(landing) : std::nullopt;
}

// The operations.

std::int64_t ClientTable::RowsReceived() const {
    return session_ ? session_->RowsReceived() : 0;
}

void ClientTable::RestoreState(std::int32_t dbState) {
    dbState_ = dbState;
    if (session_)
        session_->RunAndWait([dbState](ClientDatabase& db, Result&) { db.RestoreState(dbState); });
}

bool ClientTable::Connect(const std::string& host, const std::string& port, SortOrder order,
                          std::string& failure) {
    if (!session_)
        return true;
    bool connected = false;
    Failure why;
    const Result result = session_->RunAndWait(
        [&](ClientDatabase& db, Result&) { connected = db.Connect(host, port, why); });
    if (!connected)
        failure = Sentence(why);
    dbState_ = result.dbState.value_or(dbState_);
    connections_ = result.connections;
    if (!connected)
        return false;
    session_->Listen([this](DatabaseSession::Heard& heard) { Hear(heard); });
    if (dbState_ == DBCreated)
        Read(order);
    return true;
}

void ClientTable::Settle() {
    Cancel();
    if (!session_)
        return;
    session_->AbandonGivenUp();
    session_->Settle(); // hands back what ran: Finish
}

void ClientTable::Disconnect() {
    if (session_)
        session_->Listen({});
    Settle();
    if (session_)
        session_->RunAndWait([](ClientDatabase& db, Result&) { db.Disconnect(); });
}

bool ClientTable::Start(Pending pending, DatabaseSession::Work work) {
    landFrom_.reset(); // the rows change again: a place kept for them is past
    const Operation op = pending.op;
    pending_ = std::move(pending);
    running_ = op;
    if (session_ && work)
        session_->Start(std::move(work), [this](Result& result) { Finish(result); });
    emit started(op);
    return true;
}

bool ClientTable::Read(SortOrder order, const Place& from) {
    if (Busy())
        return false;
    Pending pending;
    pending.op = Operation::Read;
    pending.sort = order;
    pending.from = from;
    pending.read = ++reads_;
    // The rows show as they come.
    const auto sink = [session = session_, read = pending.read](ClientRows&& rows) {
        session->HandOn(read, std::move(rows));
    };
    return Start(std::move(pending), [order, sink](ClientDatabase& db, Result& r) {
        r.rows = db.ReadClients(order, r.report, sink);
    });
}

void ClientTable::Load(ClientRows&& rows, SortOrder order) {
    if (Busy())
        return;
    Pending pending;
    pending.op = Operation::Read;
    pending.sort = order;
    Start(std::move(pending), {});
    Result result;
    result.rows = std::move(rows);
    Finish(result);
}

bool ClientTable::Insert(const ClientFields& fields) {
    if (Busy())
        return false;
    // The grid shows the row before the server has it; its Id comes with the answer.
    Pending pending;
    pending.op = Operation::Insert;
    pending.row = Count();
    rows_.Append({fields[0], fields[1], fields[2], {}});
    return Start(std::move(pending), [fields](ClientDatabase& db, Result& r) {
        r.change = db.InsertClient(fields[0], fields[1], fields[2], r.newId, r.report);
    });
}

bool ClientTable::Update(int row, const ClientFields& fields,
                         const std::optional<ClientFields>& from) {
    if (Busy() || row < 0 || row >= Count())
        return false;
    Pending pending;
    pending.op = Operation::Update;
    pending.row = row;
    pending.before = FieldsOf(row);
    rows_.SetFields(row, fields);
    const std::string id(Cell(ClientField::Id, row));
    // The server changes the client only while it still holds the texts the edit started from.
    ClientFields before = from.value_or(pending.before);
    return Start(std::move(pending),
                 [fields, id, before = std::move(before)](ClientDatabase& db, Result& r) {
                     r.change = db.UpdateClient(fields[0], fields[1], fields[2], id, before,
                                                r.report, &r.current);
                 });
}

bool ClientTable::Delete(int row) {
    if (Busy() || row < 0 || row >= Count())
        return false;
    return DeleteSeveral({row}, {FieldsOf(row)});
}

bool ClientTable::Delete(const std::vector<int>& rows) {
    std::vector<int> sorted = rows;
    std::sort(sorted.begin(), sorted.end());
    sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
    if (sorted.size() == 1)
        return Delete(sorted.front());
    if (Busy() || sorted.empty() || sorted.front() < 0 || sorted.back() >= Count())
        return false;
    std::vector<ClientFields> befores;
    for (const int row : sorted)
        befores.push_back(FieldsOf(row));
    return DeleteSeveral(std::move(sorted), std::move(befores));
}

ClientTable::Selection ClientTable::Select(const std::vector<int>& rows) const {
    Selection selection;
    for (const int row : rows) {
        if (row < 0 || row >= Count())
            continue;
        selection.ids.emplace_back(Cell(ClientField::Id, row));
        selection.texts.push_back(FieldsOf(row));
    }
    return selection;
}

bool ClientTable::Delete(const Selection& selection) {
    if (Busy())
        return false;
    // One pass over the rows shown finds where the clients stand now.
    std::unordered_map<std::string_view, std::size_t> wanted;
    for (std::size_t i = 0; i < selection.ids.size(); ++i)
        if (!selection.ids[i].empty())
            wanted.emplace(selection.ids[i], i);
    std::vector<int> rows;
    std::vector<ClientFields> befores;
    for (int row = 0, count = Count(); row < count && rows.size() < wanted.size(); ++row) {
        const auto found = wanted.find(Cell(ClientField::Id, row));
        if (found == wanted.end())
            continue;
        rows.push_back(row);
        befores.push_back(selection.texts[found->second]);
    }
    if (rows.empty() || static_cast<int>(rows.size()) >= Count())
        return false; // the last row never goes
    return DeleteSeveral(std::move(rows), std::move(befores));
}

// rows ascending, befores the texts each is guarded by. One row is a delete of one client.
bool ClientTable::DeleteSeveral(std::vector<int> rows, std::vector<ClientFields> befores) {
    Pending pending;
    pending.op = rows.size() == 1 ? Operation::Delete : Operation::DeleteSeveral;
    // Where each client stood, for Ctrl+Z: the store's row, and the client after it.
    for (const int row : rows) {
        pending.ids.emplace_back(Cell(ClientField::Id, row));
        pending.storeRows.push_back(StoreRow(row));
        pending.followers.emplace_back(rows_.Store().Cell(ClientField::Id, StoreRow(row) + 1));
    }
    pending.befores = std::move(befores);
    pending.rows = std::move(rows);
    if (pending.op == Operation::Delete) {
        pending.row = pending.rows.front();
        pending.before = pending.befores.front();
        pending.id = pending.ids.front();
    }
    // Taken before pending moves into Start.
    std::vector<std::string> ids = pending.ids;
    std::vector<ClientFields> guards = pending.befores;
    if (pending.op == Operation::Delete)
        return Start(std::move(pending),
                     [id = ids.front(), before = guards.front()](ClientDatabase& db, Result& r) {
                         r.change = db.DeleteClient(id, before, r.report, &r.current);
                     });
    return Start(std::move(pending),
                 [ids = std::move(ids), guards = std::move(guards)](ClientDatabase& db, Result& r) {
                     r.change = db.DeleteClients(ids, guards, r.report, r.changes, r.currents);
                 });
}

bool ClientTable::UndoDelete() {
    if (Busy() || deleted_.empty() || dbState_ != DBCreated)
        return false;
    // Put back in the order of their places, each where it was.
    const std::vector<DeletedClient>& clients = deleted_.back();
    const std::vector<int> places = PlacesOf(clients);
    std::vector<std::size_t> order(clients.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return places[a] < places[b]; });
    Pending pending;
    pending.op = clients.size() == 1 ? Operation::Restore : Operation::RestoreSeveral;
    std::vector<int> at;
    std::vector<ClientRows::Texts> texts;
    for (const std::size_t i : order) {
        const DeletedClient& client = clients[i];
        at.push_back(places[i] + static_cast<int>(at.size()));
        texts.push_back({client.fields[0], client.fields[1], client.fields[2], client.id});
        pending.befores.push_back(client.fields);
        pending.ids.push_back(client.id);
    }
    pending.rows = rows_.PutBack(at, texts);
    pending.row = pending.rows.front();
    emit rowsPutBack(pending.rows);
    std::vector<std::string> ids = pending.ids;
    std::vector<ClientFields> fields = pending.befores;
    if (pending.op == Operation::Restore)
        return Start(std::move(pending),
                     [id = ids.front(), f = fields.front()](ClientDatabase& db, Result& r) {
                         r.change = db.RestoreClient(f[0], f[1], f[2], id, r.newId, r.report);
                     });
    return Start(std::move(pending),
                 [ids = std::move(ids), fields = std::move(fields)](ClientDatabase& db, Result& r) {
                     r.change = db.RestoreClients(ids, fields, r.report, r.changes, r.newIds);
                 });
}

std::vector<int> ClientTable::PlacesOf(const std::vector<DeletedClient>& clients) {
    // One pass over the rows finds the clients that followed them.
    std::vector<std::string_view> ids;
    for (const DeletedClient& client : clients)
        ids.push_back(client.follower);
    const std::vector<int> followers = rows_.StoreRowsOf(ids);
    // A client followed by the next of its group goes where that one goes; the group is in the
    // store's order.
    std::vector<int> places(clients.size());
    for (std::size_t i = clients.size(); i-- > 0;) {
        const DeletedClient& client = clients[i];
        if (i + 1 < clients.size() && client.follower == clients[i + 1].id) {
            places[i] = places[i + 1];
            continue;
        }
        const int follower = followers[i];
        // The row it held counted the clients of its group above it, gone since.
        places[i] = follower >= 0
                        ? follower
                        : std::min(client.storeRow - static_cast<int>(i), rows_.TotalCount());
    }
    return places;
}

bool ClientTable::Create(SortOrder order) {
    if (Busy())
        return false;
    Pending pending;
    pending.op = Operation::Create;
    pending.sort = order;
    return Start(std::move(pending), [order](ClientDatabase& db, Result& r) {
        CreateResult created = db.CreateDatabaseAndTable(order, r.report);
        r.created = created.created;
        r.rows = std::move(created.rows);
    });
}

bool ClientTable::Drop() {
    if (Busy())
        return false;
    // The grid keeps only its title row, whatever follows; a drop cancelled before it changed
    // anything gives the rows back.
    Pending pending;
    pending.op = Operation::Drop;
    pending.dropped = rows_.ReplaceAll(ClientRows());
    return Start(std::move(pending),
                 [](ClientDatabase& db, Result& r) { r.drop = db.DropDatabaseAndTable(r.report); });
}

void ClientTable::Cancel() {
    if (running_ == Operation::None)
        return;
    const bool read = pending_.op == Operation::Read;
    if (session_)
        session_->Cancel(read);
    if (!read)
        return; // a write waits for the server to say what became of it
    // A read changes nothing: the window need not wait for the server to stop sending. Its rows
    // are dropped when it ends; the next operation waits for that. The rows it replaced come
    // back.
    Pending pending = std::exchange(pending_, {});
    running_ = Operation::None;
    PutBackKept(pending);
    Outcome outcome;
    outcome.op = Operation::Read;
    outcome.cancelled = true;
    emit stopped(outcome.op);
    emit answered(outcome);
    emit finished(outcome);
}

void ClientTable::TakeArrived(std::uint64_t read, const std::shared_ptr<ClientRows>& rows) {
    if (pending_.op != Operation::Read || pending_.read != read || !rows)
        return; // a read given up: its rows go
    if (pending_.streamed && rows->Continues(rows_.Store())) {
        const int from = rows_.TotalCount();
        if (rows_.Continue(std::move(*rows)))
            LandIfArrived(from);
        return; // under the filter the rows wait for the read's end
    }
    // The first rows of the read, or of its new attempt: they show while the rest comes, and
    // the rows they replace are kept until the read has ended well.
    const bool first = !std::exchange(pending_.streamed, true);
    if (first)
        TakeTypedFilter();
    pending_.arrived = -1;
    pending_.landed = false;
    ClientRows replaced = rows_.ReplaceAll(std::move(*rows));
    if (first)
        pending_.kept = std::move(replaced);
    else
        FreeBeside(std::move(replaced)); // the rows of an attempt that was lost
    LandIfArrived(0);
}

void ClientTable::LandIfArrived(int from) {
    if (pending_.landed || pending_.from.row < 0 || rows_.Filtered())
        return;
    if (pending_.arrived < 0)
        pending_.arrived = rows_.ArrivedRowWithId(pending_.from.id, from);
    // The view stands as it stood around the client once the rows after it can fill it.
    if (pending_.arrived < 0 || rows_.Count() - pending_.arrived <= RowsAfterLanding)
        return;
    pending_.landed = true;
    landFrom_ = pending_.from;
    landAfterRead_ = true;
    Land();
}

void ClientTable::Land() {
    const QScopedValueRollback landing(landing_, true);
    emit landingReady();
}

void ClientTable::PutBackKept(Pending& pending) {
    if (!pending.streamed)
        return;
    if (pending.from.row >= 0) {
        landFrom_ = pending.from;
        landAfterRead_ = true;
    }
    FreeBeside(rows_.ReplaceAll(std::move(pending.kept)));
}

void ClientTable::Finish(Result& result) {
    if (running_ == Operation::None)
        return;
    dbState_ = result.dbState.value_or(dbState_);
    Pending pending = std::exchange(pending_, {});
    running_ = Operation::None;
    Outcome outcome;
    outcome.op = pending.op;
    outcome.messages = Sentences(result.report);
    outcome.cancelled = result.report.cancelled;
    outcome.error = result.error;
    outcome.rowChange = result.change;
    outcome.rowChanges = result.changes;
    // The user reads what the server said before the rows change by it: the boxes come first.
    // Meanwhile the operation is over for the commands, and no other starts.
    answering_ = true;
    emit stopped(outcome.op);
    emit answered(outcome);
    ApplyRows(pending, result, outcome);
    FollowDeletes(pending, outcome);
    if (outcome.rowsRead) {
        // Complete as of the read: what other users did before it is in it.
        connections_ = std::max(connections_, result.connections); // rows handed in: none
        stale_ = false;
        unmerged_.clear();
    } else if (result.connections > connections_) {
        connections_ = result.connections;
        stale_ = true; // announcements may have been missed meanwhile
    }
    answering_ = false;
    emit finished(outcome);
    CatchUp();
}

// Puts the rows where the operation's answer says they are.
void ClientTable::ApplyRows(Pending& pending, Result& result, Outcome& outcome) {
    const int row = pending.row;
    switch (pending.op) {
    case Operation::Read:
    case Operation::Create:
        if (result.rows) {
            // A read leaves the same client current, where the view showed it. The rows its
            // first rows replaced go too.
            if (pending.op == Operation::Read && pending.from.row >= 0 && !pending.landed) {
                landFrom_ = pending.from;
                landAfterRead_ = true;
            }
            if (!pending.streamed)
                TakeTypedFilter();
            // Rows that showed as they came are followed by the rest; else they are replaced.
            if (!pending.streamed || !result.rows->Continues(rows_.Store()) ||
                !rows_.Continue(std::move(*result.rows)))
                FreeBeside(rows_.ReplaceAll(std::move(*result.rows)));
            else
                Land();
            FreeBeside(std::move(pending.kept));
        } else {
            PutBackKept(pending);
        }
        if (result.rows) {
            outcome.rowsRead = true;
            outcome.sort = pending.sort;
        }
        outcome.stateChanged = result.created;
        break;
    case Operation::Insert:
        // Cancelled, or too late for its deadline: no client was added.
        if (result.change == Change::Cancelled || result.change == Change::Late)
            rows_.Erase(row);
        else
            rows_.SetId(row, result.newId);
        break;
    case Operation::Update:
        // A refused update keeps the texts the grid shows; a cancelled one changed nothing; a
        // saved one shows the client as stored, with what others wrote into the fields this user
        // left as they were.
        if (result.change == Change::Done && result.current != ClientFields{})
            rows_.SetFields(row, result.current);
        else if (result.change == Change::Cancelled)
            rows_.SetFields(row, pending.before);
        else if (result.change == Change::NoRow)
            rows_.Erase(row);
        else if (result.change == Change::Conflict || result.change == Change::Late)
            rows_.SetFields(row, result.current); // the texts the server holds
        break;
    case Operation::Delete:
        // Whatever the server said, unless the user cancelled: the next read shows the row again
        // if it is still there.
        // A client another user changed meanwhile stays, with their texts.
        // A delete too late for its deadline changed nothing either.
        if (result.change == Change::Conflict || result.change == Change::Late)
            rows_.SetFields(row, result.current);
        else if (result.change != Change::Cancelled)
            rows_.Erase(row);
        break;
    case Operation::Restore:
        // The row stays only where the table has it again, under a new Id where its own is
        // another client's.
        if (result.change == Change::Taken)
            rows_.SetId(row, result.newId);
        else if (result.change != Change::Done)
            rows_.Erase(row);
        break;
    case Operation::DeleteSeveral:
    case Operation::RestoreSeveral:
        ApplySeveral(pending, result);
        break;
    case Operation::Drop:
        if (result.drop.untouched)
            rows_.ReplaceAll(std::move(pending.dropped));
        outcome.stateChanged = result.drop.sent;
        break;
    case Operation::None:
        break;
    }
}

// The rows of a change of several clients where the server's answer puts them, from the last up
// so that the rows above keep their numbers. A client's own answer decides, or without one (the
// work raised an error) the change's.
void ClientTable::ApplySeveral(const Pending& pending, const Result& result) {
    for (std::size_t i = pending.rows.size(); i-- > 0;) {
        const int row = pending.rows[i];
        const Change change = i < result.changes.size() ? result.changes[i] : result.change;
        if (pending.op == Operation::RestoreSeveral) {
            if (change == Change::Taken && i < result.newIds.size())
                rows_.SetId(row, result.newIds[i]);
            else if (change != Change::Done)
                rows_.Erase(row); // back only where the table has it again
        } else if ((change == Change::Conflict || change == Change::Late) &&
                   i < result.currents.size()) {
            rows_.SetFields(row, result.currents[i]); // the texts the server holds
        } else if (change != Change::Cancelled) {
            rows_.Erase(row); // as one row deleted: the next read shows it again if it is there
        }
    }
}

void ClientTable::FollowDeletes(const Pending& pending, const Outcome& outcome) {
    // Once the table has let clients go, Ctrl+Z can put them back: the clients of one delete,
    // whether of one or of several, are one group.
    if ((outcome.op == Operation::Delete || outcome.op == Operation::DeleteSeveral) &&
        !outcome.cancelled && !outcome.error) {
        std::vector<DeletedClient> group;
        for (std::size_t i = 0; i < pending.ids.size(); ++i) {
            const Change change = outcome.op == Operation::Delete ? outcome.rowChange
                                  : i < outcome.rowChanges.size() ? outcome.rowChanges[i]
                                                                  : Change::Failed;
            if (change == Change::Done)
                group.push_back({pending.befores[i], pending.ids[i], pending.followers[i],
                                 pending.storeRows[i]});
        }
        if (!group.empty())
            deleted_.push_back(std::move(group));
    }
    // Clients back in the table, under their own Ids or new ones, are done with; a lost
    // connection or a cancel leaves them for the next Ctrl+Z.
    if ((outcome.op == Operation::Restore || outcome.op == Operation::RestoreSeveral) &&
        !deleted_.empty() && !outcome.error && !outcome.cancelled &&
        (outcome.rowChange == Change::Done || outcome.rowChange == Change::Taken))
        deleted_.pop_back();
    if (outcome.stateChanged)
        deleted_.clear(); // a table made anew knows none of them
}

// Other users' changes.

void ClientTable::Hear(DatabaseSession::Heard& heard) {
    if (heard.connections > connections_) {
        connections_ = heard.connections;
        stale_ = true;
    }
    if (heard.stateChanged)
        heardState_ = heard.dbState;
    if (heard.readWanted)
        stale_ = true; // the table emptied, or too many changes at once to fetch
    if (heard.fetched) {
        if (Busy()) {
            // The running operation's rows keep their numbers until its end: fetched again then.
            for (int row = 0; row < heard.fetched->rows.Count(); ++row)
                unmerged_.emplace_back(heard.fetched->rows.Cell(ClientField::Id, row));
            unmerged_.insert(unmerged_.end(), heard.fetched->gone.begin(),
                             heard.fetched->gone.end());
        } else if (!heardState_ && !stale_) {
            try {
                Merge(*heard.fetched);
            } catch (...) {
                stale_ = true; // out of room: a read says so, as any other
            }
        }
    }
    if (!Busy())
        CatchUp();
}

void ClientTable::CatchUp() {
    if (Busy())
        return;
    if (heardState_) {
        const std::int32_t state = *std::exchange(heardState_, std::nullopt);
        if (state != dbState_)
            FollowState(state);
    }
    if (stale_ && dbState_ == DBCreated) {
        stale_ = false;
        unmerged_.clear();
        emit readWanted();
        return;
    }
    stale_ = false;
    if (!unmerged_.empty() && session_)
        session_->FetchAlso(std::exchange(unmerged_, {}));
}

void ClientTable::FollowState(std::int32_t state) {
    dbState_ = state;
    deleted_.clear(); // a table dropped or made anew knows none of them
    if (state != DBCreated) {
        rows_.ReplaceAll(ClientRows());
        unmerged_.clear();
    } else {
        stale_ = true; // the new table is read
    }
    emit stateChanged();
}

void ClientTable::KeepPlace(const Place& place) {
    if (place.row < 0)
        return;
    landFrom_ = place;
    landAfterRead_ = true;
}

void ClientTable::Merge(const Fetched& fetched) {
    const ClientRows& fresh = fetched.rows;
    if (fresh.Count() == 0 && fetched.gone.empty())
        return;
    const QScopedValueRollback merging(merging_, true);
    // One pass over the rows finds the clients named, by Id: those fetched first, then those
    // gone.
    std::vector<std::string_view> ids;
    for (int row = 0; row < fresh.Count(); ++row)
        ids.push_back(fresh.Cell(ClientField::Id, row));
    for (const std::string& id : fetched.gone)
        ids.push_back(id);
    const std::vector<int> at = rows_.StoreRowsOf(ids);
    std::vector<bool> known(static_cast<std::size_t>(fresh.Count()), false);
    std::vector<std::pair<int, int>> changed; // a store's row, its fresh row
    for (int row = 0; row < fresh.Count(); ++row) {
        if (const int storeRow = at[static_cast<std::size_t>(row)]; storeRow >= 0) {
            known[static_cast<std::size_t>(row)] = true;
            changed.emplace_back(storeRow, row);
        }
    }
    std::sort(changed.begin(), changed.end());
    // An Id both fetched and gone is taken as fetched.
    std::vector<int> erased; // store's rows, ascending
    for (std::size_t i = static_cast<std::size_t>(fresh.Count()); i < at.size(); ++i)
        if (at[i] >= 0 &&
            !std::binary_search(changed.begin(), changed.end(), std::pair(at[i], -1),
                                [](const auto& a, const auto& b) { return a.first < b.first; }))
            erased.push_back(at[i]);
    std::sort(erased.begin(), erased.end());
    erased.erase(std::unique(erased.begin(), erased.end()), erased.end());
    rows_.TakeTexts(fresh, changed);
    // Clients not here yet are added after the rest.
    for (int row = 0; row < fresh.Count(); ++row)
        if (!known[static_cast<std::size_t>(row)])
            rows_.AppendOthers(
                {fresh.Cell(ClientField::Name, row), fresh.Cell(ClientField::Phone, row),
                 fresh.Cell(ClientField::Address, row), fresh.Cell(ClientField::Id, row)});
    rows_.EraseStoreRows(erased);
    emit merged();
}

// The filter.

void ClientTable::OpenFilter() {
    rows_.KeepFolded();
}

void ClientTable::CloseFilter(const Place& current) {
    SetFilter({}, current);
    if (!Busy())
        rows_.DropFolded(); // else closed at the operation's end
}

void ClientTable::SetFilter(const QString& text, const Place& current) {
    filterText_ = text;
    // The change of a row running now keeps that row's place among the rows shown until its
    // answer comes: the text waits for it.
    if (Busy())
        return;
    if (text == appliedText_ && !rows_.Waiting())
        return;
    Refilter(current);
}

void ClientTable::Refilter(const Place& current) {
    // The place of a read waiting for its rows goes first.
    const bool keepsRead = landFrom_ && landAfterRead_;
    if (!keepsRead && current.storeRow >= 0) {
        landFrom_ = current;
        landAfterRead_ = false;
    }
    const bool changed = filterText_ != appliedText_;
    appliedText_ = filterText_;
    std::string needle = FoldedTexts::Needle(filterText_.toStdString());
    if (needle.empty())
        rows_.ShowAll();
    else if (changed || rows_.Waiting())
        rows_.ShowHolding(std::move(needle));
    if (!rows_.Waiting() && !keepsRead)
        landFrom_.reset(); // shown, or nothing changed
}

void ClientTable::TakeTypedFilter() {
    if (filterText_ == appliedText_)
        return;
    appliedText_ = filterText_;
    rows_.ShowNextHolding(FoldedTexts::Needle(filterText_.toStdString()));
}

} // namespace vx
