#include "gui/FilterLine.h"

#include "gui/ClientGrid.h"
#include "table/ClientTable.h"

#include <QAbstractItemModel>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QShortcut>

namespace vx {

namespace {

constexpr int FilterLineGap = 6; // between the open filter line and the grid below it

} // namespace

FilterLine::FilterLine(QWidget& window, QLineEdit& edit, QLabel& count, ClientGrid& grid,
                       const QAbstractItemModel& rows, ClientTable& table,
                       const Anchors& windowAnchors)
    : QObject(&window), edit_(edit), count_(count), grid_(grid), table_(table),
      windowAnchors_(windowAnchors), anchors_(window) {
    anchors_.Keep(&edit_, Anchors::Left | Anchors::Top | Anchors::Right);
    anchors_.Keep(&count_, Anchors::Top | Anchors::Right);
    // What it keeps and how many, whatever changes the rows.
    auto* find = new QShortcut(QKeySequence::Find, &window);
    connect(find, &QShortcut::activated, this, [this] { Open(); });
    connect(&edit_, &QLineEdit::textChanged, this, [this] { Sync(); });
    edit_.installEventFilter(this);
    grid_.installEventFilter(this);
    const auto showCount = [this] { count_.setText(grid_.CountText()); };
    connect(&rows, &QAbstractItemModel::modelReset, this, showCount);
    connect(&rows, &QAbstractItemModel::rowsInserted, this, showCount);
    connect(&rows, &QAbstractItemModel::rowsRemoved, this, showCount);
    connect(&table_, &ClientTable::merged, this, showCount); // hidden rows counted too
    // A large table's texts are folded beside the window: what was typed meanwhile applies now.
    connect(&table_.Rows(), &RowSet::foldingFinished, this, [this] { Sync(); });
}

void FilterLine::Place() {
    // While open, the filter line takes the top of the grid's place and the grid moves below it.
    if (!open_)
        return;
    anchors_.Place();
    QRect grid = windowAnchors_.Placed(&grid_);
    grid.setTop(edit_.geometry().bottom() + 1 + FilterLineGap);
    grid_.setGeometry(grid);
}

void FilterLine::Open() {
    if (!open_) {
        open_ = true;
        edit_.show();
        count_.show();
        Place();
        count_.setText(grid_.CountText());
        Sync(); // the texts are folded now, before the first letter
    }
    edit_.setFocus(Qt::ShortcutFocusReason);
    edit_.selectAll();
}

void FilterLine::Close() {
    if (!open_)
        return;
    open_ = false;
    const bool hadFocus = edit_.hasFocus();
    edit_.hide();
    count_.hide();
    edit_.clear();
    grid_.setGeometry(windowAnchors_.Placed(&grid_));
    Sync();
    if (hadFocus)
        grid_.setFocus(Qt::OtherFocusReason);
}

void FilterLine::Sync() {
    // The client that is current stays so when it is still shown. While an operation runs, the
    // text waits for its end.
    const ClientTable::Place current = grid_.CurrentPlace();
    if (!open_) {
        table_.CloseFilter(current); // shows every row and frees the folded texts
        return;
    }
    if (!table_.Busy())
        table_.OpenFilter();
    table_.SetFilter(edit_.text(), current);
}

bool FilterLine::eventFilter(QObject* watched, QEvent* event) {
    // Escape in the filter line or in the grid clears and closes an open filter.
    const bool inTable = watched == &edit_ || watched == &grid_;
    if (inTable && open_ && event->type() == QEvent::KeyPress &&
        static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape) {
        Close();
        return true;
    }
    return QObject::eventFilter(watched, event);
}

} // namespace vx
