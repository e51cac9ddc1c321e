// The grid of the client table window: a view of the client table through its model, with the
// grid's own notions (the rows, the current row, cells by column and row, rows counted from 0 as
// the model counts them; the numbers drawn beside them read 1, 2, 3…) and the rule that keeps the
// current row on a data row. It holds no client of its own. A text wider than its column ends with
// "…" and shows whole in a tooltip; the corner above the row numbers tells how many clients there
// are (and, under a filter, how many are shown).
#pragma once

#include "gui/ClientTableModel.h"
#include "gui/ClientTexts.h"

#include <QAbstractButton>
#include <QElapsedTimer>
#include <QItemSelectionModel>
#include <QPointer>
#include <QStyleOptionViewItem>
#include <QStyledItemDelegate>
#include <QTableView>
#include <array>

namespace vx {

class ClientGrid : public QTableView {
    Q_OBJECT
public:
    explicit ClientGrid(QWidget* parent = nullptr);

    // The rows shown, once given.
    ClientTableModel& Model() { return *model_; }
    const ClientTableModel& Model() const { return *model_; }
    void UseModel(ClientTableModel& model);

    // The rows shown, the titles not counted.
    int Rows() const { return model_ ? model_->rowCount() : 0; }

    // The current row, 0 for the first; -1 while there is none.
    int Row() const;
    // Makes row current and selects it alone; a row that is not there changes nothing.
    void SetRow(int row);
    // Makes the first of rows (ascending) current, all of them selected, and scrolls to it.
    void SelectPutBack(const std::vector<int>& rows);

    // The text of column (1 to 4) in row.
    QString Cells(int column, int row) const;
    // Columns 1, 2 and 3 of a row.
    ClientTexts Texts(int row) const;
    // Typing finds rows by their text in column, the column the rows were sorted by.
    void SetSearchColumn(int column);

    // The current row as one line for the clipboard: name, phone, address and Id separated by
    // tabs, a text holding a tab, a line break or a quote put in quotes, as spreadsheets expect.
    QString CurrentRowLine() const;
    // Every selected row in the grid's order, a line each as CurrentRowLine has it, joined by line
    // breaks; with one row selected or none, the current row's line.
    QString SelectedRowsText() const;

    // Where the grid stands: the current client, and for the view how far below the top of the
    // view its row is and the scroll bars' places.
    ClientTable::Place CurrentPlace() const;

    // Typed letters find the next row whose text in the search column begins with them, without
    // regard to case, going round past the last row; a pause of a second starts a new search.
    // Nothing found, the current row stays.
    void keyboardSearch(const QString& search) override;

    // The text a cell of width room shows: text itself, or its beginning ending with "…" when it
    // is wider.
    static QString FittedText(const QFontMetrics& metrics, const QString& text, int room);
    // Whether the text of a cell is cut where its column ends now.
    bool TextCut(int column, int row) const;
    // The whole text of the cut cell at pos in the viewport, for its tooltip; empty elsewhere.
    QString CutTextAt(const QPoint& pos) const;
    // What the width of a column leaves for its text.
    int TextRoom(int column) const;
    // The widest text of the rows in view, with its margins: what a double-click on the column's
    // edge fits it to. The rows out of view are not looked at; a million would take seconds.
    int sizeHintForColumn(int column) const override;

    // The title of column (1 to 3) gets the sort arrow: the rows are read in its order.
    void SetSortColumn(int column);
    // "Клиентов: N", or under a filter "Показано M из N".
    QString CountText() const;

    // Widths of the columns; column 0 is the row numbers' (the vertical header).
    int ColWidth(int column) const;
    void SetColWidth(int column, int width);

    // The colour of the rectangle drawn around the current row.
    void SetFocusColor(const QColor& color);
    QColor FocusColor() const { return focusColor_; }

signals:
    // A click on a data row, its cells or its number; not on a title or below the rows.
    void rowClicked();
    // A double-click with the left button on a data row, its cells or its number.
    void rowDoubleClicked();
    // A click on the title of column 1 to 4.
    void titleClicked(int column);
    // The current row is another one, whatever moved it: a click, a key, a search, a removal.
    void currentRowChanged();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    // The titles take the grid's font, as the window gives it.
    void changeEvent(QEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    // The copy key puts the current row on the clipboard (see CurrentRowLine).
    void keyPressEvent(QKeyEvent* event) override;
    // The row numbers are drawn anew rather than moved when the rows scroll.
    void scrollContentsBy(int dx, int dy) override;
    // Shows the whole text of a cell that is cut.
    bool viewportEvent(QEvent* event) override;

private:
    QString RowLine(int row) const;
    int TextMargin() const;
    void ShowCount();

    void KeepCurrentOnADataRow(int preferredRow);
    // After the rows were replaced: the table's landing, or else the first row.
    void Land();
    // Scrolls by rows, so that the rows in view stay there while rows above come or go.
    void ScrollRows(int rows);
    void FollowModel();

    ClientTableModel* model_ = nullptr;
    QMetaObject::Connection modelConnections_[7];
    int topRow_ = -1; // the row at the view's top before rows went
    // The view when the current place was last taken (CurrentPlace): the current row's height in
    // it, and the horizontal and vertical scroll offsets.
    mutable std::array<int, 3> placedView_{};
    QColor focusColor_;
    QAbstractButton* corner_ = nullptr;              // the title of column 0
    QPointer<QItemSelectionModel> numbersSelection_; // stays empty (FollowModel)
    int searchColumn_ = NameColumn;
    int sortColumn_ = NameColumn;
    QString typed_;         // what the search so far looks for
    QElapsedTimer lastKey_; // since the last key of the search
    friend class ClientGridDelegate;
};

} // namespace vx
