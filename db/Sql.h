// The statements the program sends, the server's codes it tells apart, and the small helpers every
// part of the connection record runs them with. Inside db/ only.
#pragma once

#include "db/ClientDatabase.h"

#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace vx::sql {

// The failure texts of the database operations: a fixed English line, then the server's words.
inline constexpr char ConnectionFailed[] = "Connection to database failed.\r\n";
inline constexpr char ReadFailed[] = "Error in selectin data from table.\r\n";
inline constexpr char DeleteFailed[] = "Error in row deletion.\r\n";
inline constexpr char UpdateFailed[] = "Error in row updating.\r\n";
inline constexpr char InsertFailed[] = "Error in row insertion.\r\n";
inline constexpr char DatabaseCreationFailed[] = "Error in database creation.\r\n";
inline constexpr char TableCreationFailed[] = "Error in table creation.\r\n";
inline constexpr char TableDeletionFailed[] = "Error in table deletion.\r\n";
inline constexpr char DatabaseDeletionFailed[] = "Error in database deletion.\r\n";
inline constexpr char NoConnection[] = "There is no connection to the database server.\n";

inline constexpr char CreateDatabase[] =
    "CREATE DATABASE db_company_management ENCODING 'UTF8' TEMPLATE template0";
inline constexpr char CreateTable[] =
    "CREATE TABLE tb_clients ( vcName VARCHAR ( 128 ), vcPhone VARCHAR ( 16 ), vcAddress VARCHAR "
    "( 256 ), Id SERIAL PRIMARY KEY );";
// Windows-1251 bytes, converted to UTF-8 before it is sent.
inline constexpr char InsertSampleRow[] =
    "INSERT INTO tb_clients ( vcName, vcPhone, vcAddress ) VALUES ( '\xd4\xc8\xce', "
    "'\xcd\xee\xec\xe5\xf0 \xf2\xe5\xeb\xe5\xf4\xee\xed\xe0', '\xc0\xe4\xf0\xe5\xf1' )";
inline constexpr char DropTable[] = "DROP TABLE tb_clients";
inline constexpr char DropDatabase[] = "DROP DATABASE db_company_management";
// The last resort of a drop that other sessions hold up (PostgreSQL 13 and later): it ends them.
inline constexpr char DropDatabaseForce[] = "DROP DATABASE db_company_management WITH ( FORCE )";

// What the server expects the table to hold (its statistics; nothing where it has none): rows and
// bytes of the table's pages.
inline constexpr char TableSize[] =
    "SELECT greatest ( reltuples, 0 )::bigint, relpages::bigint * current_setting ( "
    "'block_size' )::bigint FROM pg_class WHERE oid = to_regclass ( 'tb_clients' )";
inline constexpr char SelectClients[] =
    "SELECT vcName, vcPhone, vcAddress, Id FROM tb_clients ORDER BY ";

// Every change of tb_clients the program makes is announced on the channel tb_clients by
// pg_notify inside the statement that makes it: the announcement commits or rolls back with the
// change, one per client ("I 17", "U 17", "D 17"). The trigger the create installs announces the
// same for every other writer; PostgreSQL delivers identical notifications of one transaction
// once, so a change is never heard twice.
//
// A write carries a deadline in the server's own time ($ of to_timestamp): a statement that
// reaches the server after it (held up by a stalled network, say) changes nothing, so that a write
// the program has given up can never land later.
//
// An update and a delete reach the client only while it still holds the texts this copy knew, so
// that no save overwrites another user's change it never saw. A NULL shows as an empty text, so
// it is compared as one: the copy cannot tell the two apart, and either is what it saw. The Id's
// key finds the row; the texts only confirm it, at no cost worth counting.
inline constexpr char DeleteRow[] =
    "WITH gone AS ( DELETE FROM tb_clients WHERE Id = $1 AND coalesce ( vcName, '' ) = $2 AND "
    "coalesce ( vcPhone, '' ) = $3 AND coalesce ( vcAddress, '' ) = $4 AND clock_timestamp ( ) < "
    "to_timestamp ( $5 ) RETURNING Id ) SELECT Id, pg_notify ( 'tb_clients', 'D ' || Id ) FROM "
    "gone";
