#include "table/RowSet.h"

#include "core/RowMoves.h"

#include <QFutureWatcher>
#include <QScopedValueRollback>
#include <algorithm>

namespace vx {
namespace {

// From this many rows on, what is made from all the rows is made beside the window.
constexpr int BuildBesideFrom = 50'000;
// Up to this many rows changed or removed by other users are told to the view one by one, each
// keeping the view as it is; more are told at once (a range, or a reset with the view put back
// where it stood).
constexpr std::size_t RowByRowUpTo = 32;

// Ids asked for, by number: each row's number is looked up in a bitmap of those asked for first,
// and only a number found there is searched for. A number above bound is not asked for at all:
// no row has it.
class AskedIds {
public:
    AskedIds(const std::vector<std::string_view>& ids, std::uint32_t bound) {
        for (std::size_t i = 0; i < ids.size(); ++i)
            if (const std::uint32_t number = ClientRows::IdNumberOf(ids[i]);
                number != ClientRows::NoId && number <= bound)
                asked_.emplace_back(number, i);
        std::sort(asked_.begin(), asked_.end());
        if (asked_.empty())
            return;
        low_ = asked_.front().first;
        high_ = asked_.back().first;
        if (high_ - low_ >= BitmapUpTo)
            return; // Ids far apart: each number in their range is searched for instead
        bits_.assign(static_cast<std::size_t>((high_ - low_) / 64 + 1), 0);
        for (const auto& [number, index] : asked_)
            bits_[(number - low_) / 64] |= std::uint64_t{1} << ((number - low_) % 64);
    }
    std::size_t Count() const { return asked_.size(); }
    // The places in ids of number: none when it was not asked for.
    std::pair<const std::pair<std::uint32_t, std::size_t>*,
              const std::pair<std::uint32_t, std::size_t>*>
    Find(std::uint32_t number) const {
        if (asked_.empty() || number < low_ || number > high_)
            return {};
        const std::uint32_t bit = number - low_;
        if (!bits_.empty() && !(bits_[bit / 64] >> (bit % 64) & 1))
            return {};
        const auto [first, last] = std::equal_range(asked_.begin(), asked_.end(), number, Less{});
        return {asked_.data() + (first - asked_.begin()), asked_.data() + (last - asked_.begin())};
    }

private:
    struct Less {
        bool operator()(const std::pair<std::uint32_t, std::size_t>& a, std::uint32_t b) const {
            return a.first < b;
        }
        bool operator()(std::uint32_t a, const std::pair<std::uint32_t, std::size_t>& b) const {
            return a < b.first;
        }
    };
    static constexpr std::uint32_t BitmapUpTo = std::uint32_t{1} << 27; // 16 MB of bits at most
    std::vector<std::pair<std::uint32_t, std::size_t>> asked_;          // sorted by number
    std::uint32_t low_ = 1, high_ = 0;
    std::vector<std::uint64_t> bits_; // of the numbers from low_ on
};

} // namespace

std::vector<int> RowSet::StoreRowsOf(const std::vector<std::string_view>& ids) const {
    std::vector<int> rows(ids.size(), -1);
    const AskedIds asked(ids, rows_.IdBound());
    std::size_t left = asked.Count();
    for (int row = 0, count = rows_.Count(); row < count && left > 0; ++row) {
        const auto [first, last] = asked.Find(rows_.IdNumber(row));
        for (auto place = first; place != last; ++place) {
            if (rows[place->second] < 0) {
                rows[place->second] = row;
                --left;
            }
        }
    }
    return rows;
}

RowSet::RowSet(QObject* parent) : QObject(parent) {
    builder_.setMaxThreadCount(1);
}

RowSet::~RowSet() {
    freshFolded_.Stop();
}

// Reading.

int RowSet::StoreRow(int row) const {
    if (!filtered_)
        return row;
    return row >= 0 && row < static_cast<int>(shown_.size()) ? shown_[static_cast<std::size_t>(row)]
                                                             : -1;
}

int RowSet::ShownRow(int storeRow) const {
    if (!filtered_)
        return storeRow >= 0 && storeRow < rows_.Count() ? storeRow : -1;
    const auto place = std::lower_bound(shown_.begin(), shown_.end(), storeRow);
    return place != shown_.end() && *place == storeRow ? static_cast<int>(place - shown_.begin())
                                                       : -1;
}

std::string_view RowSet::Cell(ClientField field, int row) const {
    return rows_.Cell(field, StoreRow(row));
}

ClientFields RowSet::FieldsOf(int row) const {
    return {std::string(Cell(ClientField::Name, row)), std::string(Cell(ClientField::Phone, row)),
            std::string(Cell(ClientField::Address, row))};
}

int RowSet::FindStartingWith(ClientField field, std::string_view prefix, int from) const {
    return rows_.FindStartingWith(field, prefix, from, filtered_ ? &shown_ : nullptr);
}

// An Id is looked for by its number, kept in each row of the store; only a text that is no Id (a
// row being added has none yet) is looked for by the rows' texts.
int RowSet::RowWithId(std::string_view id) const {
    if (const std::uint32_t number = ClientRows::IdNumberOf(id); number != ClientRows::NoId)
        return rows_.FindId(number, filtered_ ? &shown_ : nullptr);
    for (int row = 0, count = Count(); row < count; ++row)
        if (Cell(ClientField::Id, row) == id)
            return row;
    return -1;
}

int RowSet::ArrivedRowWithId(std::string_view id, int from) const {
    const std::uint32_t number = ClientRows::IdNumberOf(id);
    if (filtered_ || number == ClientRows::NoId)
        return -1;
    for (int row = std::max(from, 0), count = rows_.Count(); row < count; ++row)
        if (rows_.IdNumber(row) == number)
            return row;
    return -1;
}

bool RowSet::HoldsId(std::string_view id) const {
    if (const std::uint32_t number = ClientRows::IdNumberOf(id); number != ClientRows::NoId)
        return rows_.FindId(number) >= 0;
    for (int row = 0, count = rows_.Count(); row < count; ++row)
        if (rows_.Cell(ClientField::Id, row) == id)
            return true;
    return false;
}

// This copy's changes, and the read's.

ClientRows RowSet::ReplaceAll(ClientRows&& rows) {
    const QScopedValueRollback changing(changing_, true);
    JoinBuilds();
    emit aboutToReplace();
    ClientRows old = std::exchange(rows_, std::move(rows));
    folded_.Clear();
    // The filter applies to the new rows as it did to the old, once they are folded.
    if (keepFolded_ || filtered_ || waiting_)
        StartFolding();
    if (filtered_ || waiting_) {
        shown_.clear();
        shownNeedle_.clear();
        filtered_ = true;
        waiting_ = true;
        if (folded_.Built()) {
            shown_ = folded_.Find(needle_);
            shownNeedle_ = needle_;
            waiting_ = false;
        }
    }
    emit replaced();
    return old;
}

bool RowSet::Continue(ClientRows&& longer) {
    if (!longer.Continues(rows_) || keepFolded_ || filtered_ || waiting_ || folded_.Built() ||
        freshFolded_.Started())
        return false;
    const QScopedValueRollback changing(changing_, true);
    const int first = rows_.Count();
    const int last = longer.Count() - 1;
    if (last >= first)
        emit aboutToAppend(first, last);
    rows_ = std::move(longer); // the rows so far were lent: they go, their memory stays
    if (last >= first)
        emit appended(first, last);
    return true;
}

void RowSet::Append(const ClientRows::Texts& texts) {
    const QScopedValueRollback changing(changing_, true);
    JoinBuilds();
    const int row = Count();
    emit aboutToInsert(row);
    rows_.Append(texts);
    const int stored = rows_.Count() - 1;
    if (folded_.Built())
        folded_.Append(rows_, stored);
    if (filtered_)
        shown_.push_back(stored); // added under a filter, it is shown, whatever it holds
    emit inserted(row);
}

std::vector<int> RowSet::PutBack(const std::vector<int>& at,
                                 const std::vector<ClientRows::Texts>& texts) {
    const QScopedValueRollback changing(changing_, true);
    JoinBuilds();
    // One row is inserted where it goes; several are scattered, and the view takes them at once.
    const auto shownAt = [this](int storeRow) {
        return filtered_
                   ? static_cast<int>(std::lower_bound(shown_.begin(), shown_.end(), storeRow) -
                                      shown_.begin())
                   : storeRow;
    };
    const bool one = at.size() == 1;
    if (one)
        emit aboutToInsert(shownAt(at.front()));
    else
        emit aboutToReplace();
    for (const ClientRows::Texts& row : texts) {
        rows_.Append(row);
        if (folded_.Built())
            folded_.Append(rows_, rows_.Count() - 1);
    }
    const MovedRows moved(static_cast<std::size_t>(rows_.Count()), at);
    rows_.MoveLastTo(at);
    if (folded_.Built())
        folded_.MoveLastTo(at);
    if (filtered_) {
        // Put back under a filter, they are shown, whatever they hold.
        for (int& row : shown_)
            row = moved(row);
        const auto before = static_cast<std::ptrdiff_t>(shown_.size());
        shown_.insert(shown_.end(), at.begin(), at.end());
        std::inplace_merge(shown_.begin(), shown_.begin() + before, shown_.end());
    }
    if (one)
        emit inserted(ShownRow(at.front()));
    else
        emit replaced();
    std::vector<int> rows;
    for (const int row : at)
        rows.push_back(ShownRow(row));
    return rows;
}

void RowSet::SetFields(int row, const ClientFields& fields) {
    JoinBuilds();
    const int stored = StoreRow(row);
    rows_.SetCell(ClientField::Name, stored, fields[0]);
    rows_.SetCell(ClientField::Phone, stored, fields[1]);
    rows_.SetCell(ClientField::Address, stored, fields[2]);
    if (folded_.Built())
        folded_.Update(rows_, stored);
    emit rowChanged(row);
}

void RowSet::SetId(int row, std::string_view id) {
    JoinBuilds();
    rows_.SetCell(ClientField::Id, StoreRow(row), id);
    emit rowChanged(row);
}

void RowSet::Erase(int row) {
    if (row < 0 || row >= Count())
        return;
    JoinBuilds();
    const QScopedValueRollback changing(changing_, true);
    emit aboutToRemove(row);
    const int stored = StoreRow(row);
    rows_.Erase(stored, 1);
    if (folded_.Built())
        folded_.Erase(stored, 1);
    if (filtered_) {
        const auto after = shown_.erase(shown_.begin() + row);
        for (auto it = after; it != shown_.end(); ++it)
            --*it;
    }
    emit removed(row);
}

// Other users' changes.

void RowSet::TakeTexts(const ClientRows& fresh, const std::vector<std::pair<int, int>>& changed) {
    JoinBuilds();
    // The texts change first, then the view hears of them: row by row when they are few, as one
    // range when many (a burst of ten thousand repaints the view once).
    std::vector<int> shownChanged;
    std::vector<int> hiddenChanged;
    for (const auto& [row, from] : changed) {
        const std::string_view name = fresh.Cell(ClientField::Name, from);
        const std::string_view phone = fresh.Cell(ClientField::Phone, from);
        const std::string_view address = fresh.Cell(ClientField::Address, from);
        if (name == rows_.Cell(ClientField::Name, row) &&
            phone == rows_.Cell(ClientField::Phone, row) &&
            address == rows_.Cell(ClientField::Address, row))
            continue;
        rows_.SetCell(ClientField::Name, row, name);
        rows_.SetCell(ClientField::Phone, row, phone);
        rows_.SetCell(ClientField::Address, row, address);
        if (folded_.Built())
            folded_.Update(rows_, row);
        (ShownRow(row) >= 0 ? shownChanged : hiddenChanged).push_back(row);
    }
    if (shownChanged.size() <= RowByRowUpTo) {
        for (const int row : shownChanged)
            emit rowsChanged(ShownRow(row), ShownRow(row));
    } else {
        emit rowsChanged(ShownRow(shownChanged.front()), ShownRow(shownChanged.back()));
    }
    for (const int row : hiddenChanged)
        ShowIfMatching(row);
}

void RowSet::AppendOthers(const ClientRows::Texts& texts) {
    if (!filtered_ || waiting_) {
        Append(texts); // a filter still to apply sees it with the rest
        return;
    }
    JoinBuilds();
    rows_.Append(texts);
    if (folded_.Built())
        folded_.Append(rows_, rows_.Count() - 1);
    ShowIfMatching(rows_.Count() - 1);
}

// A row hidden by the filter whose texts now hold its text is shown, in its place.
void RowSet::ShowIfMatching(int storeRow) {
    if (!filtered_ || waiting_ || !folded_.Built() || needle_.empty() ||
        !folded_.Holds(storeRow, needle_) || ShownRow(storeRow) >= 0)
        return;
    const QScopedValueRollback changing(changing_, true);
    const auto place = std::lower_bound(shown_.begin(), shown_.end(), storeRow);
    const int row = static_cast<int>(place - shown_.begin());
    emit aboutToInsert(row);
    shown_.insert(place, storeRow);
    emit inserted(row);
}

void RowSet::EraseHidden(int storeRow) {
    // Hidden by the filter: the rows shown after it move up by one in the store.
    rows_.Erase(storeRow, 1);
    if (folded_.Built())
        folded_.Erase(storeRow, 1);
    for (int& row : shown_)
        if (row > storeRow)
            --row;
}

void RowSet::EraseStoreRows(const std::vector<int>& storeRows) {
    if (storeRows.empty())
        return;
    JoinBuilds();
    if (storeRows.size() <= RowByRowUpTo) {
        for (auto it = storeRows.rbegin(); it != storeRows.rend(); ++it) {
            const int shown = ShownRow(*it);
            if (shown >= 0)
                Erase(shown);
            else
                EraseHidden(*it);
        }
        return;
    }
    // Many at once: one pass over the rows.
    const QScopedValueRollback changing(changing_, true);
    emit aboutToReplace();
    rows_.EraseRows(storeRows);
    if (folded_.Built())
        folded_.EraseRows(storeRows);
    if (filtered_) {
        std::vector<int> kept;
        kept.reserve(shown_.size());
        for (const int row : shown_) {
            const auto below = std::lower_bound(storeRows.begin(), storeRows.end(), row);
            if (below == storeRows.end() || *below != row)
                kept.push_back(row - static_cast<int>(below - storeRows.begin()));
        }
        shown_ = std::move(kept);
    }
    emit replaced();
}

// The filter.

void RowSet::StartFolding() {
    // A table this small folds at once, in less than a key's time.
    if (rows_.Count() < BuildBesideFrom) {
        folded_.Build(rows_);
        return;
    }
    const std::uint64_t folding = ++foldingId_;
    freshFolded_.Start(builder_, [this](FoldedTexts& made, const std::atomic<bool>& stop) {
        made.Build(rows_, &stop);
    });
    auto* watcher = new QFutureWatcher<void>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher, folding] {
        watcher->deleteLater();
        if (folding == foldingId_)
            emit foldingFinished();
    });
    watcher->setFuture(freshFolded_.Future());
}

