#include "db/GivenUpWrites.h"

#include "db/Sql.h"

#include <chrono>
#include <libpq-fe.h>
#include <optional>
#include <string_view>
#include <thread>

namespace vx {
namespace {

// How long the connection after one given up waits for the old server process to end.
constexpr double ProcessEndSeconds = 2.0;

// Whether the server holds the client with id now, with its texts; nothing when it could not say.
std::optional<bool> LookUp(pg_conn* conn, const std::string& id, ClientFields& texts) {
    const ResultHandle found = sql::Run(conn, sql::SelectClient, {&id});
    if (!sql::Rows(found.get()))
        return std::nullopt;
    if (PQntuples(found.get()) == 0)
        return false;
    texts = sql::TextsOf(found.get());
    return true;
}

// Whether the fields a change of before into texts touched hold what now holds.
bool TouchedHold(const ClientFields& before, const ClientFields& texts, const ClientFields& now,
                 const ClientFields& expected) {
    for (std::size_t field = 0; field < texts.size(); ++field)
        if (texts[field] != before[field] && now[field] != expected[field])
            return false;
    return true;
}

} // namespace

GivenUpWrites::GivenUpWrites(Connection& connection) : connection_(connection) {
    connection_.OnOpen([this](pg_conn* conn) { OnOpen(conn); });
}

std::optional<WriteFate> GivenUpWrites::TakeNews() {
    return std::exchange(news_, std::nullopt);
}

void GivenUpWrites::WaitForDeadline() const {
    while (pending_ && sql::Now() < pending_->deadline.passed && !connection_.Cancelling().Ending())
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
}

std::optional<WriteFate> GivenUpWrites::Note(UnknownWrite write) {
    if (write.process == 0)
        return std::nullopt;
    pending_ = std::move(write);
    const std::string deadline = pending_->deadline.TimeOfDay();
    if (!connection_.Cancelling().Ending() && connection_.Database() &&
        connection_.Open(connection_.Database(), true) && !pending_)
        return TakeNews(); // the new connection found out
    connection_.Close();
    WaitForDeadline();
    WriteFate fate;
    fate.kind = WriteFate::Kind::Unreachable;
    fate.deadline = deadline;
    return fate;
}

// Ends the server process of the write given up and waits a little for it to go: until it has
// gone, a process stopped mid-statement (a stalled machine, a stopped process) might yet carry
// out the write, unless its deadline has passed. Once told, it ends before it reads another
// command. What the table then holds is kept for the next operation to say.
void GivenUpWrites::OnOpen(pg_conn* conn) {
    // The table is asked on a connection to its database; one to "template1" (a drop followed,
    // a database that refused) leaves the write for the next.
    if (!pending_ || std::string_view(PQdb(conn)) != ClientsDBName)
        return;
    const std::string process = std::to_string(pending_->process);
    bool gone = false;
    if (sql::Rows(sql::Run(conn, sql::EndProcess, {&process}).get())) {
        for (const double until = sql::Now() + ProcessEndSeconds;;) {
            const ResultHandle alive = sql::Run(conn, sql::ProcessAlive, {&process});
            if (!sql::Rows(alive.get()))
                break;
            if (PQntuples(alive.get()) == 0) {
                gone = true;
                break;
            }
            if (sql::Now() > until)
                break;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
    if (!gone)
        WaitForDeadline();
    news_ = Fate(conn, gone);
    pending_.reset();
}

// What the table says of the write given up. An insert's Id was never known: a client with its
// texts tells only that one is there, which may have been added before.
WriteFate GivenUpWrites::Fate(pg_conn* conn, bool ended) const {
    using Kind = WriteFate::Kind;
    const UnknownWrite& write = *pending_;
    WriteFate fate;
    fate.what = write.what;
    fate.id = write.id;
    fate.texts = write.texts;
    fate.count = write.ids.size();
    fate.ended = ended;
    fate.deadline = write.deadline.TimeOfDay();
    const auto is = [&fate](Kind kind) {
        fate.kind = kind;
        return fate;
    };
    // A write of one client: what the table holds of it now, asked once.
    ClientFields now;
    std::optional<bool> held = false;
    if (write.what == Announcement::Changed || write.what == Announcement::Deleted ||
        write.what == UnknownWrite::Restored) {
        held = LookUp(conn, write.id, now);
        if (held == false && write.what != UnknownWrite::Restored)
            return is(Kind::Gone);
    }
    if (!held)
        return is(Kind::Unknown);
    // A client added, or put back under a new Id, is found by its texts: Unknown when the table
    // could not say, NotDone when there is none.
    const auto byTexts = [&] {
        const ResultHandle found =
            sql::Run(conn, sql::SelectByTexts, {&write.texts[0], &write.texts[1], &write.texts[2]});
        if (!sql::Rows(found.get()))
            return is(Kind::Unknown);
        if (PQntuples(found.get()) == 0)
            return is(Kind::NotDone);
        fate.foundId = PQgetvalue(found.get(), PQntuples(found.get()) - 1, 0);
        return is(Kind::FoundByTexts);
    };
    switch (write.what) {
    case Announcement::Added:
        return byTexts();
    case Announcement::Changed:
        if (TouchedHold(write.before, write.texts, now, write.texts))
            return is(Kind::Saved);
        if (TouchedHold(write.before, write.texts, now, write.before))
            return is(Kind::NotDone);
        fate.texts = now;
        return is(Kind::ChangedByOther);
    case Announcement::Deleted:
        return is(Kind::NotDone);
    case UnknownWrite::SeveralDeleted:
    case UnknownWrite::SeveralRestored:
        GroupFate(conn, fate);
        return fate;
    default: // a client put back, under its own Id or, where another client holds it, a new one
        if (*held && now == write.texts)
            return is(Kind::Back);
        return *held ? byTexts() : is(Kind::NotDone);
    }
}

// What the table says of several clients deleted or put back in one statement given up: how many
// of them it holds now. Unknown when it could not say.
void GivenUpWrites::GroupFate(pg_conn* conn, WriteFate& fate) const {
    using Kind = WriteFate::Kind;
    const UnknownWrite& write = *pending_;
    const std::string array = sql::IdArray(write.ids);
    const ResultHandle found = sql::Run(conn, sql::SelectBatch, {&array});
    if (!sql::Rows(found.get()))
        return;
    const std::size_t count = write.ids.size();
    const auto held = static_cast<std::size_t>(PQntuples(found.get()));
    if (write.what == UnknownWrite::SeveralDeleted) {
        fate.kind = held == 0 ? Kind::SeveralGone : Kind::SeveralNotDone;
        fate.missed = held;
    } else {
        fate.kind = held == count ? Kind::SeveralBack : Kind::SeveralNotDone;
        fate.missed = count - held;
    }
}

} // namespace vx
