/*
 * Turns the table's row signals into Qt's model notifications and answers views from the table at
 * the moment they ask, so neither texts nor counts are kept here. A change in the set of rows
 * comes as a pair of signals, one before it and one after, which become the matching begin and end
 * calls; a change of text alone is a single dataChanged. Cell text travels as UTF-8 from the table
 * through Cell to data, which makes a QString of it. Reading and searching share one mapping from
 * columns to fields.
 */
#include "gui/ClientTableModel.h"

#include <QString>

namespace vx {
namespace {

// The Id's column is visible with no title, as designed.
const char* const Titles[ClientTableModel::Columns] = {"№", "ФИО", "Телефон", "Адрес", ""};

constexpr Qt::Alignment CentredAtTop = Qt::AlignHCenter | Qt::AlignTop;
constexpr Qt::Alignment Plain = Qt::AlignLeft | Qt::AlignVCenter;

// Cells, titles and row numbers all ask here, so a title cannot drift from the column below it;
// the vertical header asks as column 0.
Qt::Alignment AlignmentOf(int column) {
    return column == 0 || column == PhoneColumn ? CentredAtTop : Plain;
}

} // namespace

// The cast needs the values of ClientField to run from 0 in the order of the columns: PhoneColumn,
// 2, gives the field of value 1.
std::optional<ClientField> ClientTableModel::FieldOf(int column) {
    if (column < NameColumn || column > IdColumn)
        return std::nullopt;
    return static_cast<ClientField>(column - NameColumn);
}

ClientTableModel::ClientTableModel(ClientTable& table, QObject* parent)
    : QAbstractTableModel(parent), table_(table) {
    // A reset makes views drop their indexes, selection and current row, so whoever wants to keep
    // the current client has to find it again afterwards.
    connect(&table.Rows(), &RowSet::aboutToReplace, this, [this] { beginResetModel(); });
    connect(&table.Rows(), &RowSet::replaced, this, [this] { endResetModel(); });
    connect(&table.Rows(), &RowSet::aboutToInsert, this,
            [this](int row) { beginInsertRows({}, row, row); });
    connect(&table.Rows(), &RowSet::inserted, this, [this] { endInsertRows(); });
    // One notification covers the whole batch. Both ends are included: 10 and 14 announce five
    // rows.
    connect(&table.Rows(), &RowSet::aboutToAppend, this,
            [this](int first, int last) { beginInsertRows({}, first, last); });
    connect(&table.Rows(), &RowSet::appended, this, [this] { endInsertRows(); });
    connect(&table.Rows(), &RowSet::aboutToRemove, this,
            [this](int row) { beginRemoveRows({}, row, row); });
    connect(&table.Rows(), &RowSet::removed, this, [this] { endRemoveRows(); });
    // Column 0 is left out because a new text does not move the row, and only the display role is
    // named because alignment depends on the column alone.
    connect(&table.Rows(), &RowSet::rowChanged, this, [this](int row) {
        emit dataChanged(index(row, NameColumn), index(row, IdColumn), {Qt::DisplayRole});
    });
    connect(&table.Rows(), &RowSet::rowsChanged, this, [this](int first, int last) {
        emit dataChanged(index(first, NameColumn), index(last, IdColumn), {Qt::DisplayRole});
    });
}

// Cells have no children, so a valid parent gets 0; otherwise the flat table would look like a
// tree to Qt.
int ClientTableModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : table_.Count();
}

int ClientTableModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : Columns;
}

QVariant ClientTableModel::data(const QModelIndex& index, int role) const {
    // Column 0 holds no data: its number is the row's place, which the vertical header gives and
    // which changes whenever a row above is removed.
    if (!index.isValid() || index.column() == 0)
        return {};
    if (role == Qt::TextAlignmentRole)
        return QVariant::fromValue(AlignmentOf(index.column()));
    if (role != Qt::DisplayRole)
        return {};
    // A string_view need not end with a zero, so its size is passed along; the QString takes its
    // own copy.
    const std::string_view text = Cell(index.column(), index.row());
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

QVariant ClientTableModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation == Qt::Vertical && role == Qt::DisplayRole)
        return QString::number(section + 1); // the row number, 1 for the first row
    if (orientation == Qt::Vertical && role == Qt::TextAlignmentRole)
        return QVariant::fromValue(AlignmentOf(0));
    // The vertical header's other roles go to the base class here. What passes is a horizontal
    // section from 0 to 4, which keeps the index into Titles in range.
    if (orientation != Qt::Horizontal || section < 0 || section >= Columns)
        return QAbstractTableModel::headerData(section, orientation, role);
    if (role == Qt::DisplayRole)
        return QString::fromUtf8(Titles[section]);
    if (role == Qt::TextAlignmentRole)
        return QVariant::fromValue(AlignmentOf(section));
    return {};
}

Qt::ItemFlags ClientTableModel::flags(const QModelIndex& index) const {
    // Selectable, never editable in place.
    return index.isValid() ? Qt::ItemIsEnabled | Qt::ItemIsSelectable : Qt::NoItemFlags;
}

std::string_view ClientTableModel::Cell(int column, int row) const {
    const std::optional<ClientField> field = FieldOf(column);
    return field ? table_.Cell(*field, row) : std::string_view();
}

int ClientTableModel::FindStartingWith(int column, std::string_view prefix, int from) const {
    const std::optional<ClientField> field = FieldOf(column);
    return field ? table_.FindStartingWith(*field, prefix, from) : -1;
}

} // namespace vx
