#include "db/FailureTexts.h"

#include "db/Sql.h"

namespace vx {

using namespace sql;

namespace {

// The clients a failure text names one by one; the rest are counted.
constexpr std::size_t NamedClients = 10;

} // namespace

// The server went away under a statement or refused it while going or coming: a restart.
bool Restarting(std::string_view state) {
    return state == AdminShutdown || state == CrashShutdown || state == CannotConnectNow;
}

// A connection that could not be opened because the server is restarting: libpq keeps no code of
// it, so it is told by the words, the server's own and libpq's of a server not there (its socket
// or port gone while it restarts).
bool RestartingServer(std::string_view why) {
    return Holds(why, "the database system is") || Holds(why, "Is the server running") ||
           Holds(why, "система баз данных") || Holds(why, "Сервер действительно работает");
}

// A line in Russian after the server's own words, saying what happened and what to do, by the
// server's code; none where the program says more itself, or for a cancel the user asked for.
std::string Advice(std::string_view state, bool lost) {
    if (state.empty())
        return lost ? "Соединение с сервером потеряно; следующая команда откроет новое.\n" : "";
    if (state == UniqueViolation || state == DuplicateDatabase || state == DuplicateTable)
        return {};
    if (state == "22001")
        return "Текст длиннее, чем помещается в таблице (ФИО — 128 знаков, телефон — 16, адрес — "
               "256): ничего не изменено; сократите его.\n";
    if (state == "22P02" || state == "22003")
        return "Id клиента не годится: ничего не изменено; «Прочитать» покажет таблицу.\n";
    if (state == UndefinedTable)
        return "В базе данных нет таблицы tb_clients (её удалили): «Удалить БД и Т», а затем "
               "«Создать БД и Т» создадут их заново.\n";
    if (state == "3D000")
        return "Базы данных нет на сервере (её удалили): «Удалить БД и Т», а затем «Создать БД и "
               "Т» "
               "создадут её заново.\n";
    if (state == LockNotAvailable)
        return "Таблицу держит другой пользователь дольше " + std::to_string(LockWaitSeconds) +
               " с: команда не выполнена; повторите её позже.\n";
    if (state == "42501")
        return "У вашей роли PostgreSQL нет на это прав: их может дать администратор сервера.\n";
    if (state == QueryCanceled)
        return "Сервер прервал команду (её время вышло): ничего не изменено; повторите её.\n";
    if (state == "40001" || state == "40P01")
        return "Команда столкнулась с командой другого пользователя: ничего не изменено; "
               "повторите её.\n";
    if (state == "25006")
        return "Сервер сейчас только читает (резервный сервер или режим только для чтения): "
               "ничего не изменено.\n";
    if (state == ObjectInUse)
        return "Базой данных пользуются другие подключения: закройте их и повторите.\n";
    if (state.starts_with("53"))
        return "Серверу не хватает места или памяти: ничего не изменено; повторите, когда "
               "администратор их освободит.\n";
    if (Restarting(state))
        return "Сервер перезапускается; следующая команда откроет новое соединение.\n";
    return "Сервер не выполнил команду: ничего не изменено.\n";
}

// The line of a write the server did not carry out before its deadline.
std::string TooLate(double seconds) {
    return "Сервер не выполнил команду за " + std::to_string(static_cast<int>(seconds)) +
           " с (её задержали блокировка другого пользователя или сеть): ничего не изменено. "
           "Повторите команду.\n";
}

// The line of a client put back under a new Id, another client holding its own.
std::string Renewed(const std::string& id, const std::string& newId) {
    return "Id " + id +
           " занят другим клиентом: удалённый клиент возвращён в таблицу под новым Id " + newId +
           ".\n";
}

void ClientLines::Add(const std::string& line) {
    if (named_ < NamedClients) {
        text_ += line;
        ++named_;
    } else {
        ++more_;
    }
}

std::string ClientLines::Text() const {
    return more_ == 0 ? text_ : text_ + "И ещё клиентов: " + std::to_string(more_) + ".\n";
}

} // namespace vx
