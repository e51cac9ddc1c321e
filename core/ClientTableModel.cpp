#include "core/ClientTableModel.h"

#include <QString>
#include <utility>

namespace vx {
namespace {

const char* const Titles[ClientTableModel::Columns] = {"№", "ФИО", "Телефон", "Адрес", ""};

QString Text(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

} // namespace

std::optional<ClientField> ClientTableModel::FieldOf(int column) {
    if (column < NameColumn || column > IdColumn)
        return std::nullopt;
    return static_cast<ClientField>(column - NameColumn);
}

ClientTableModel::ClientTableModel(QObject* parent) : QAbstractTableModel(parent) {
    alignment_.fill(Qt::AlignLeft | Qt::AlignVCenter);
}

ClientTableModel::~ClientTableModel() = default;

int ClientTableModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : rows_.Count();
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
    return field ? rows_.Cell(*field, row) : std::string_view();
}

void ClientTableModel::SetCell(int column, int row, std::string_view text) {
    const std::optional<ClientField> field = FieldOf(column);
    if (row < 0 || row >= rows_.Count() || !field)
        return;
    rows_.SetCell(*field, row, text);
    const QModelIndex changed = index(row, column);
    emit dataChanged(changed, changed, {Qt::DisplayRole});
}

int ClientTableModel::FindStartingWith(int column, std::string_view prefix, int from) const {
    const std::optional<ClientField> field = FieldOf(column);
    return field ? rows_.FindStartingWith(*field, prefix, from) : -1;
}

void ClientTableModel::ReplaceRows(ClientRows&& rows) {
    ClientRows old;
    beginResetModel();
    old = std::exchange(rows_, std::move(rows));
    endResetModel();
    // old goes here, after the view has let go of every index into it.
}

void ClientTableModel::AppendEmptyRows(int count) {
    if (count <= 0)
        return;
    const int first = rows_.Count();
    beginInsertRows({}, first, first + count - 1);
    rows_.AppendEmpty(count);
    endInsertRows();
}

void ClientTableModel::AppendRow(const ClientRows::Texts& texts) {
    const int row = rows_.Count();
    beginInsertRows({}, row, row);
    rows_.Append(texts);
    endInsertRows();
}

ClientRows ClientTableModel::TakeRows() {
    beginResetModel();
    ClientRows taken = std::exchange(rows_, ClientRows());
    endResetModel();
    return taken;
}

void ClientTableModel::EraseRows(int row, int count) {
    if (row < 0 || count <= 0 || row + count > rows_.Count())
        return;
    beginRemoveRows({}, row, row + count - 1);
    rows_.Erase(row, count);
    endRemoveRows();
}

void ClientTableModel::Clear() {
    ReplaceRows(ClientRows());
}

} // namespace vx
