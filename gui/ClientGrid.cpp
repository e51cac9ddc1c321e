#include "gui/ClientGrid.h"

#include "core/ClipboardLine.h"

#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QEvent>
#include <QHeaderView>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QLocale>
#include <QMouseEvent>
#include <QPainter>
#include <QScrollBar>
#include <QStylePainter>
#include <QToolTip>
#include <algorithm>
#include <cmath>
#include <vector>

namespace vx {
namespace {

// A pause this long between keys starts a new search.
constexpr qint64 SearchPauseMs = 1000;

QPalette::ColorGroup ColorGroup(QStyle::State state) {
    if (!(state & QStyle::State_Enabled))
        return QPalette::Disabled;
    return state & QStyle::State_Active ? QPalette::Normal : QPalette::Inactive;
}

} // namespace

// Draws the cells as the model aligns them, and the focus rectangle around the current row.
class ClientGridDelegate final : public QStyledItemDelegate {
public:
    explicit ClientGridDelegate(ClientGrid& grid) : QStyledItemDelegate(&grid), grid_(grid) {}

    void initStyleOption(QStyleOptionViewItem* option, const QModelIndex& index) const override {
        QStyledItemDelegate::initStyleOption(option, index);
        option->state &= ~QStyle::State_HasFocus; // the row gets one rectangle, drawn below
    }

    // Cells are drawn here rather than through the style, which lays out and elides every text
    // and costs twice as much while scrolling a large table; the text is clipped to its cell.
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        QStyleOptionViewItem cell = option;
        initStyleOption(&cell, index);
        const QPalette::ColorGroup group = ColorGroup(cell.state);
        const bool selected = cell.state & QStyle::State_Selected;
        painter->save();
        if (selected)
            painter->fillRect(cell.rect, cell.palette.brush(group, QPalette::Highlight));
        painter->setFont(cell.font);
        painter->setPen(
            cell.palette.color(group, selected ? QPalette::HighlightedText : QPalette::Text));
        const int margin = grid_.TextMargin();
        const QRect room = cell.rect.adjusted(margin, 0, -margin, 0);
        painter->drawText(room, static_cast<int>(cell.displayAlignment) | Qt::TextSingleLine,
                          ClientGrid::FittedText(cell.fontMetrics, cell.text, room.width()));
        if (index.row() == grid_.currentIndex().row())
            DrawFocusLines(*painter, cell.rect, index.column());
        painter->restore();
    }

    // The current row gets one rectangle around all its cells.
    void DrawFocusLines(QPainter& painter, const QRect& rect, int column) const {
        painter.setPen(grid_.focusColor_);
        const QRect r = rect.adjusted(0, 0, -1, -1);
        painter.drawLine(r.topLeft(), r.topRight());
        painter.drawLine(r.bottomLeft(), r.bottomRight());
        if (column == NameColumn) // the first cell beside the row numbers
            painter.drawLine(r.topLeft(), r.bottomLeft());
        if (column == ClientTableModel::Columns - 1)
            painter.drawLine(r.topRight(), r.bottomRight());
    }

private:
    ClientGrid& grid_;
};

