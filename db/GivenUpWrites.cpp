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

std::string GivenUpWrites::TakeNews() {
    return std::exchange(news_, {});
}

void GivenUpWrites::WaitForDeadline() const {
    while (pending_ && sql::Now() < pending_->deadline.passed && !connection_.Cancelling().Ending())
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
}

std::string GivenUpWrites::Note(UnknownWrite write) {
    if (write.process == 0)
        return {};
    pending_ = std::move(write);
    const std::string deadline = pending_->deadline.TimeOfDay();
    if (!connection_.Cancelling().Ending() && connection_.Database() &&
        connection_.Open(connection_.Database(), true) && !pending_)
        return TakeNews(); // the new connection found out
    connection_.Close();
    WaitForDeadline();
    return "Сервер недоступен, и неизвестно, выполнена ли команда: если он получил её до " +
           deadline +
           " по своим часам, она могла быть выполнена; позже она выполнена быть не может. Что с "
           "ней стало, программа скажет при следующем подключении; «Прочитать» покажет таблицу "
           "такой, какая она есть.\n";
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

// What the table says of the write given up, in a line of its own. An insert's Id was never
// known: a client with its texts tells only that one is there, which may have been added before.
std::string GivenUpWrites::Fate(pg_conn* conn, bool ended) const {
    const UnknownWrite& write = *pending_;
    const std::string never =
        ended ? ": процесс сервера, выполнявший команду, завершён, и выполнить её уже некому.\n"
              : ": её срок истёк в " + write.deadline.TimeOfDay() +
                    " по часам сервера, и позже она выполнена быть не может.\n";
    const std::string client = "клиента с Id " + write.id;
    // A write of one client: what the table holds of it now, asked once.
    ClientFields now;
    std::optional<bool> held = false;
    if (write.what == Announcement::Changed || write.what == Announcement::Deleted ||
        write.what == UnknownWrite::Restored) {
        held = LookUp(conn, write.id, now);
        if (held == false && write.what != UnknownWrite::Restored)
            return "Клиента с Id " + write.id + " больше нет в таблице.\n";
    }
    const std::string unknown = "Что стало с командой, узнать не удалось; «Прочитать» покажет "
                                "таблицу такой, какая она есть.\n";
    if (!held)
        return unknown;
    // A client added, or put back under a new Id, is found by its texts.
    const auto byTexts = [&](const char* done) -> std::string {
        const ResultHandle found =
            sql::Run(conn, sql::SelectByTexts, {&write.texts[0], &write.texts[1], &write.texts[2]});
        if (!sql::Rows(found.get()))
            return unknown;
        if (PQntuples(found.get()) == 0)
            return {};
        return "Клиент " + sql::Quoted(write.texts) + " есть в таблице с Id " +
               PQgetvalue(found.get(), PQntuples(found.get()) - 1, 0) + ": вероятно, он " + done +
               ", если только не был в ней раньше.\n";
    };
    switch (write.what) {
    case Announcement::Added:
        if (std::string fate = byTexts("добавлен"); !fate.empty())
            return fate;
        return "Клиент " + sql::Quoted(write.texts) + " не добавлен" + never;
    case Announcement::Changed:
        if (TouchedHold(write.before, write.texts, now, write.texts))
            return "Изменение " + client + " сохранено.\n";
        if (TouchedHold(write.before, write.texts, now, write.before))
            return "Изменение " + client + " не сохранено" + never;
        return "Изменение " + client + " не сохранено: другой пользователь изменил его на " +
               sql::Quoted(now) + ".\n";
    case Announcement::Deleted:
        return "Клиент с Id " + write.id + " не удалён" + never;
    case UnknownWrite::SeveralDeleted:
    case UnknownWrite::SeveralRestored:
        if (std::string fate = GroupFate(conn, never); !fate.empty())
            return fate;
        break;
    default: // a client put back, under its own Id or, where another client holds it, a new one
        if (*held && now == write.texts)
            return "Клиент с Id " + write.id + " снова в таблице.\n";
        if (*held)
            if (std::string fate = byTexts("возвращён под новым Id"); !fate.empty())
                return fate;
        return "Клиент с Id " + write.id + " не возвращён" + never;
    }
    return unknown;
}

// What the table says of several clients deleted or put back in one statement given up: how many
// of them it holds now. Empty when it could not say.
std::string GivenUpWrites::GroupFate(pg_conn* conn, const std::string& never) const {
    const UnknownWrite& write = *pending_;
    const std::string array = sql::IdArray(write.ids);
    const ResultHandle found = sql::Run(conn, sql::SelectBatch, {&array});
    if (!sql::Rows(found.get()))
        return {};
    const auto count = static_cast<long>(write.ids.size());
    const long held = PQntuples(found.get());
    if (write.what == UnknownWrite::SeveralDeleted)
        return held == 0 ? "Клиентов (" + std::to_string(count) + ") больше нет в таблице.\n"
                         : "Из " + std::to_string(count) + " клиентов не удалены " +
                               std::to_string(held) + never;
    return held == count ? "Клиенты (" + std::to_string(count) + ") снова в таблице.\n"
                         : "Из " + std::to_string(count) + " клиентов не возвращены " +
                               std::to_string(count - held) + never;
}

} // namespace vx