// A save writes only the fields the user changed (a NULL text leaves its field as the server holds
// it, byte for byte, and unguarded), each guarded by the text it started from: only a field both
// users changed can conflict. The row comes back as it is now.
inline constexpr char UpdateRow[] =
    "WITH changed AS ( UPDATE tb_clients SET vcName = coalesce ( $1, vcName ), vcPhone = "
    "coalesce ( $2, vcPhone ), vcAddress = coalesce ( $3, vcAddress ) WHERE Id = $4 AND ( $1::text "
    "IS "
    "NULL OR coalesce ( vcName, '' ) = $5 ) AND ( $2::text IS NULL OR coalesce ( vcPhone, '' ) = "
    "$6 ) "
    "AND ( $3::text IS NULL OR coalesce ( vcAddress, '' ) = $7 ) AND clock_timestamp ( ) < "
    "to_timestamp ( $8 ) RETURNING vcName, vcPhone, vcAddress, Id ) SELECT coalesce ( vcName, '' "
    "), coalesce ( vcPhone, '' ), coalesce ( vcAddress, '' ), Id, pg_notify ( 'tb_clients', 'U ' "
    "|| Id ) FROM changed";
inline constexpr char InsertRow[] =
    "WITH added AS ( INSERT INTO tb_clients ( vcName, vcPhone, vcAddress ) SELECT $1, $2, $3 WHERE "
    "clock_timestamp ( ) < to_timestamp ( $4 ) RETURNING Id ) SELECT Id, pg_notify ( 'tb_clients', "
    "'I ' || Id ) FROM added";
// Several clients deleted, or put back, in one statement: each column travels as one array
// parameter, the i-th elements of the arrays making the i-th client.
inline constexpr char DeleteRows[] =
    "WITH gone AS ( DELETE FROM tb_clients AS c USING unnest ( $1::int[], $2::text[], $3::text[], "
    "$4::text[] ) AS b ( i, n, p, a ) WHERE c.Id = b.i AND coalesce ( c.vcName, '' ) = b.n AND "
    "coalesce ( c.vcPhone, '' ) = b.p AND coalesce ( c.vcAddress, '' ) = b.a AND clock_timestamp "
    "( ) < to_timestamp ( $5 ) RETURNING c.Id ) SELECT Id, pg_notify ( 'tb_clients', 'D ' || Id ) "
    "FROM gone";
// Deleted clients put back as they were, each under its own Id, or under a new one where another
// client holds its own now: those come with their texts to tell which is which. A client the table
// holds already (put back by an attempt whose answer was lost: its texts under its own Id, or, its
// own Id taken, under another) is not put back again: it comes with the Id it is under and its own
// Id last.
inline constexpr char RestoreRows[] =
    "WITH b AS ( SELECT n, p, a, i FROM unnest ( $1::text[], $2::text[], $3::text[], $4::int[] ) "
    "AS b ( n, p, a, i ) WHERE clock_timestamp ( ) < to_timestamp ( $5 ) ), held AS ( SELECT "
    "DISTINCT ON ( b.i ) b.i, c.Id AS at FROM b JOIN tb_clients AS c ON coalesce ( c.vcName, '' ) "
    "= b.n AND coalesce ( c.vcPhone, '' ) = b.p AND coalesce ( c.vcAddress, '' ) = b.a WHERE c.Id "
    "= b.i OR EXISTS ( SELECT FROM tb_clients AS t WHERE t.Id = b.i ) ORDER BY "
    "b.i, c.Id = b.i DESC, c.Id ), own AS ( INSERT INTO tb_clients ( vcName, vcPhone, vcAddress, "
    "Id ) SELECT n, p, a, i FROM b WHERE i NOT IN ( SELECT i FROM held ) ON CONFLICT ( Id ) DO "
    "NOTHING RETURNING Id ), renewed AS ( INSERT INTO tb_clients ( vcName, vcPhone, vcAddress ) "
    "SELECT n, p, a FROM b WHERE i NOT IN ( SELECT Id FROM own ) AND i NOT IN ( SELECT i FROM held "
    ") RETURNING Id, coalesce ( vcName, '' ) AS n, coalesce ( vcPhone, '' ) AS p, coalesce ( "
    "vcAddress, '' ) AS a ) SELECT Id, NULL::text, NULL::text, NULL::text, NULL::int, pg_notify ( "
    "'tb_clients', 'I ' || Id ) FROM own UNION ALL SELECT Id, n, p, a, NULL::int, pg_notify ( "
    "'tb_clients', 'I ' || Id ) FROM renewed UNION ALL SELECT at, NULL::text, NULL::text, "
    "NULL::text, i, NULL FROM held";