ClientGrid::ClientGrid(QWidget* parent) : QTableView(parent), focusColor_(Qt::black) {
    setItemDelegate(new ClientGridDelegate(*this));
    setSelectionBehavior(SelectRows);
    setSelectionMode(ExtendedSelection);
    setEditTriggers(NoEditTriggers);
    setShowGrid(true);
    setWordWrap(false);
    setHorizontalScrollMode(ScrollPerPixel);
    setVerticalScrollMode(ScrollPerPixel);
    // Tab leaves the grid for the next control, as in any other part of a window.
    setTabKeyNavigation(false);
    // Column 0, the fixed column of row numbers, is the vertical header: it stays in place when the
    // grid scrolls sideways and is not highlighted with the current row. Rows are all one height,
    // so a million of them cost the view nothing per row.
    QHeaderView& numbers = *verticalHeader();
    numbers.setSectionResizeMode(QHeaderView::Fixed);
    numbers.setDefaultSectionSize(fontMetrics().height() + 8);
    numbers.setHighlightSections(false);
    numbers.setFixedWidth(64);
    // The title of column 0 sits in the corner above the row numbers, and a click there does
    // nothing, as on any title.
    if (auto* corner = findChild<QAbstractButton*>()) {
        corner->installEventFilter(this);
        corner_ = corner;
        ShowCount();
    }
    QHeaderView& titles = *horizontalHeader();
    titles.setSectionResizeMode(QHeaderView::Interactive);
    titles.setSectionsMovable(false);
    titles.setHighlightSections(false);
    titles.setStretchLastSection(false);
    titles.setSectionsClickable(true);
    titles.setSortIndicatorShown(true);
    titles.setSortIndicator(sortColumn_, Qt::AscendingOrder);
    // A click turns the header's arrow by itself: the arrow stays where the sort is until the
    // window chooses another.
    connect(&titles, &QHeaderView::sectionClicked, this, [this](int column) {
        horizontalHeader()->setSortIndicator(sortColumn_, Qt::AscendingOrder);
        if (column >= NameColumn && column <= IdColumn)
            emit titleClicked(column);
    });

    // A click on a row's number is a click on the row; one on a title or below the rows is none.
    connect(this, &QAbstractItemView::clicked, this, &ClientGrid::rowClicked);
    connect(&numbers, &QHeaderView::sectionClicked, this, [this](int section) {
        if (section >= 0)
            emit rowClicked();
    });
    numbers.viewport()->installEventFilter(this);
}

void ClientGrid::UseModel(ClientTableModel& model) {
    if (&model == model_)
        return;
    model_ = &model;
    FollowModel();
}

// Shows model_ and keeps the current row on a data row as its rows come and go. When the current
// row goes, the row that takes its place becomes current, whatever the view would choose: that
// rule is connected before the view's own.
void ClientGrid::FollowModel() {
    for (QMetaObject::Connection& connection : modelConnections_)
        disconnect(connection);
    ClientTableModel& model = *model_;
    modelConnections_[0] = connect(&model, &QAbstractItemModel::rowsAboutToBeRemoved, this,
                                   [this](const QModelIndex&, int first, int last) {
                                       topRow_ = rowAt(0);
                                       const int current = currentIndex().row();
                                       if (current >= first && current <= last)
                                           selectionModel()->clearCurrentIndex();
                                   });
    // Rows that other users' changes replace at once leave the view where it stood.
    modelConnections_[4] = connect(&model, &QAbstractItemModel::modelAboutToBeReset, this, [this] {
        if (model_->Table().Merging())
            model_->Table().KeepPlace(CurrentPlace());
    });
    setModel(model_);
    // The row numbers are not highlighted with the rows, yet with a row selected each of their
    // paints builds a bit for every row from the view's selection: 2.5 MB on ten million rows,
    // a quarter of the window's time when another user's change comes in. A selection of their
    // own, empty but while a button is down on them (eventFilter), spares it.
    delete numbersSelection_;
    numbersSelection_ = new QItemSelectionModel(model_, this);
    verticalHeader()->setSelectionModel(numbersSelection_);
    // The model's column 0 stays hidden, so that the grid's columns keep their numbers.
    setColumnHidden(0, true);
    connect(selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            &ClientGrid::currentRowChanged);
    modelConnections_[1] = connect(&model, &QAbstractItemModel::modelReset, this, [this] {
        typed_.clear(); // a new table, a new search
        lastKey_.invalidate();
        Land();
        ShowCount();
    });
    // Rows other users added or removed above the view leave the rows in view where they are.
    modelConnections_[2] = connect(&model, &QAbstractItemModel::rowsInserted, this,
                                   [this](const QModelIndex&, int first, int last) {
                                       if (model_->Table().Merging() && first <= rowAt(0))
                                           ScrollRows(last - first + 1);
                                       KeepCurrentOnADataRow(0);
                                       ShowCount();
                                   });
    modelConnections_[3] = connect(&model, &QAbstractItemModel::rowsRemoved, this,
                                   [this](const QModelIndex&, int first, int last) {
                                       if (model_->Table().Merging() && last < topRow_)
                                           ScrollRows(-(last - first + 1));
                                       KeepCurrentOnADataRow(first);
                                       ShowCount();
                                   });
    // The client current before a read has come, or the read ended without it.
    modelConnections_[6] =
        connect(&model.Table(), &ClientTable::landingReady, this, [this] { Land(); });
    // Clients put back by Ctrl+Z are where the user looks next.
    modelConnections_[5] = connect(&model.Table(), &ClientTable::rowsPutBack, this,
                                   [this](const std::vector<int>& rows) { SelectPutBack(rows); });
    ShowCount();
}

