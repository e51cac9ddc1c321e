/*
 * Shows a ClientRows store to Qt's views, with or without a filter. Under a filter, shown_ lists
 * the store's row numbers in ascending order, and StoreRow and ShownRow translate between the two
 * numberings. Matching reads folded_, which is built at once for a small table and otherwise by a
 * thread that reads rows_ and fills fresh_. Every method that changes rows first calls
 * JoinFolding, which waits for that thread and takes its result, and then keeps rows_, folded_ and
 * shown_ in step. SetFilter calls ShowMatches directly, or leaves needle_ waiting until
 * ApplyWaitingFilter finds the folding done.
 */
#include "core/ClientTableModel.h"

#include <QString>
#include <algorithm>
#include <utility>

namespace vx {
namespace {

// From this many rows on the texts are folded on a thread of their own.
constexpr int FoldInBackgroundFrom = 50'000;

// Indexed by column number, so the order must follow ClientColumn, with the row number's title at
// 0.
const char* const Titles[ClientTableModel::Columns] = {"№", "ФИО", "Телефон", "Адрес", "Id"};

QString Text(std::string_view text) {
    // The length is passed along because a view into the store has no terminator: the next field's
    // text follows directly.
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

} // namespace

std::optional<ClientField> ClientTableModel::FieldOf(int column) {
    if (column < NameColumn || column > IdColumn)
        return std::nullopt;
    // Relies on both enums listing the fields in the same order: column 3 gives 3 - 1 = 2,
    // Address.
    return static_cast<ClientField>(column - NameColumn);
}

ClientTableModel::ClientTableModel(QObject* parent) : QAbstractTableModel(parent) {
    alignment_.fill(Qt::AlignLeft | Qt::AlignVCenter);
}

ClientTableModel::~ClientTableModel() {
    // Destroying a std::thread that is still joinable ends the program, and the thread uses
    // members of this object.
    JoinFolding();
}

// folder_ must not be joinable here, since assigning over a running std::thread terminates the
// program; callers join first or check.
void ClientTableModel::StartFolding() {
    // A table this small folds at once, in less than a key's time.
    if (rows_.Count() < FoldInBackgroundFrom) {
        folded_.Build(rows_);
        return;
    }
    const std::uint64_t folding = ++folding_;
    freshDone_ = false;
    folder_ = std::thread([this, folding] {
        fresh_.Build(rows_);
        // Set before the notice is posted, so that whoever answers foldingFinished with
        // ApplyWaitingFilter finds the result ready.
        freshDone_ = true;
        // Queued, so the signal is emitted on the model's thread. The captured number silences a
        // notice that arrives after a newer folding thread has been started.
        QMetaObject::invokeMethod(
            this,
            [this, folding] {
                if (folding == folding_)
                    emit foldingFinished();
            },
            Qt::QueuedConnection);
    });
}

void ClientTableModel::JoinFolding() {
    if (!folder_.joinable())
        return;
    folder_.join();
    // The join makes fresh_ safe to read here; it is left empty for the next folding.
    folded_ = std::exchange(fresh_, FoldedTexts());
}

void ClientTableModel::ApplyWaitingFilter() {
    if (!waiting_ || (folder_.joinable() && !freshDone_))
        return;
    JoinFolding();
    // The rows may have no folded texts at all, with no thread running; a large table then starts
    // one and the text goes on waiting.
    if (!folded_.Built())
        StartFolding();
    if (folded_.Built())
        ShowMatches();
}

void ClientTableModel::WaitForFolding() {
    JoinFolding();
    ApplyWaitingFilter();
}

void ClientTableModel::ShowMatches() {
    beginResetModel();
    // A longer text holding the last one keeps a part of the rows it kept: only they are looked
    // at, when they are few enough for that to pay.
    const bool narrows = filtered_ && !waiting_ && !shownNeedle_.empty() &&
                         needle_.find(shownNeedle_) != std::string::npos &&
                         shown_.size() < static_cast<std::size_t>(rows_.Count()) / 4;
    // With 1,000,000 rows and 200,000 shown for "ab", typing "abc" looks through those 200,000
    // only. At 250,000 shown, or when a letter is deleted, the whole table is searched.
    shown_ = narrows ? folded_.FindAmong(needle_, shown_) : folded_.Find(needle_);
    shownNeedle_ = needle_;
    filtered_ = true;
    waiting_ = false;
    endResetModel();
}

int ClientTableModel::rowCount(const QModelIndex& parent) const {
    if (parent.isValid())
        return 0;
    return filtered_ ? static_cast<int>(shown_.size()) : rows_.Count();
}

// Without a filter the row comes back unchecked; the store's Cell answers an empty text for a row
// outside the table, -1 included.
int ClientTableModel::StoreRow(int row) const {
    if (!filtered_)
        return row;
    return row >= 0 && row < static_cast<int>(shown_.size()) ? shown_[static_cast<std::size_t>(row)]
                                                             : -1;
}

int ClientTableModel::ShownRow(int storeRow) const {
    if (!filtered_)
        return storeRow >= 0 && storeRow < rows_.Count() ? storeRow : -1;
    // The binary search needs shown_ ascending: with {2, 5, 9}, store row 5 is shown row 1, and 6
    // gives -1.
    const auto place = std::lower_bound(shown_.begin(), shown_.end(), storeRow);
    return place != shown_.end() && *place == storeRow ? static_cast<int>(place - shown_.begin())
                                                       : -1;
}

int ClientTableModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : Columns;
}

QVariant ClientTableModel::data(const QModelIndex& index, int role) const {
    // Column 0 holds no data: its number is the row's place, which the vertical header gives and
    // which changes whenever a row above is removed.
    if (!index.isValid() || role != Qt::DisplayRole || index.column() == 0)
        return {};
    return Text(Cell(index.column(), index.row()));
}

QVariant ClientTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation == Qt::Vertical && role == Qt::DisplayRole)
        return QString::number(section + 1); // the row number, 1 for the first data row
    if (orientation == Qt::Vertical && role == Qt::TextAlignmentRole)
        return QVariant::fromValue(numberAlignment_);
    if (orientation != Qt::Horizontal || section < 0 || section >= Columns)
        return QAbstractTableModel::headerData(section, orientation, role);
    if (role == Qt::DisplayRole)
        return QString::fromUtf8(Titles[section]);
    if (role == Qt::TextAlignmentRole)
        return QVariant::fromValue(alignment_[static_cast<std::size_t>(section)]);
    return {};
}

