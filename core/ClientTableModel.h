// The client rows as a Qt table model, for the grid: columns 1 to 4 hold name, phone, address and
// Id; column 0 shows the row's number, which the vertical header gives. Model rows are the grid's
// data rows (grid row r + 1 is model row r); the grid's title row is the horizontal header. The
// texts live in a ClientRows store, which knows fields rather than columns: the model maps one to
// the other, and speaks columns to the grid.
#pragma once

#include "core/ClientRows.h"

#include <QAbstractTableModel>
#include <array>
#include <optional>
#include <string_view>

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

    const ClientRows& Rows() const { return rows_; }
    // The text of a cell of columns 1 to 4 (empty for column 0 or outside the table).
    std::string_view Cell(int column, int row) const;
    void SetCell(int column, int row, std::string_view text);
    // The first row from from on, going round, whose text in column begins with prefix, as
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

private:
    ClientRows rows_;
    std::array<Qt::Alignment, Columns> alignment_;
    Qt::Alignment numberAlignment_ = Qt::AlignCenter;
};

} // namespace vx