QString ClientGrid::CountText() const {
    const QLocale russian(QLocale::Russian);
    const int total = model_ ? model_->Table().TotalCount() : 0;
    if (!model_ || !model_->Table().Filtered())
        return QStringLiteral("Клиентов: ") + russian.toString(total);
    return QStringLiteral("Показано %1 из %2")
        .arg(russian.toString(model_->rowCount()), russian.toString(total));
}

void ClientGrid::ShowCount() {
    if (corner_)
        corner_->setToolTip(CountText());
}

int ClientGrid::TextMargin() const {
    return style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, this) + 1;
}

QString ClientGrid::FittedText(const QFontMetrics& metrics, const QString& text, int room) {
    // No text this short can be wider than its room: most cells need no measuring.
    if (text.size() * qint64{metrics.maxWidth()} <= room)
        return text;
    return metrics.elidedText(text, Qt::ElideRight, room);
}

int ClientGrid::TextRoom(int column) const {
    // A cell is drawn inside the grid's line at its right.
    return columnWidth(column) - (showGrid() ? 1 : 0) - 2 * TextMargin();
}

bool ClientGrid::TextCut(int column, int row) const {
    const QString text = Cells(column, row);
    return FittedText(fontMetrics(), text, TextRoom(column)) != text;
}

int ClientGrid::sizeHintForColumn(int column) const {
    if (column < NameColumn || column > IdColumn || Rows() == 0)
        return QTableView::sizeHintForColumn(column);
    const int first = std::max(rowAt(0), 0);
    int last = rowAt(viewport()->height() - 1);
    if (last < 0)
        last = model_->rowCount() - 1;
    // A text's width has fractions of a pixel, which the whole pixels of fontMetrics() round off,
    // down as often as up: a text fitted to its rounded width would end with "…".
    const QFontMetricsF metrics(font());
    qreal widest = 0;
    for (int row = first; row <= last; ++row)
        widest = std::max(widest, metrics.horizontalAdvance(Cells(column, row)));
    return static_cast<int>(std::ceil(widest)) + 2 * TextMargin() + (showGrid() ? 1 : 0);
}

void ClientGrid::SetSortColumn(int column) {
    sortColumn_ = column;
    horizontalHeader()->setSortIndicator(column, Qt::AscendingOrder);
}

bool ClientGrid::viewportEvent(QEvent* event) {
    if (event->type() != QEvent::ToolTip)
        return QTableView::viewportEvent(event);
    auto* help = static_cast<QHelpEvent*>(event);
    const QString text = CutTextAt(help->pos());
    if (text.isEmpty())
        QToolTip::hideText();
    else
        QToolTip::showText(help->globalPos(), text, viewport(), visualRect(indexAt(help->pos())));
    return true;
}

QString ClientGrid::CutTextAt(const QPoint& pos) const {
    const QModelIndex index = indexAt(pos);
    if (!index.isValid() || !TextCut(index.column(), index.row()))
        return {};
    return Cells(index.column(), index.row());
}

void ClientGrid::KeepCurrentOnADataRow(int preferredRow) {
    // The current row stays where it is while it is a data row; otherwise the row that took its
    // place, or else the last row, becomes current.
    if (Rows() == 0)
        return;
    if (currentIndex().isValid()) {
        SetRow(Row()); // the selection follows the current row
        return;
    }
    SetRow(std::min(preferredRow, Rows() - 1));
}

void ClientGrid::ScrollRows(int rows) {
    updateGeometries(); // the scroll bar's range as the rows now have it
    QScrollBar& bar = *verticalScrollBar();
    bar.setValue(bar.value() + rows * verticalHeader()->defaultSectionSize());
}

