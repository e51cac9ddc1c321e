// The connection record shared by every database operation, and the owners of libpq's handles.
// Windows include this header; it deliberately does not include libpq's.
#pragma once

#include <cstdint>
#include <memory>

struct pg_conn;
struct pg_result;

namespace vx {

// PQfinish and PQclear, each run exactly once by the owner of the handle.
struct ConnCloser {
    void operator()(pg_conn* conn) const noexcept;
};
struct ResultClearer {
    void operator()(pg_result* result) const noexcept;
};
using ConnHandle = std::unique_ptr<pg_conn, ConnCloser>;
using ResultHandle = std::unique_ptr<pg_result, ResultClearer>;

inline constexpr char TemplateDBName[] = "template1";
inline constexpr char ClientsDBName[] = "db_company_management";

// DBState values the program itself stores. A layout file can bring any other number.
inline constexpr std::int32_t DBNotCreated = 0;
inline constexpr std::int32_t DBCreated = 1;

struct TDBConnection {
    const char* DBName = nullptr; // the database of the next connection
    std::int32_t DBState = DBNotCreated;
    ConnHandle Conn;         // the open connection, or none
    ResultHandle LastResult; // live only inside the operation that executed its statement
    std::int32_t FieldCount = 0;
};

// The one connection record of the program, zeroed at start.
extern TDBConnection DBConnection;

} // namespace vx