Qt::ItemFlags ClientTableModel::flags(const QModelIndex& index) const {
    // Selectable, never editable in place.
    return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::NoItemFlags;
}

void ClientTableModel::SetTitleAlignment(int column, Qt::Alignment alignment) {
    // A column outside the table throws std::out_of_range before any signal is sent.
    alignment_.at(static_cast<std::size_t>(column)) = alignment;
    emit headerDataChanged(Qt::Horizontal, column, column);
}

void ClientTableModel::SetNumberAlignment(Qt::Alignment alignment) {
    numberAlignment_ = alignment;
    if (rowCount() > 0)
        emit headerDataChanged(Qt::Vertical, 0, rowCount() - 1);
}

std::string_view ClientTableModel::Cell(int column, int row) const {
    const std::optional<ClientField> field = FieldOf(column);
    return field ? rows_.Cell(*field, StoreRow(row)) : std::string_view();
}

void ClientTableModel::SetCell(int column, int row, std::string_view text) {
    const std::optional<ClientField> field = FieldOf(column);
    if (row < 0 || row >= rowCount() || !field)
        return;
    JoinFolding();
    const int stored = StoreRow(row);
    rows_.SetCell(*field, stored, text);
    // The Id is left out because the filter looks only at name, phone and address.
    if (folded_.Built() && *field != ClientField::Id)
        folded_.Update(rows_, stored);
    const QModelIndex changed = index(row, column);
    emit dataChanged(changed, changed, {Qt::DisplayRole});
}

int ClientTableModel::FindStartingWith(int column, std::string_view prefix, int from) const {
    const std::optional<ClientField> field = FieldOf(column);
    // Given shown_, the store takes and returns places in that list, which are the model's own row
    // numbers.
    return field ? rows_.FindStartingWith(*field, prefix, from, filtered_ ? &shown_ : nullptr) : -1;
}

void ClientTableModel::ReplaceRows(ClientRows&& rows) {
    JoinFolding();
    ClientRows old;
    beginResetModel();
    old = std::exchange(rows_, std::move(rows));
    folded_.Clear();
    // The filter applies to the new rows as it did to the old, once they are folded.
    if (filterOpen_ || filtered_ || waiting_)
        StartFolding();
    if (filtered_ || waiting_) {
        shown_.clear();
        shownNeedle_.clear();
        filtered_ = true;
        waiting_ = true;
        // Matched here rather than through ShowMatches, which would begin a second reset inside
        // this one. A large table is not folded yet, so it shows no rows and waits.
        if (folded_.Built()) {
            shown_ = folded_.Find(needle_);
            shownNeedle_ = needle_;
            waiting_ = false;
        }
    }
    endResetModel();
    // old goes here, after the view has let go of every index into it.
}