// The texts of one client, and of a batch of them; Ids travel as one array parameter.
inline constexpr char SelectClient[] =
    "SELECT coalesce ( vcName, '' ), coalesce ( vcPhone, '' ), coalesce ( vcAddress, '' ) FROM "
    "tb_clients WHERE Id = $1";
inline constexpr char SelectBatch[] =
    "SELECT vcName, vcPhone, vcAddress, Id FROM tb_clients WHERE Id = ANY ( $1::int[] )";
inline constexpr char SelectByTexts[] =
    "SELECT Id FROM tb_clients WHERE coalesce ( vcName, '' ) = $1 AND coalesce ( vcPhone, '' ) = "
    "$2 AND coalesce ( vcAddress, '' ) = $3 ORDER BY Id";
inline constexpr char ListenToChanges[] = "LISTEN tb_clients";
inline constexpr char AnnounceState[] = "SELECT pg_notify ( 'tb_clients', $1 )";
// The server's clock, in seconds since 1970, for the deadlines of writes.
inline constexpr char ServerClock[] = "SELECT extract ( epoch FROM clock_timestamp ( ) )::float8";
// A server process of a connection given up, ended, and whether it is gone yet.
inline constexpr char EndProcess[] = "SELECT pg_terminate_backend ( $1 )";
inline constexpr char ProcessAlive[] = "SELECT 1 FROM pg_stat_activity WHERE pid = $1";
// The other client sessions on a database: the server's own workers there (autovacuum) are
// ended by the drop itself.
inline constexpr char OthersConnected[] =
    "SELECT count(*) FROM pg_stat_activity WHERE datname = $1 AND pid <> pg_backend_pid ( ) "
    "AND backend_type = 'client backend'";
inline constexpr char DatabaseExists[] =
    "SELECT count(*) FROM pg_database WHERE datname = 'db_company_management'";
// Whether the database the connection is on holds the table, as a count.
inline constexpr char TableExists[] =
    "SELECT count(*) FROM pg_class WHERE oid = to_regclass ( 'tb_clients' )";

// Runs sql with text parameters on conn (a null value is NULL); the result owned at once.
ResultHandle Run(pg_conn* conn, const char* sql, std::initializer_list<const std::string*> values);
// The same, the result left for the caller to own.
pg_result* RunRaw(pg_conn* conn, const char* sql, std::initializer_list<const std::string*> values);
// A count the server gave as the only field of its only row; -1 when the statement failed.
long CountOf(const ResultHandle& result);
// The server's code of a failed result; empty without one.
std::string_view StateOf(const pg_result* result);
// Whether result is rows, or a command's success.
bool Rows(const pg_result* result);
bool Done(const pg_result* result);
// The steady clock, in seconds.
double Now();
// Whether text holds before, then after further on (a name quoted between them, say).
bool Holds(std::string_view text, std::string_view before, std::string_view after = {});

// The server went away under a statement or refused it while going or coming: a restart.
bool Restarting(std::string_view state);
// A connection that could not be opened because the server is restarting, told by its words.
bool RestartingServer(std::string_view why);

// Copies the rows of a result into rows, each field's text as libpq holds it (NULL as an empty
// text); fields past the fourth are not shown.
void AppendRows(ClientRows& rows, const pg_result* result);
// The texts of a row of a result, from its first three fields (a NULL as an empty text).
ClientFields TextsOf(const pg_result* result, int row = 0);
// The three texts quoted, for a failure text.
// An array literal of Ids for a parameter; a text that is not an Id is left out.
std::string IdArray(const std::vector<std::string>& ids);
// An array literal of Ids in the order given: a text that is not an Id becomes NULL, which
// matches no client, so that it cannot fail the others.
std::string IdsInOrder(const std::vector<std::string>& ids);
// One field of every client's texts as an array literal for a parameter: every element in double
// quotes, with a backslash or a double quote in it escaped, so that no text can end its element
// or the array.
std::string FieldArray(const std::vector<ClientFields>& texts, std::size_t field);

} // namespace vx::sql
