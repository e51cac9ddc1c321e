// The client table as the program holds it: the one owner of the rows, of the change running on
// the server and how it ends, of the deleted clients Ctrl+Z can put back, of the filter's rows
// shown, of DBState, and of where the grid is to stand after a read. Windows call it and listen;
// the work itself runs in the session, one piece at a time.
//
// The rows themselves, what is kept beside them and the rows shown are the row set's
// (table/RowSet.h), which every change of the rows goes through: the views listen to it (Rows()).
// Rows are counted as shown, as the row set counts them.
//
// An operation changes the rows first where the user expects it (a row to add appears at once, a
// row's new texts at once, a drop empties the table) and puts back what the server refused or a
// cancel undid when its answer comes.
#pragma once

#include "core/ClientRows.h"
#include "core/SortOrder.h"
#include "db/DatabaseSession.h"
#include "table/RowSet.h"

#include <QObject>
#include <QString>
#include <cstdint>
#include <exception>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vx {

// DeleteSeveral and RestoreSeveral delete, and put back, several clients in one statement.
enum class Operation {
    None,
    Read,
    Insert,
    Update,
    Delete,
    Restore,
    Create,
    Drop,
    DeleteSeveral,
    RestoreSeveral
};

// What the windows learn when an operation ends.
struct Outcome {
    Operation op = Operation::None;
    // The failure texts, each for a box of its own, in the order they arose.
    std::vector<std::string> messages;
    // Cancelled at the user's request: the rows and the table are as they were.
    bool cancelled = false;
    // How a statement that changes one client ended.
    Change rowChange = Change::Done;
    // How each client of a change of several ended, in the order of their rows.
    std::vector<Change> rowChanges;
    // A create or a drop set DBState: the title follows.
    bool stateChanged = false;
    // A read's rows are now the table's, ordered by Sort.
    bool rowsRead = false;
    SortOrder sort = SortOrder::Name;
    // An error the operation raised (out of memory, a table too large to hold), for the window to
    // report as any other.
    std::exception_ptr error;
};

// Where the grid stands: the current client by its Id, and its row as shown and in the store.
// The view's own place (its scroll offsets) is the view's.
struct GridPlace {
    std::string id;
    int row = -1;
    int storeRow = -1;
};
// Where the grid is to stand once replaced rows are shown.
struct GridLanding {
    int row = 0;        // the row to make current
    bool found = false; // the client of from is shown again, at row
    bool read = false;  // after a read: the view goes back to from's place
    GridPlace from;
};

class ClientTable : public QObject {
    Q_OBJECT
public:
    using Result = DatabaseSession::Result;

    using Place = GridPlace;
    using Landing = GridLanding;

    // Runs its work in session; with none, an operation waits for Finish (the tests' way of
    // handing in what the server would answer).
    explicit ClientTable(DatabaseSession* session, QObject* parent = nullptr);
    ~ClientTable() override;

    // The rows shown and every row.
    int Count() const { return rows_.Count(); }
    int TotalCount() const { return rows_.TotalCount(); }
    // The rows and what they tell of their changes (before and after rows are replaced,
    // inserted or removed; when rows changed; when the filter's texts are folded).
    const RowSet& Rows() const { return rows_; }
    std::string_view Cell(ClientField field, int row) const { return rows_.Cell(field, row); }
    ClientFields FieldsOf(int row) const { return rows_.FieldsOf(row); }
    // The first row shown from from on, going round, whose field begins with prefix, as
    // ClientRows::FindStartingWith finds it; -1 when there is none.
    int FindStartingWith(ClientField field, std::string_view prefix, int from) const {
        return rows_.FindStartingWith(field, prefix, from);
    }
    // The store's row of a row shown, and the row shown of a store's row (-1 when hidden).
    int StoreRow(int row) const { return rows_.StoreRow(row); }
    int ShownRow(int storeRow) const { return rows_.ShownRow(storeRow); }
    // The row shown that holds the client with id; -1 when none does.
    int RowWithId(std::string_view id) const { return rows_.RowWithId(id); }
    // Whether any row, shown or not, holds the client with id.
    bool HoldsId(std::string_view id) const { return rows_.HoldsId(id); }
    // The place of row (as shown; -1 for none).
    Place PlaceOf(int row) const;
    // Rows are being replaced, inserted or removed now: what the view does meanwhile (a new
    // current row, say) follows the table, not the user.
    bool ChangingRows() const { return rows_.Changing() || landing_; }
    // Where the grid is to stand now that rows were replaced; nothing when it may stand where the
    // view puts it, or while the filter still folds the texts (the place waits for the rows).
    std::optional<Landing> TakeLanding();