void ClientGrid::Land() {
    // The current row is set once: where the table says the grid stands, or on the first row.
    const std::optional<ClientTable::Landing> landing = model_->Table().TakeLanding();
    if (!landing) {
        KeepCurrentOnADataRow(0);
        return;
    }
    const int row = landing->row;
    if (!landing->read) { // the filter's rows: the client stays current, scrolled into view
        SetRow(row);
        scrollTo(model_->index(row, NameColumn));
        return;
    }
    // A read: the client at the same height in the view; else the row of the same number, the
    // view scrolled as it was.
    const auto [offset, left, top] = placedView_;
    updateGeometries(); // the scroll bars' ranges as the new rows have them
    horizontalScrollBar()->setValue(left);
    if (landing->found)
        verticalScrollBar()->setValue(verticalHeader()->sectionPosition(row) - offset);
    else
        verticalScrollBar()->setValue(top);
    SetRow(row); // in view already, so nothing scrolls
}

void ClientGrid::SetSearchColumn(int column) {
    searchColumn_ = column;
    typed_.clear();
    lastKey_.invalidate();
}

QString ClientGrid::RowLine(int row) const {
    QStringList texts;
    for (int column = NameColumn; column <= IdColumn; ++column)
        texts << Cells(column, row);
    return ClipboardLine(texts);
}

QString ClientGrid::CurrentRowLine() const {
    const int row = Row();
    return row < 0 ? QString() : RowLine(row);
}

QString ClientGrid::SelectedRowsText() const {
    // The selection keeps ranges of rows in the order they were picked, one per column span.
    std::vector<int> rows;
    for (const QItemSelectionRange& range : selectionModel()->selection())
        for (int row = range.top(); row <= range.bottom(); ++row)
            rows.push_back(row);
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    if (rows.size() <= 1)
        return CurrentRowLine();
    QStringList lines;
    lines.reserve(static_cast<qsizetype>(rows.size()));
    for (const int row : rows)
        lines << RowLine(row);
    return lines.join(QLatin1Char('\n'));
}

ClientTable::Place ClientGrid::CurrentPlace() const {
    const int row = Row();
    if (!model_)
        return {};
    // The view's part of the place stays here, for the rows that come to stand as it did.
    placedView_ = {row >= 0 ? rowViewportPosition(row) : 0, horizontalScrollBar()->value(),
                   verticalScrollBar()->value()};
    return model_->Table().PlaceOf(row);
}

void ClientGrid::keyPressEvent(QKeyEvent* event) {
    if (event->matches(QKeySequence::Copy)) {
        if (Row() >= 0)
            QGuiApplication::clipboard()->setText(SelectedRowsText());
        event->accept();
        return;
    }
    QTableView::keyPressEvent(event);
}

void ClientGrid::scrollContentsBy(int dx, int dy) {
    // Moving the numbers' pixels on every step of a long scroll costs more than drawing the few
    // that show once the scrolling stops; with its updates off, the header skips the move and
    // turning them on asks for a repaint.
    QWidget& numbers = *verticalHeader()->viewport();
    const bool redraw = dy != 0 && numbers.updatesEnabled();
    if (redraw)
        numbers.setUpdatesEnabled(false);
    QTableView::scrollContentsBy(dx, dy);
    if (redraw)
        numbers.setUpdatesEnabled(true);
}

void ClientGrid::keyboardSearch(const QString& search) {
    if (search.isEmpty() || Rows() == 0)
        return;
    // Within a search the current row may match still; a new search starts below it.
    const bool goesOn = lastKey_.isValid() && lastKey_.elapsed() < SearchPauseMs;
    lastKey_.start();
    typed_ = goesOn ? typed_ + search : search;
    const int current = std::max(Row(), 0);
    const int from = goesOn || Row() < 0 ? current : current + 1;
    const int found =
        model_->FindStartingWith(searchColumn_, typed_.toStdString(), from % model_->rowCount());
    if (found >= 0)
        SetRow(found); // as the arrow keys move it: selected and scrolled into view
}

