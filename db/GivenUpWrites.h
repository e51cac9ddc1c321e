// A write whose connection was given up with its outcome unknown (the server did not answer the
// cancel, or the connection died under it): what the user is told must stay true whatever the
// network does afterwards. The write carried a deadline the server checks on its own clock, so
// once that has passed it can never land; its server process, where it can be reached, is ended
// before the next connection sends anything, and the table then tells what became of the write.
#pragma once

#include "db/ClientData.h"
#include "db/Connection.h"

#include <optional>
#include <string>
#include <vector>

namespace vx {

struct UnknownWrite {
    // Announcement's kind: Added, Changed, Deleted; Restored for a client put back; for several
    // clients, SeveralDeleted or SeveralRestored.
    char what = 0;
    std::string id;
    std::vector<std::string> ids; // of several clients
    ClientFields texts;           // what the write meant to store
    ClientFields before;          // an update's and a delete's starting texts
    WriteDeadline deadline;
    int process = 0; // the server process it went to

    static constexpr char Restored = 'R';
    static constexpr char SeveralDeleted = 'S';
    static constexpr char SeveralRestored = 'P';
};

class GivenUpWrites {
public:
    explicit GivenUpWrites(Connection& connection);
    GivenUpWrites(const GivenUpWrites&) = delete;
    GivenUpWrites& operator=(const GivenUpWrites&) = delete;

    // Finds out at once, on a new connection when one can be had within a few seconds, what
    // became of write; without one, waits until its deadline has passed, so that what it says
    // holds. Nothing for a write that never reached a server process.
    std::optional<WriteFate> Note(UnknownWrite write);
    // What became of a write given up earlier, once a later connection found out; nothing
    // otherwise. Taken once.
    std::optional<WriteFate> TakeNews();

private:
    void OnOpen(pg_conn* conn);
    WriteFate Fate(pg_conn* conn, bool ended) const;
    void GroupFate(pg_conn* conn, WriteFate& fate) const;
    void WaitForDeadline() const;

    Connection& connection_;
    std::optional<UnknownWrite> pending_;
    std::optional<WriteFate> news_;
};

} // namespace vx
