// The listening: the connection record listens on the table's channel (again on every connection
// it opens), takes what other connections announce, checks it as the untrusted input it is, waits
// for more without holding anything up, fetches the clients named in one statement, and follows a
// drop or a create only once the server shows it happened.
#pragma once

#include "db/ClientData.h"
#include "db/Connection.h"

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vx {

// What the listening between operations heard from the other connections.
struct Heard {
    // The clients named, with those handed in, fetched in one statement; nothing when no client
    // was named, or when the fetch gave way to other work or lost its connection (its Ids are then
    // in unfetched, for the next listening).
    std::optional<Fetched> fetched;
    std::vector<std::string> unfetched;
    std::uint64_t connections = 0; // opened so far
    std::int32_t dbState = 0;      // as the connection record has it after listening
    bool stateChanged = false;     // the server showed the database dropped, or created
    // The table was emptied, or more clients were named at once than a fetch takes: the table is
    // to be read again.
    bool readWanted = false;
};

class ChangeChannel {
public:
    explicit ChangeChannel(Connection& connection);
    ~ChangeChannel();
    ChangeChannel(const ChangeChannel&) = delete;
    ChangeChannel& operator=(const ChangeChannel&) = delete;

    // Listens on the connection now open and on every one opened after it. False, with the
    // failure reported after failure's line, when the server refused.
    bool Listen(const char* failure, Report& report);
    bool Listening() const { return listening_; }
    // The announcements that have arrived, without waiting; this connection's own, those of
    // other channels and those that do not parse are left out. Between operations only.
    std::vector<Announcement> Take();
    // Waits up to ms for something to read on the connection (an announcement, or the server
    // ending the connection) or for Wake(); true when the connection has something to read.
    bool Wait(int ms);
    // Ends a Wait early; from any thread.
    void Wake();
    // The clients with these Ids, in one statement; nothing when it failed. A failure of the
    // statement itself (not of the connection) sets refused: its Ids are not worth asking again.
    std::optional<Fetched> Fetch(const std::vector<std::string>& ids, Report& report,
                                 bool* refused = nullptr);
    // Listens as Listen does, reopening a lost connection to dbName quickly; a failure is not
    // reported (the next operation says what it meets). False while none can be had.
    bool ListenQuietly(const char* dbName);

    // Whether the program's database is there with its table: true, on a connection to it; false,
    // the server shows it gone (or without its table), on a connection to "template1"; nothing
    // when the server cannot be asked.
    std::optional<bool> PairThere();

    // The listening between operations, on the connection's thread: waits for announcements (or
    // for stop), takes what a transaction announced together, checks a drop or a create claimed
    // against the server, and fetches the clients named, with ids, in one statement. dbState is
    // the connection record's; heard says what became of it.
    void Hear(const std::atomic<bool>& stop, std::vector<std::string> ids, bool waitFirst,
              std::int32_t dbState, Heard& heard);

    // How often a lost connection is tried again between pieces of work.
    static constexpr int ReconnectEveryMs = 3000;
    // How long announcements are gathered once one came (a transaction's arrive together).
    static constexpr int GatherMs = 30;
    // The most clients one fetch asks for; more named at once are read with the whole table.
    static constexpr std::size_t MostFetched = 20'000;

private:
    // What a listening gathered: the Ids named, each once, until more than MostFetched came.
    struct Gathered {
        std::vector<std::int32_t> ids;
        std::size_t count = 0; // announcements taken
        bool tooMany = false;
        bool emptied = false;
        bool dropping = false;
        bool created = false;
        void Add(const Announcement& announcement);
    };

    void OnOpen(pg_conn* conn);
    bool TakeInto(Gathered& gathered);
    bool DropShown();
    bool CreateShown();

    Connection& connection_;
    bool listening_ = false;
    int wake_ = -1; // an eventfd that ends Wait
    // A drop claimed that the server did not show: until then, drop claims are not followed (a
    // false one every few seconds would keep the copy off its database), and a real drop shows
    // as the connection it ends.
    double dropClaimsIgnoredUntil_ = 0;
};

} // namespace vx
