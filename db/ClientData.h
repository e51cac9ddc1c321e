// What the operations on the client table speak of: the databases' names and DBState, what an
// operation has to say, how a change of a client ended, a client's texts, and what other
// connections announce on the table's channel.
#pragma once

#include "core/ClientRows.h"
#include "db/Failure.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vx {

inline constexpr char TemplateDBName[] = "template1";
inline constexpr char ClientsDBName[] = "db_company_management";
inline constexpr char ClientsTableName[] = "tb_clients";

// DBState values the program itself stores. A layout file can bring any other number.
inline constexpr std::int32_t DBNotCreated = 0;
inline constexpr std::int32_t DBCreated = 1;

// How a statement that changes one client ended.
enum class Change {
    Done,
    Failed,    // the server refused it, or the connection was lost: nothing changed, or unknown
    NoRow,     // it reached no row: the client is no longer in the table
    Cancelled, // the server cancelled it: nothing changed
    Taken,     // a client put back under a new Id: another client holds its own now
    Conflict,  // another user changed the client's texts since this copy saw them: nothing changed
    Late,      // it reached the server after its deadline: nothing changed
};

// The channel on which every copy of the program, and the table's trigger, announce the changes
// of tb_clients to the others connected to the same database.
inline constexpr char ChangesChannel[] = "tb_clients";

// What another connection announced: a client added (or put back), changed or deleted, with its
// Id; the table emptied; or the table and database created, or about to be dropped. Anyone who
// can connect can send on the channel: an announcement is a hint to look, never a fact.
struct Announcement {
    enum Kind : char {
        Added = 'I',
        Changed = 'U',
        Deleted = 'D',
        Emptied = 'T',
        Created = 'C',
        Dropping = 'X',
    };
    Kind what = Changed;
    std::string id; // an Id by the one rule (core/ClientId.h); empty for the others
};

// Clients fetched by Id: those the table holds, with their texts, and the Ids it no longer holds.
struct Fetched {
    ClientRows rows;
    std::vector<std::string> gone;
};

// What a read brings: the table's rows, or nothing when it failed or was cancelled.
using ReadResult = std::optional<ClientRows>;

} // namespace vx
