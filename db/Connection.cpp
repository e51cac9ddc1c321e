#include "db/Connection.h"

#include "db/Sql.h"

#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <libpq-fe.h>
#include <poll.h>
#include <string_view>

namespace vx {
namespace {

using sql::Holds;

// How long a quick connection waits for the server, in seconds.
constexpr char QuickConnectTimeout[] = "3";

// How long a cancel request may take to reach the server before its connection is given up.
constexpr double CancelReachSeconds = 3.0;

// Whether the setting keyword has a value of the user's: from the environment or a service file.
bool UserSets(const PQconninfoOption* defaults, std::string_view keyword) {
    for (const PQconninfoOption* option = defaults; option && option->keyword; ++option)
        if (keyword == option->keyword)
            return option->val && *option->val;
    return false;
}

// The value of a setting as libpq's defaults give it; empty without one.
std::string_view ValueOf(const PQconninfoOption* defaults, std::string_view keyword) {
    for (const PQconninfoOption* option = defaults; option && option->keyword; ++option)
        if (keyword == option->keyword)
            return option->val ? option->val : "";
    return {};
}

bool SeveralHosts(std::string_view host) {
    return host.find(',') != std::string_view::npos;
}

// Whether the user chose which server of several to use: libpq fills in its own choice ("any")
// where nobody did, so only another value, or the environment's, is the user's.
bool UserSetsTarget(const PQconninfoOption* defaults) {
    for (const PQconninfoOption* option = defaults; option && option->keyword; ++option)
        if (std::string_view("target_session_attrs") == option->keyword)
            return std::getenv("PGTARGETSESSIONATTRS") ||
                   (option->val && option->compiled &&
                    std::strcmp(option->val, option->compiled) != 0);
    return false;
}

// Reads what waits on an idle connection: the server's farewell and then the end of the
// connection, each found by a read of its own.
bool StillOpen(PGconn* conn) {
    for (int reads = 0; reads < 8 && PQstatus(conn) != CONNECTION_BAD; ++reads) {
        pollfd waiting{PQsocket(conn), POLLIN, 0};
        if (::poll(&waiting, 1, 0) <= 0 || !PQconsumeInput(conn))
            break;
    }
    return PQstatus(conn) != CONNECTION_BAD;
}

// The program has no console to show the server's notices on.
void IgnoreNotice(void*, const char*) {}

// libpq keeps no SQLSTATE of a connection that failed to open, so the well-known causes are told
// by its explanation: the server's words, libpq's own and the system's, in English or, where the
// program runs in Russian, as libpq's and the server's Russian translations put them.
OpenTrouble TroubleOf(std::string_view why) {
    if (Holds(why, "password authentication failed") ||
        Holds(why, "не прошёл проверку подлинности (по паролю)") ||
        Holds(why, "no password supplied") || Holds(why, "пароль не указан"))
        return OpenTrouble::Password;
    if (Holds(why, "role \"", "\" does not exist") || Holds(why, "роль \"", "\" не существует"))
        return OpenTrouble::NoRole;
    if (Holds(why, "database \"", "\" does not exist") ||
        Holds(why, "база данных \"", "\" не существует"))
        return OpenTrouble::NoDatabase;
    if (Holds(why, "could not translate host name") ||
        Holds(why, "преобразовать имя \"", "\" в адрес не удалось"))
        return OpenTrouble::UnknownHost;
    if (Holds(why, "Is the server running") || Holds(why, "Сервер действительно работает"))
        return OpenTrouble::NoServer;
    return OpenTrouble::Other;
}

} // namespace

void ConnCloser::operator()(pg_conn* conn) const noexcept {
    PQfinish(conn);
}

void ResultClearer::operator()(pg_result* result) const noexcept {
    PQclear(result);
}

std::vector<std::pair<std::string, std::string>>
ConnectionSettings(const std::string& host, const std::string& port, const char* dbName) {
    std::vector<std::pair<std::string, std::string>> settings = {
        {"host", host},
        {"port", port},
        {"dbname", dbName},
        {"user", ""},
        {"password", ""},
        // Texts are UTF-8 in the program and in the table, whatever PGCLIENTENCODING says: another
        // client encoding would store them garbled.
        {"client_encoding", "UTF8"}};
    // A server that takes the connection and never answers would hold the program for ever, and
    // a network that dies under an idle connection would go unnoticed for hours; the user's own
    // settings, where there are any, are left to libpq.
    const std::pair<const char*, const char*> guards[] = {
        {"connect_timeout", DefaultConnectTimeout},
        {"keepalives", "1"},
        {"keepalives_idle", "30"},
        {"keepalives_interval", "10"},
        {"keepalives_count", "3"}};
    PQconninfoOption* defaults = PQconndefaults();
    for (const auto& [keyword, value] : guards)
        if (!UserSets(defaults, keyword))
            settings.emplace_back(keyword, value);
    // Several hosts (a primary and its standbys): the program writes, so it connects only where
    // writes are taken, and after a failover the next connection finds the new primary.
    if (SeveralHosts(host.empty() ? ValueOf(defaults, "host") : host) && !UserSetsTarget(defaults))
        settings.emplace_back("target_session_attrs", "read-write");
    PQconninfoFree(defaults);
    return settings;
}

ConnHandle ConnectWith(const std::vector<std::pair<std::string, std::string>>& settings) {
    std::vector<const char*> keywords;
    std::vector<const char*> values;
    for (const auto& [keyword, value] : settings) {
        keywords.push_back(keyword.c_str());
        values.push_back(value.c_str());
    }
    keywords.push_back(nullptr);
    values.push_back(nullptr);
    return ConnHandle(PQconnectdbParams(keywords.data(), values.data(), 0));
}

// Written and read without the user's locale, which Qt sets for the program: a comma for the
// decimal point would make every write's deadline a text the server refuses.
std::string WriteDeadline::Text() const {
    char text[32];
    const auto written =
        std::to_chars(text, text + sizeof text, server, std::chars_format::fixed, 3);
    return std::string(text, written.ptr);
}

std::string WriteDeadline::TimeOfDay() const {
    const auto seconds = static_cast<std::time_t>(std::ceil(server));
    std::tm local{};
    char text[16] = "";
    if (localtime_r(&seconds, &local))
        std::strftime(text, sizeof text, "%H:%M:%S", &local);
    return text;
}

Connection::~Connection() {
    canceller_.Attach(nullptr);
}

void Connection::SetServer(const std::string& host, const std::string& port) {
    host_ = host;
    port_ = port;
    known_ = true;
}

void Connection::Close() {
    canceller_.Attach(nullptr);
    conn_.reset();
}

ConnHandle Connection::Release() {
    canceller_.Attach(nullptr);
    return std::move(conn_);
}

void Connection::Aim(const char* dbName) {
    Close();
    database_ = dbName;
}

bool Connection::Open(const char* dbName, bool quick) {
    Close();
    auto settings = ConnectionSettings(host_, port_, dbName);
    // A quick one waits a few seconds at most. (A new text, not a literal assigned into the old:
    // GCC 12's optimiser then warns of an overlapping copy that cannot happen.)
    if (quick)
        for (auto& [keyword, value] : settings)
            if (keyword == "connect_timeout")
                value = std::string(QuickConnectTimeout);
    conn_ = ConnectWith(settings);
    PQsetNoticeProcessor(conn_.get(), IgnoreNotice, nullptr);
    database_ = dbName;
    if (PQstatus(conn_.get()) == CONNECTION_BAD)
        return false;
    ++opened_;
    serverProcess_ = PQbackendPID(conn_.get());
    // Cancellable from here on, the hooks' statements too.
    canceller_.Attach(conn_.get());
    LearnClock();
    // A statement waits for another user's lock a while, not for ever: a write that passed its
    // deadline's check and then waited could otherwise land long after it.
    const std::string lockWait = "SET lock_timeout = '" + std::to_string(LockWaitSeconds) + "s'";
    sql::Run(conn_.get(), lockWait.c_str(), {});
    for (const auto& hook : hooks_)
        hook(conn_.get());
    return true;
}

bool Connection::Revive(const char* dbName) {
    if (conn_ && StillOpen(conn_.get()))
        return true;
    return Open(database_ ? database_ : dbName);
}

bool Connection::Lost() const {
    return PQstatus(conn_.get()) == CONNECTION_BAD; // also without a connection
}

Failure Connection::OpenFailure(const char* what) const {
    Failure failure{.what = what, .explanation = PQerrorMessage(conn_.get())};
    failure.trouble = TroubleOf(failure.explanation);
    if (const char* user = PQuser(conn_.get()))
        failure.user = user;
    return failure;
}

void Connection::Begin(std::uint64_t operation) {
    // A connection lost (its socket shut when the server did not answer a cancel) is closed at
    // once: a cancel request still on its way to its process can then reach nothing, and a
    // stalled network holds nobody here.
    if (conn_ && Lost())
        Close();
    // The server ignores a cancel that reaches it between statements; one still on its way
    // might not.
    if (!canceller_.Settle(CancelReachSeconds))
        Close();
    canceller_.Begin(operation);
}

// The server's clock against this machine's, the server asked halfway between two readings of
// ours: off by half the round trip at most.
void Connection::LearnClock() {
    const double before = sql::Now();
    const ResultHandle clock = sql::Run(conn_.get(), sql::ServerClock, {});
    const double after = sql::Now();
    if (!sql::Rows(clock.get()) || PQntuples(clock.get()) < 1)
        return;
    const std::string_view value = PQgetvalue(clock.get(), 0, 0);
    double server = 0;
    if (std::from_chars(value.data(), value.data() + value.size(), server).ec != std::errc())
        return;
    clockOffset_ = server - (before + after) / 2;
    clockUncertainty_ = (after - before) / 2;
    clockKnown_ = true;
}

WriteDeadline Connection::Deadline(double seconds) const {
    WriteDeadline deadline;
    const double now = sql::Now();
    // Without the server's clock, this machine's wall clock stands in for it.
    const double offset =
        clockKnown_
            ? clockOffset_
            : std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch())
                      .count() -
                  now;
    deadline.server = now + seconds + offset;
    // A statement that checked the deadline in time may still wait for a lock, up to the limit;
    // half a second more for the server's clock moving apart from ours meanwhile.
    deadline.passed = now + seconds + LockWaitSeconds + clockUncertainty_ + 0.5;
    return deadline;
}

} // namespace vx