int ClientGrid::ColWidth(int column) const {
    return column == 0 ? verticalHeader()->width() : columnWidth(column);
}

void ClientGrid::SetColWidth(int column, int width) {
    if (column == 0)
        verticalHeader()->setFixedWidth(width);
    else
        setColumnWidth(column, width);
}

void ClientGrid::mouseDoubleClickEvent(QMouseEvent* event) {
    const bool onARow = indexAt(event->position().toPoint()).isValid();
    QTableView::mouseDoubleClickEvent(event);
    if (onARow && event->button() == Qt::LeftButton)
        emit rowDoubleClicked();
}

void ClientGrid::changeEvent(QEvent* event) {
    // The header of the titles stops following the grid's font once a model has been set, and
    // would draw them in the application's; it is given the font explicitly.
    if (event->type() == QEvent::FontChange)
        horizontalHeader()->setFont(font());
    QTableView::changeEvent(event);
}

bool ClientGrid::eventFilter(QObject* watched, QEvent* event) {
    if (watched == verticalHeader()->viewport()) {
        // While a button is down on them the numbers look at the rows' selection: a press with
        // Ctrl asks whether its row is selected already, to take it out rather than add it.
        if (event->type() == QEvent::MouseButtonPress && selectionModel())
            verticalHeader()->setSelectionModel(selectionModel());
        else if (event->type() == QEvent::MouseButtonRelease && numbersSelection_)
            verticalHeader()->setSelectionModel(numbersSelection_);
        // The numbers' double-click reports no button, and reports one below the last row too.
        if (event->type() == QEvent::MouseButtonDblClick) {
            auto* mouse = static_cast<QMouseEvent*>(event);
            const bool onARow = verticalHeader()->logicalIndexAt(mouse->position().toPoint()) >= 0;
            if (onARow && mouse->button() == Qt::LeftButton)
                emit rowDoubleClicked();
        }
        return QTableView::eventFilter(watched, event);
    }
    if (watched != corner_)
        return QTableView::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::Paint: {
        QStyleOptionHeader title;
        title.initFrom(corner_);
        title.state |= QStyle::State_Raised;
        title.rect = corner_->rect();
        title.position = QStyleOptionHeader::OnlyOneSection;
        if (model_) {
            title.text = model_->headerData(0, Qt::Horizontal).toString();
            title.textAlignment =
                model_->headerData(0, Qt::Horizontal, Qt::TextAlignmentRole).value<Qt::Alignment>();
        }
        QStylePainter painter(corner_);
        painter.drawControl(QStyle::CE_Header, title);
        return true;
    }
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
        return true;
    default:
        return QTableView::eventFilter(watched, event);
    }
}

int ClientGrid::Row() const {
    const QModelIndex current = currentIndex();
    return current.isValid() ? current.row() : -1;
}

void ClientGrid::SetRow(int row) {
    if (row < 0 || row >= Rows())
        return;
    const QModelIndex index = model_->index(row, NameColumn);
    selectionModel()->setCurrentIndex(index, QItemSelectionModel::ClearAndSelect |
                                                 QItemSelectionModel::Rows);
}

void ClientGrid::SelectPutBack(const std::vector<int>& rows) {
    if (rows.empty() || rows.front() < 0 || rows.back() >= Rows())
        return;
    SetRow(rows.front());
    QItemSelection selection;
    for (const int row : rows)
        selection.select(model_->index(row, NameColumn), model_->index(row, IdColumn));
    selectionModel()->select(selection, QItemSelectionModel::Select | QItemSelectionModel::Rows);
    scrollTo(model_->index(rows.front(), NameColumn));
}

QString ClientGrid::Cells(int column, int row) const {
    if (!model_)
        return {};
    const std::string_view text = model_->Cell(column, row);
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

ClientTexts ClientGrid::Texts(int row) const {
    return {Cells(NameColumn, row), Cells(PhoneColumn, row), Cells(AddressColumn, row)};
}

void ClientGrid::SetFocusColor(const QColor& color) {
    focusColor_ = color;
    viewport()->update();
}

} // namespace vx
