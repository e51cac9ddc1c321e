// The client table as a Qt table model, for the grid: a thin adapter that shows the table's rows
// as shown (under a filter, those it keeps) and passes on its changes. Columns 1 to 4 hold name,
// phone, address and Id; column 0 shows the row's number, which the vertical header gives (1 for
// the first row). Row numbers and phones are centred at the top of their cells, their titles too;
// the rest are left-aligned and vertically centred.
#pragma once

#include "table/ClientTable.h"

#include <QAbstractTableModel>
#include <optional>
#include <string_view>

namespace vx {

// The grid's columns that hold text, one a field of the table.
enum ClientColumn : int { NameColumn = 1, PhoneColumn = 2, AddressColumn = 3, IdColumn = 4 };

class ClientTableModel : public QAbstractTableModel {
    Q_OBJECT
public:
    static constexpr int Columns = 5; // row number, name, phone, address, Id

    // The field a column shows; none for column 0 (the row number) and outside the grid.
    static std::optional<ClientField> FieldOf(int column);

    explicit ClientTableModel(ClientTable& table, QObject* parent = nullptr);

    ClientTable& Table() const { return table_; }

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    // The text of a cell of columns 1 to 4 (empty for column 0 or outside the table).
    std::string_view Cell(int column, int row) const;
    // The first row from from on, going round, whose text in column begins with prefix; -1 when
    // there is none or the column holds no text.
    int FindStartingWith(int column, std::string_view prefix, int from) const;

private:
    ClientTable& table_;
};

} // namespace vx