    std::int32_t DBState() const { return dbState_; }
    // The operation running now, and what a read has received so far.
    Operation Running() const { return running_; }
    // An operation waits on the server.
    bool Waiting() const { return running_ != Operation::None; }
    // An operation runs, or its answer is still being shown and applied: nothing else starts.
    bool Busy() const { return running_ != Operation::None || answering_; }
    std::int64_t RowsReceived() const;
    // How many times Ctrl+Z can still put deleted clients back: once for each delete, whether of
    // one client or of several at once.
    int DeletedCount() const { return static_cast<int>(deleted_.size()); }

    // A read's rows show as they come, until its end: the row editor waits for the end, and what
    // was typed in it with it.
    bool ShowsFirstScreen() const { return pending_.streamed; }
    // The user went to another row while a read's rows come: the grid stays there rather than go
    // back to the client current before the read.
    void StayWhereTheUserWent() { pending_.landed = pending_.landed || pending_.streamed; }
    // The state the layout file keeps, handed in once at start, before Connect.
    void RestoreState(std::int32_t dbState);
    // Opens the connection and waits for it: nothing is shown before start-up knows whether it
    // may go on. When the database exists, a read ordered by order starts. False when the
    // connection failed; failure holds the text to show. With no session there is nothing to
    // open: true, and no read starts.
    bool Connect(const std::string& host, const std::string& port, SortOrder order,
                 std::string& failure);
    // Cancels what runs and waits for its end, for a few seconds at most; what is still running
    // then has its connection closed. A read, given up, has its connection shut at once: nobody
    // waits for its rows, and a stalled network would otherwise hold the caller.
    void Settle();
    // Closes the connection, waiting for what runs.
    void Disconnect();

    // Each starts an operation and returns at once; false, doing nothing, while another runs.
    // A read keeps from, the grid's place, to stand there again on the rows read.
    bool Read(SortOrder order, const Place& from = {});
    bool Insert(const ClientFields& fields); // appends the row first
    // Writes the row first. The server changes the client only while it still holds from, the
    // texts the user's edit started from (without from: the row's texts now).
    bool Update(int row, const ClientFields& fields,
                const std::optional<ClientFields>& from = std::nullopt);
    // Removes the row when the server answers; once the table has let the client go, UndoDelete
    // can put it back.
    bool Delete(int row);
    // Several rows at once, in one statement (one row: as Delete(row)). Each row goes when the
    // server answers, unless another user changed its client meanwhile: it then stays with their
    // texts. The clients deleted are one group for UndoDelete.
    bool Delete(const std::vector<int>& rows);
    // Rows' clients as the user sees them now: their Ids and texts.
    struct Selection {
        std::vector<std::string> ids;
        std::vector<ClientFields> texts;
    };
    Selection Select(const std::vector<int>& rows) const;
    // Deletes the clients of selection still shown, as Delete(rows) does, each guarded by the
    // texts it had when selected: a change another user made meanwhile (merged here while a
    // question was open, say) keeps its client.
    bool Delete(const Selection& selection);
    // Puts the clients deleted last (one, or the group of a delete of several) back into the
    // table, when the database exists: each under its own Id, or a new one where another client
    // holds it now. Each row goes back first where it was, before the client that followed it
    // (else at its old row), and goes again unless the server took it.
    bool UndoDelete();
    bool Create(SortOrder order);
    bool Drop(); // empties the rows first

    // Asks the server to cancel what runs. A read gives up at once (the rows stay as they were);
    // a write waits for the server to say what became of it.
    void Cancel();
    // Ends the running operation with result, as the session hands it back.
    void Finish(Result& result);
    // Rows handed in as a read would bring them, with no server: for the tests and benchmarks.
    void Load(ClientRows&& rows, SortOrder order = SortOrder::Name);

    // Other users' changes, as the session hears them between operations, merge into the rows:
    // a client added is appended as this copy's own additions are, changed texts change in
    // place, a client deleted goes. Under a filter, a client whose new texts hold the filter's
    // text is shown; one shown stays shown. While an operation runs they wait for its end.
    // Merging() is true meanwhile; a merge that removes many rows replaces them at once, and the
    // view is then to keep its place (KeepPlace).
    bool Merging() const { return merging_; }
    void KeepPlace(const Place& place);
    void Merge(const Fetched& fetched);