void RowSet::JoinBuilds() {
    if (!freshFolded_.Started())
        return;
    if (!freshFolded_.Running()) {
        folded_ = freshFolded_.Take();
        return;
    }
    freshFolded_.Stop();
    ++foldingId_; // its end is no folding's
    if (!restartFolding_) {
        restartFolding_ = true; // once, after the changes of this turn of the event loop
        QMetaObject::invokeMethod(this, &RowSet::RestartFolding, Qt::QueuedConnection);
    }
}

void RowSet::RestartFolding() {
    restartFolding_ = false;
    if ((keepFolded_ || waiting_) && !folded_.Built() && !freshFolded_.Started())
        StartFolding();
}

void RowSet::KeepFolded() {
    keepFolded_ = true;
    if (!folded_.Built() && !freshFolded_.Started())
        StartFolding();
}

void RowSet::DropFolded() {
    keepFolded_ = false;
    JoinBuilds();
    folded_.Clear();
}

void RowSet::ShowAll() {
    waiting_ = false;
    if (!filtered_)
        return;
    const QScopedValueRollback changing(changing_, true);
    emit aboutToReplace();
    filtered_ = false;
    shownNeedle_.clear();
    std::vector<int>().swap(shown_);
    emit replaced();
}

void RowSet::ShowHolding(std::string needle) {
    needle_ = std::move(needle);
    if (!folded_.Built() && !freshFolded_.Started())
        StartFolding();
    if (folded_.Built()) {
        ShowMatches();
    } else {
        waiting_ = true; // until the folding is done
        ApplyWaiting();
    }
}

