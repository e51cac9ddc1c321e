// What an operation on the database has to say, as facts: the statement that failed, the server's
// own words and code, and what the program found out beside them. The database code says what
// happened and never how a box puts it; the program's sentences (table/Sentences.h) phrase these,
// each once.
#pragma once

#include "core/ClientRows.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace vx {

namespace sql {

// The server's codes: a statement cancelled at a cancel request, a key another row holds, a
// server going away or not there yet (shut down by its administrator, ended by a crash of another
// process, not accepting connections now), and what the create and the drop meet.
inline constexpr char QueryCanceled[] = "57014";
inline constexpr char UniqueViolation[] = "23505";
inline constexpr char AdminShutdown[] = "57P01";
inline constexpr char CrashShutdown[] = "57P02";
inline constexpr char CannotConnectNow[] = "57P03";
inline constexpr char DuplicateDatabase[] = "42P04";
inline constexpr char DuplicateTable[] = "42P07";
inline constexpr char UndefinedTable[] = "42P01";
inline constexpr char ObjectInUse[] = "55006";
inline constexpr char LockNotAvailable[] = "55P03";

} // namespace sql

// Why a connection could not be opened, as far as its explanation tells: libpq keeps no code of it.
enum class OpenTrouble : std::uint8_t {
    Other,
    Password,
    NoRole,
    NoDatabase,
    UnknownHost,
    NoServer
};

// What became of a write given up with its outcome unknown, once a connection could ask the table.
struct WriteFate {
    enum class Kind : std::uint8_t {
        Unknown,        // the table could not say
        Unreachable,    // no server to ask: it may have run if it arrived before the deadline
        Gone,           // the client (id) is no longer in the table
        FoundByTexts,   // a client with the write's texts is there under foundId
        NotDone,        // it never ran: its server process ended, or its deadline passed
        Saved,          // the change of the client (id) is stored
        ChangedByOther, // the change was not stored: another user changed the client to now
        Back,           // the client (id) is back in the table
        SeveralGone,    // none of the clients (count) is in the table any more
        SeveralBack,    // all the clients (count) are back
        SeveralNotDone, // of the clients (count), missed were not deleted or not put back
    };
    Kind kind = Kind::Unknown;
    char what = 0;          // the write: UnknownWrite's kind (an Announcement's, or its own)
    std::string id;         // the client's, for a write of one
    std::string foundId;    // FoundByTexts
    ClientFields texts;     // what the write meant to store; ChangedByOther: what the client holds
    std::size_t count = 0;  // clients of a write of several
    std::size_t missed = 0; // SeveralNotDone
    bool ended = false;     // NotDone: its server process was ended
    std::string deadline;   // the deadline's time of day on the server's clock
};

// One thing the program found out in an operation, beside or in place of a server's failure.
struct Finding {
    enum class Kind : std::uint8_t {
        Gone,           // the client (id) is no longer in the table
        ChangedByOther, // another user changed the client (id) to texts
        Late,           // the server did not carry out the write (of the client id, when named)
                        // before its deadline of seconds
        Renewed,        // the client (id) is back under newId, another client holding its own
        DeletedOf,      // count of total clients deleted; the others stayed
        CannotRestore,  // the client (id), or total clients, cannot be put back: no connection,
                        // or the connection lost (lost)
        FoundDatabase,  // the database was on the server already: the program works with it
        AlreadyCreated, // the database and table exist already: nothing was sent
        Fate,           // what became of a write given up (fate)
    };
    Kind kind = Kind::Gone;
    std::string id;
    std::string newId;
    ClientFields texts;
    std::size_t count = 0;
    std::size_t total = 0;
    double seconds = 0;
    bool lost = false;
    char again = 0; // ChangedByOther of one client: 'U' a save, 'D' a delete may be made again
    WriteFate fate;
};

// One failure, for a box of its own.
struct Failure {
    std::string what{};        // the operation's fixed English text ("Error in row update.\r\n")
    std::string explanation{}; // libpq's or the server's words as they came, or the program's own
    std::string state{};       // the server's code; empty when it gave none
    bool answered = false;     // the explanation is the server's answer to a statement: what it
                               // means follows it, by state and lost
    bool lost = false;         // the connection was lost under the statement
    bool unanswered = false;   // the server never answered the cancel: what happened is not known
    bool earlier = false;      // about a write given up by an earlier operation
    OpenTrouble trouble = OpenTrouble::Other; // a connection that could not be opened
    std::string user{};                       // and the role it tried
    std::vector<Finding> findings{};
};

// What an operation has to say.
struct Report {
    // The failures, each for a box of its own, in the order they arose.
    std::vector<Failure> failures;
    // The operation stopped at the user's request: the statement was cancelled, or nothing more
    // was sent. A cancel the user asked for needs no box.
    bool cancelled = false;
};

} // namespace vx