    // While the filter is open the texts are kept folded for it, so that the first letter typed
    // finds them ready; closing it frees them and shows every row. A large table is folded beside
    // the window; its text waits until then.
    void OpenFilter();
    // Shows only the rows whose name, phone or address contains text, letters compared without
    // their case in any script; an empty text shows every row. The client of current stays
    // current when it is still shown. While an operation runs the text waits for its end.
    void SetFilter(const QString& text, const Place& current = {});
    void CloseFilter(const Place& current = {});
    const QString& Filter() const { return filterText_; }
    bool Filtered() const { return rows_.Filtered(); }
    bool FilterWaiting() const { return rows_.Waiting(); }
    // Waits for the folding, then applies the text that waits: for the tests and the benchmark.
    void WaitForFolding() { rows_.WaitForFolding(); }

signals:
    // Deleted clients were put back at rows (as shown, ascending): the grid selects them.
    void rowsPutBack(const std::vector<int>& rows);
    // Other users' changes were merged: the count of every row may have changed, also where the
    // rows shown did not (a client added or deleted that the filter hides).
    void merged();
    // An operation waits on the server from started to stopped.
    void started(vx::Operation op);
    void stopped(vx::Operation op);
    // Then its boxes are to show, before the rows change by its answer (finished). Nothing starts
    // until finished.
    void answered(const vx::Outcome& outcome);
    void finished(const vx::Outcome& outcome);
    // Another copy dropped or created the database: DBState changed without an operation here.
    void stateChanged();
    // The rows may miss other users' changes (a new connection may have missed their
    // announcements, or the database was created): the table is to be read again, keeping the
    // grid's place, as a read asked for by the user.
    void readWanted();
    // Where the grid is to stand (TakeLanding) is known now: the client that was current before a
    // read has come, or the read ended without it.
    void landingReady();

private:
    // What the table keeps of the running operation, to finish it when the answer comes.
    struct Pending {
        Operation op = Operation::None;
        int row = -1;
        ClientFields before; // an update's old texts, a delete's texts
        std::string id;      // a delete's Id
        SortOrder sort = SortOrder::Name;
        ClientRows dropped; // the rows a drop took away, put back when it changed nothing
        Place from;         // a read's place
        // A read's number, whether its rows show as they come (the rows it replaced kept, to come
        // back should the read not end well), and whether the grid stands on the client of from.
        std::uint64_t read = 0;
        bool streamed = false;
        int arrived = -1; // the row of the client of from, once it has come
        bool landed = false;
        ClientRows kept;
        // A change of several rows: the rows, ascending, and their clients' texts and Ids.
        std::vector<int> rows;
        std::vector<ClientFields> befores;
        std::vector<std::string> ids;
        // A delete's: the Id of the client that followed each in the store (empty for none), and
        // the store's row each held.
        std::vector<std::string> followers;
        std::vector<int> storeRows;
    };
    struct DeletedClient {
        ClientFields fields;
        std::string id;
        std::string follower; // the client after it when it went
        int storeRow = 0;     // the store's row it held
    };

    bool Start(Pending pending, DatabaseSession::Work work);
    void Hear(DatabaseSession::Heard& heard);
    void FollowState(std::int32_t state);
    // What other users did while an operation ran, once it is over.
    void CatchUp();
    void ApplyRows(Pending& pending, Result& result, Outcome& outcome);
    void FollowDeletes(const Pending& pending, const Outcome& outcome);
    void ApplySeveral(const Pending& pending, const Result& result);
    bool DeleteSeveral(std::vector<int> rows, std::vector<ClientFields> befores);
    // Where each of clients goes back, as a store's row before any of them is back.
    std::vector<int> PlacesOf(const std::vector<DeletedClient>& clients);

    // The rows so far of the read numbered read, shown while the rest comes.
    void TakeArrived(std::uint64_t read, const std::shared_ptr<ClientRows>& rows);
    // The grid goes to the client that was current before the read once it is among the rows
    // from from on.
    void LandIfArrived(int from);
    void Land();
    // A read that did not end well after its rows began to show: the rows it replaced come back.
    void PutBackKept(Pending& pending);

    // Applies filterText_, landing on current when the rows shown change.
    void Refilter(const Place& current);
    // A text typed while an operation ran, taken up by the rows its end puts in.
    void TakeTypedFilter();

    DatabaseSession* session_;
    RowSet rows_;
    std::int32_t dbState_ = DBNotCreated;
    Operation running_ = Operation::None;
    bool answering_ = false; // between answered and finished
    Pending pending_;
    // The clients deleted so far, a group for each delete, the last at the back.
    std::vector<std::vector<DeletedClient>> deleted_;
    std::optional<Place> landFrom_; // the place of a read or a filter, until its rows show
    bool landAfterRead_ = false;
    bool landing_ = false; // the grid goes where the table says

    // Other users' changes heard while an operation ran: Ids to fetch once it is over, and
    // whether the rows are to be read again or DBState changed.
    std::vector<std::string> unmerged_;
    bool stale_ = false;
    std::optional<std::int32_t> heardState_;
    std::uint64_t connections_ = 0; // connections opened when the rows were last complete
    std::uint64_t reads_ = 0;       // reads started
    bool merging_ = false;

    QString filterText_;  // as last typed
    QString appliedText_; // the text the rows shown follow
};

} // namespace vx

Q_DECLARE_METATYPE(vx::Operation)
Q_DECLARE_METATYPE(vx::Outcome)
