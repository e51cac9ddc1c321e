// The filter line over the grid: Ctrl+F opens it, the grid then shows only the clients whose texts
// hold what is typed there, the count beside it says how many are shown, and Escape in it or in the
// grid clears and closes it. The line and the count are controls of the window's designed form.
#pragma once

#include "gui/Anchors.h"

#include <QObject>

class QAbstractItemModel;
class QLabel;
class QLineEdit;

namespace vx {

class ClientGrid;
class ClientTable;

class FilterLine : public QObject {
    Q_OBJECT
public:
    // The grid's place is where windowAnchors puts it; the line and the count keep their
    // designed distances to the window's top and right edges.
    FilterLine(QWidget& window, QLineEdit& edit, QLabel& count, ClientGrid& grid,
               const QAbstractItemModel& rows, ClientTable& table, const Anchors& windowAnchors);

    void Open();
    void Close();
    // Puts the filter line's text into the grid's rows, keeping the current client if shown.
    void Sync();
    // Follows the window's size: called after the window's anchors placed the grid.
    void Place();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QLineEdit& edit_;
    QLabel& count_;
    ClientGrid& grid_;
    ClientTable& table_;
    const Anchors& windowAnchors_;
    Anchors anchors_; // the line and the count, placed while the line is open
    bool open_ = false;
};

} // namespace vx
