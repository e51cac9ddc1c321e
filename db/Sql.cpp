/*
 * Runs statements with text parameters through libpq, reads counts, codes and rows out of their
 * results, and writes lists of clients as PostgreSQL array literals. Run only adds ownership to
 * what RunRaw returns, and CountOf relies on Rows to tell a failed statement from an answer. No
 * state is kept between calls: the connection belongs to the caller, and so does the result.
 */
#include "db/Sql.h"

#include "core/ClientId.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <libpq-fe.h>
#include <vector>

namespace vx::sql {

pg_result* RunRaw(pg_conn* conn, const char* sql,
                  std::initializer_list<const std::string*> values) {
    // These pointers borrow the callers' strings, which must live until PQexecParams returns.
    std::vector<const char*> texts;
    for (const std::string* value : values)
        texts.push_back(value ? value->c_str() : nullptr);
    // Without parameter types the server infers each one from the statement; the final 0 asks for
    // results as text, which CountOf and TextsOf depend on.
    return PQexecParams(conn, sql, static_cast<int>(texts.size()), nullptr, texts.data(), nullptr,
                        nullptr, 0);
}

ResultHandle Run(pg_conn* conn, const char* sql, std::initializer_list<const std::string*> values) {
    return OwnResult(RunRaw(conn, sql, values));
}

long CountOf(const ResultHandle& result) {
    // libpq reports a null result as a fatal error, so it gives -1 too.
    if (!Rows(result.get()) || PQntuples(result.get()) < 1)
        return -1;
    return std::atol(PQgetvalue(result.get(), 0, 0));
}

std::string_view StateOf(const pg_result* result) {
    // The field is null when libpq itself made the error, and a string_view must not be built from
    // null. The view points into result and dies with it.
    const char* state = result ? PQresultErrorField(result, PG_DIAG_SQLSTATE) : nullptr;
    return state ? state : "";
}

bool Rows(const pg_result* result) {
    return PQresultStatus(result) == PGRES_TUPLES_OK;
}

bool Done(const pg_result* result) {
    return PQresultStatus(result) == PGRES_COMMAND_OK;
}

double Now() {
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

bool Holds(std::string_view text, std::string_view before, std::string_view after) {
    const std::size_t at = text.find(before);
    // The search for after starts past the end of before, so the two cannot overlap: "abc" does
    // not hold "ab" then "bc".
    return at != std::string_view::npos &&
           (after.empty() || text.find(after, at + before.size()) != std::string_view::npos);
}

void AppendRows(ClientRows& rows, const pg_result* result) {
    const int fields = std::min(PQnfields(result), ClientRows::Fields);
    // Fields the result lacks stay empty in each row, since the loop overwrites only the first
    // fields entries.
    ClientRows::Texts texts{};
    for (int r = 0, count = PQntuples(result); r < count; ++r) {
        for (int c = 0; c < fields; ++c)
            texts[static_cast<std::size_t>(c)] = std::string_view(
                PQgetvalue(result, r, c), static_cast<std::size_t>(PQgetlength(result, r, c)));
        rows.Append(texts);
    }
}

ClientFields TextsOf(const pg_result* result, int row) {
    ClientFields texts;
    // The row must exist: for one out of range PQgetvalue returns null, which cannot be assigned
    // to a string.
    for (int c = 0; c < 3 && c < PQnfields(result); ++c)
        texts[static_cast<std::size_t>(c)] = PQgetvalue(result, row, c);
    return texts;
}

std::string IdArray(const std::vector<std::string>& ids) {
    std::string array = "{";
    for (const std::string& id : ids) {
        // Ids go in unquoted, so only a text that passes this check may be appended. Ids 5 and 7
        // with a non-Id between them give {5,7}; an empty list gives {}.
        if (!IsClientId(id))
            continue;
        if (array.size() > 1)
            array += ',';
        array += id;
    }
    return array + '}';
}

std::string IdsInOrder(const std::vector<std::string>& ids) {
    std::string array = "{";
    for (const std::string& id : ids) {
        if (array.size() > 1)
            array += ',';
        // The same list gives {5,NULL,7} here: each Id keeps its position, so it still lines up
        // with the elements of FieldArray.
        array += IsClientId(id) ? id : std::string("NULL");
    }
    return array + '}';
}

std::string FieldArray(const std::vector<ClientFields>& texts, std::size_t field) {
    std::string array = "{";
    for (const ClientFields& fields : texts) {
        if (array.size() > 1)
            array += ',';
        // The quotes also keep an empty text as an element and the word NULL as plain text. A text
        // a"b becomes "a\"b".
        array += '"';
        for (const char c : fields[field]) {
            if (c == '\\' || c == '"')
                array += '\\';
            array += c;
        }
        array += '"';
    }
    return array + '}';
}

bool Restarting(std::string_view state) {
    return state == AdminShutdown || state == CrashShutdown || state == CannotConnectNow;
}

// libpq keeps no code of a connection that failed to open: the server's own words, and libpq's of
// a server not there (its socket or port gone while it restarts).
bool RestartingServer(std::string_view why) {
    // These messages follow the locale, so each is looked for in English and in Russian.
    return Holds(why, "the database system is") || Holds(why, "Is the server running") ||
           Holds(why, "система баз данных") || Holds(why, "Сервер действительно работает");
}

} // namespace vx::sql
