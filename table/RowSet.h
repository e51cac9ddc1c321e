// The client rows as the table holds them (each with its Id's number, for finding the clients
// other users changed), and what is kept row by row beside them: their texts folded (for the
// filter, while it is open) and the rows the filter shows. Every change of the rows goes through
// here, which keeps the three in step and tells the listeners before and after rows are replaced,
// inserted or removed, and when rows changed.
//
// Rows are counted as shown: under a filter, row r is the r-th row the filter shows; without one,
// the store's row r. A row added or put back under a filter stays shown, whatever it holds, until
// the filter's text changes.
//
// The folded texts of a large table are made beside the window (Beside). A change of the rows
// meanwhile never waits for them: the folding is told to stop, which it does within a few
// thousand rows, and starts again once the change is made.
#pragma once

#include "core/ClientRows.h"
#include "core/FoldedTexts.h"
#include "db/ClientData.h"

#include <QFuture>
#include <QObject>
#include <QThreadPool>
#include <QtConcurrent/QtConcurrentRun>
#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vx {

// What is made from the rows on a thread of the pool: started, then taken once it is made, or
// stopped. make(made, stop) is to end soon once stop is set.
template <class Made> class Beside {
public:
    ~Beside() { Stop(); }
    template <class Make> void Start(QThreadPool& pool, Make make) {
        Stop();
        made_ = Made();
        stop_ = false;
        started_ = true;
        future_ = QtConcurrent::run(&pool, [this, make = std::move(make)] { make(made_, stop_); });
    }
    bool Started() const { return started_; }
    bool Running() const { return started_ && !future_.isFinished(); }
    const QFuture<void>& Future() const { return future_; }
    // Hands it over once it is made.
    Made Take() {
        future_.waitForFinished();
        started_ = false;
        return std::exchange(made_, Made());
    }
    // Tells it to stop, waits the moment that takes, and forgets it.
    void Stop() {
        if (!started_)
            return;
        stop_ = true;
        future_.waitForFinished();
        started_ = false;
        made_ = Made();
    }

private:
    Made made_;
    QFuture<void> future_;
    std::atomic<bool> stop_ = false;
    bool started_ = false;
};

class RowSet : public QObject {
    Q_OBJECT
public:
    explicit RowSet(QObject* parent = nullptr);
    ~RowSet() override;

    // Reading.
    int Count() const { return filtered_ ? static_cast<int>(shown_.size()) : rows_.Count(); }
    int TotalCount() const { return rows_.Count(); }
    const ClientRows& Store() const { return rows_; }
    int StoreRow(int row) const;
    int ShownRow(int storeRow) const;
    std::string_view Cell(ClientField field, int row) const;
    ClientFields FieldsOf(int row) const;
    int FindStartingWith(ClientField field, std::string_view prefix, int from) const;
    int RowWithId(std::string_view id) const;
    // The row of the client with id among the rows from from on, the filter closed; -1 when none
    // is.
    int ArrivedRowWithId(std::string_view id, int from) const;
    bool HoldsId(std::string_view id) const;
    // The store's row of the client with each of ids, -1 for one not here, found in one pass over
    // the rows' Id numbers however many are asked for.
    std::vector<int> StoreRowsOf(const std::vector<std::string_view>& ids) const;
    // Rows are being replaced, inserted or removed now.
    bool Changing() const { return changing_; }

    // This copy's changes, and the read's.
    // Hands back the rows replaced, to be freed after the view has let go of them.
    ClientRows ReplaceAll(ClientRows&& rows);
    // Takes longer, which continues the rows here (ClientRows::Continues): the rows beyond them
    // are appended, nothing else changes. False, taking nothing, while the filter is open: its
    // rows wait for them all.
    bool Continue(ClientRows&& longer);
    void Append(const ClientRows::Texts& texts);
    // Puts rows with texts at the store's rows at (ascending, as they will stand); returns their
    // rows as shown.
    std::vector<int> PutBack(const std::vector<int>& at,
                             const std::vector<ClientRows::Texts>& texts);
    void SetFields(int row, const ClientFields& fields);
    void SetId(int row, std::string_view id);
    void Erase(int row);

    // Other users' changes, by the store's rows. New texts for the store's rows of changed, each
    // from the fresh row paired with it; a row hidden by the filter whose new texts hold its text
    // is shown. A client added is shown under a filter only when it holds its text. Rows erased
    // are given ascending.
    void TakeTexts(const ClientRows& fresh, const std::vector<std::pair<int, int>>& changed);
    void AppendOthers(const ClientRows::Texts& texts);
    void EraseStoreRows(const std::vector<int>& storeRows);

    // The filter. While it is open the texts are kept folded, so that the first letter typed
    // finds them ready; closing it frees them.
    void KeepFolded();
    void DropFolded();
    // Shows every row, or the rows holding needle (a folded text, FoldedTexts::Needle): at once
    // when the texts are folded, otherwise once they are (Waiting() meanwhile).
    void ShowAll();
    void ShowHolding(std::string needle);
    // The rows that come next (a read's) are to show what needle finds; none when it is empty.
    void ShowNextHolding(std::string needle);
    bool Filtered() const { return filtered_; }
    bool Waiting() const { return waiting_; }
    // Shows what waits once the folding is done; never waits itself.
    void ApplyWaiting();
    // Waits for the folding, then shows what waits: for the tests and the benchmark.
    void WaitForFolding();

signals:
    void aboutToReplace();
    void replaced();
    void aboutToInsert(int row);
    void inserted(int row);
    void aboutToAppend(int first, int last);
    void appended(int first, int last);
    void aboutToRemove(int row);
    void removed(int row);
    void rowChanged(int row);
    void rowsChanged(int first, int last);
    // The texts are folded: a needle that waited can be shown.
    void foldingFinished();

private:
    void StartFolding();
    // Before any change of the rows: takes the folding when it is made, or stops it, to start it
    // again once the change is made (RestartFolding).
    void JoinBuilds();
    void RestartFolding();
    void ShowMatches();
    void ShowIfMatching(int storeRow);
    void EraseHidden(int storeRow);

    ClientRows rows_;
    FoldedTexts folded_;
    std::vector<int> shown_;  // the store's rows shown, ascending
    bool filtered_ = false;   // rows are shown through shown_
    bool waiting_ = false;    // needle_ is not shown yet
    bool keepFolded_ = false; // the filter is open
    std::string needle_;      // the filter's text folded
    std::string shownNeedle_; // the needle whose rows shown_ holds
    bool changing_ = false;
    QThreadPool builder_; // one thread for what is made beside the window
    Beside<FoldedTexts> freshFolded_;
    std::uint64_t foldingId_ = 0; // the last folding started
    bool restartFolding_ = false; // a folding stopped by a change starts again
};

} // namespace vx
