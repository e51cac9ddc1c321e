// The client rows as a Qt table model, for the grid: columns 1 to 4 hold name, phone, address and
// Id; column 0 shows the row's number, which the vertical header gives. Model rows are the grid's
// data rows (grid row r + 1 is model row r); the grid's title row is the horizontal header. The
// texts live in a ClientRows store, which knows fields rather than columns: the model maps one to
// the other, and speaks columns to the grid.
//
// A filter may hide rows: the model's rows are then the rows shown, a list of the store's rows in
// their order, and every call below but Rows() and TotalCount() speaks of rows as shown, so that
// whatever acts on the grid's rows acts on the rows the user sees. A row edited or added under a
// filter stays shown whether it matches or not, until the filter's text changes.
#pragma once

#include "core/ClientRows.h"
#include "core/FoldedTexts.h"

#include <QAbstractTableModel>
#include <QString>
#include <array>
#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace vx {

// The grid's columns that hold text, one a field of the store.
enum ClientColumn : int { NameColumn = 1, PhoneColumn = 2, AddressColumn = 3, IdColumn = 4 };

class ClientTableModel final : public QAbstractTableModel {
    Q_OBJECT
public:
    static constexpr int Columns = 5; // row number, name, phone, address, Id

    // The field a column shows; none for column 0 (the row number) and outside the grid.
    static std::optional<ClientField> FieldOf(int column);

    explicit ClientTableModel(QObject* parent = nullptr);
    ~ClientTableModel() override;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    // How a column's title is aligned in the title row.
    void SetTitleAlignment(int column, Qt::Alignment alignment);
    // How the row numbers are aligned.
    void SetNumberAlignment(Qt::Alignment alignment);

    // Every row, shown or not.
    const ClientRows& Rows() const { return rows_; }
    int TotalCount() const { return rows_.Count(); }
    // The text of a cell of columns 1 to 4 (empty for column 0 or outside the table).
    std::string_view Cell(int column, int row) const;
    void SetCell(int column, int row, std::string_view text);
    // The first row shown from from on, going round, whose text in column begins with prefix, as
    // ClientRows::FindStartingWith finds it; -1 when there is none or the column holds no text.
    int FindStartingWith(int column, std::string_view prefix, int from) const;

    // Puts rows in place of every row, in one reset; the rows held before are released.
    void ReplaceRows(ClientRows&& rows);
    void AppendEmptyRows(int count);
    // Appends a row holding a copy of texts.
    void AppendRow(const ClientRows::Texts& texts);
    // Takes every row out of the table and hands them over.
    ClientRows TakeRows();
    // Takes count rows from row on out of the table.
    void EraseRows(int row, int count);
    void Clear();

    // While the filter is open the texts are kept folded for it, so that the first letter typed
    // finds them ready; closing it frees them and shows every row. A large table is folded on a
    // thread of its own, which reads the rows while the window goes on; every change of the rows
    // waits for it first.
    void OpenFilter();
    void CloseFilter();
    // Shows only the rows whose name, phone or address contains text, letters compared without
    // their case in any script; an empty text shows every row. In one reset. While the texts are
    // being folded the text waits (FilterWaiting), the rows as they were; after a read under a
    // filter, no row is shown until then.
    void SetFilter(const QString& text);
    const QString& Filter() const { return filterText_; }
    bool Filtered() const { return filtered_; }
    bool FilterWaiting() const { return waiting_; }
    // Applies the text that waits once the texts are folded; never waits itself.
    void ApplyWaitingFilter();
    // Waits for the folding, then applies the text that waits: for the tests and the benchmark.
    void WaitForFolding();

    // The store's row of a row shown, and the row shown of a store's row (-1 when hidden).
    int StoreRow(int row) const;
    int ShownRow(int storeRow) const;

signals:
    // The texts are folded: a text that waits can be applied.
    void foldingFinished();

private:
    void StartFolding();
    // Waits for the folding thread and takes what it folded.
    void JoinFolding();
    void ShowMatches();

    ClientRows rows_;
    FoldedTexts folded_;
    std::thread folder_;
    FoldedTexts fresh_; // what folder_ folds
    std::atomic<bool> freshDone_ = false;
    std::uint64_t folding_ = 0; // the last folding started
    bool waiting_ = false;      // needle_ is not applied yet
    bool filterOpen_ = false;
    bool filtered_ = false; // rows are shown through shown_
    QString filterText_;
    std::string needle_;      // the filter's text folded
    std::string shownNeedle_; // the text whose rows shown_ holds
    std::vector<int> shown_;  // the store's rows shown, ascending
    std::array<Qt::Alignment, Columns> alignment_;
    Qt::Alignment numberAlignment_ = Qt::AlignCenter;
};

} // namespace vx