void ClientTableModel::AppendEmptyRows(int count) {
    if (count <= 0)
        return;
    JoinFolding();
    // Two numberings: the view is told the place among rows shown, while the store appends after
    // all its rows. New store rows are the highest, so adding them at the end keeps shown_
    // ascending.
    const int first = rowCount();
    const int stored = rows_.Count();
    beginInsertRows({}, first, first + count - 1);
    rows_.AppendEmpty(count);
    for (int row = stored; row < stored + count; ++row) {
        if (folded_.Built())
            folded_.Append(rows_, row);
        if (filtered_)
            shown_.push_back(row);
    }
    endInsertRows();
}

void ClientTableModel::AppendRow(const ClientRows::Texts& texts) {
    JoinFolding();
    const int row = rowCount();
    beginInsertRows({}, row, row);
    rows_.Append(texts);
    const int stored = rows_.Count() - 1;
    if (folded_.Built())
        folded_.Append(rows_, stored);
    if (filtered_)
        shown_.push_back(stored); // added under a filter, it is shown, whatever it holds
    endInsertRows();
}

ClientRows ClientTableModel::TakeRows() {
    JoinFolding();
    beginResetModel();
    ClientRows taken = std::exchange(rows_, ClientRows());
    folded_.Clear();
    if (filterOpen_ || filtered_ || waiting_)
        StartFolding(); // nothing to fold: at once
    shown_.clear();
    endResetModel();
    return taken;
}

void ClientTableModel::EraseRows(int row, int count) {
    if (row < 0 || count <= 0 || row + count > rowCount())
        return;
    JoinFolding();
    beginRemoveRows({}, row, row + count - 1);
    if (!filtered_) {
        rows_.Erase(row, count);
        if (folded_.Built())
            folded_.Erase(row, count);
    } else {
        // The rows shown are ascending in the store: from the last, so that each stays in place
        // until it goes, a run of neighbours at a time.
        const auto first = shown_.begin() + row;
        const auto last = first + count;
        // shown_ stays untouched during the loop, so the iterators hold. With shown_ {2, 5, 6, 9},
        // erasing shown rows 1 and 2 makes one run, store rows 5 and 6.
        for (auto end = last; end != first;) {
            auto begin = end - 1;
            while (begin != first && *(begin - 1) == *begin - 1)
                --begin;
            const int runCount = static_cast<int>(end - begin);
            rows_.Erase(*begin, runCount);
            folded_.Erase(*begin, runCount);
            end = begin;
        }
        const auto after = shown_.erase(first, last);
        // Each row left behind the gap had all count erased rows before it in the store: in that
        // example 9 becomes 7.
        for (auto it = after; it != shown_.end(); ++it)
            *it -= count;
    }
    endRemoveRows();
}

void ClientTableModel::Clear() {
    ReplaceRows(ClientRows());
}

void ClientTableModel::OpenFilter() {
    filterOpen_ = true;
    if (!folded_.Built() && !folder_.joinable())
        StartFolding();
}

void ClientTableModel::CloseFilter() {
    SetFilter({});
    filterOpen_ = false;
    // Joined before clearing; otherwise a later join would bring the thread's result back into
    // folded_.
    JoinFolding();
    folded_.Clear();
}

void ClientTableModel::SetFilter(const QString& text) {
    if (text == filterText_)
        return;
    filterText_ = text;
    needle_ = FoldedTexts::Fold(text.toStdString());
    if (needle_.empty()) {
        waiting_ = false;
        if (filtered_) {
            beginResetModel();
            filtered_ = false;
            shownNeedle_.clear();
            // Swapping with an empty vector gives the memory back, which clear() would keep.
            std::vector<int>().swap(shown_);
            endResetModel();
        }
        return;
    }
    if (!folded_.Built() && !folder_.joinable())
        StartFolding();
    // A small table was folded within StartFolding and goes straight on to ShowMatches.
    if (!folded_.Built()) {
        waiting_ = true; // until the folding is done
        return;
    }
    ShowMatches();
}

} // namespace vx