void RowSet::ShowNextHolding(std::string needle) {
    needle_ = std::move(needle);
    if (!needle_.empty()) {
        waiting_ = true; // the rows that come are filtered by it
        return;
    }
    waiting_ = false;
    filtered_ = false;
    shownNeedle_.clear();
    std::vector<int>().swap(shown_);
}

void RowSet::ApplyWaiting() {
    if (!waiting_ || freshFolded_.Running())
        return;
    JoinBuilds();
    if (!folded_.Built())
        StartFolding();
    if (folded_.Built())
        ShowMatches();
}

void RowSet::WaitForFolding() {
    if ((keepFolded_ || waiting_) && !folded_.Built() && !freshFolded_.Started())
        StartFolding();
    if (freshFolded_.Started())
        folded_ = freshFolded_.Take();
    ApplyWaiting();
}

void RowSet::ShowMatches() {
    const QScopedValueRollback changing(changing_, true);
    emit aboutToReplace();
    // A longer text holding the last one keeps a part of the rows it kept: only they are looked
    // at, when they are few enough for that to pay.
    const bool narrows = filtered_ && !waiting_ && !shownNeedle_.empty() &&
                         needle_.find(shownNeedle_) != std::string::npos &&
                         shown_.size() < static_cast<std::size_t>(rows_.Count()) / 4;
    shown_ = narrows ? folded_.FindAmong(needle_, shown_) : folded_.Find(needle_);
    shownNeedle_ = needle_;
    filtered_ = true;
    waiting_ = false;
    emit replaced();
}

} // namespace vx
