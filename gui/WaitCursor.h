// The wait cursor over the program's windows while the server is asked and answers: a read of a
// million clients holds the window for seconds. Restored on every way out, errors included.
#pragma once

#include <QGuiApplication>

namespace vx {

class WaitCursor {
public:
    WaitCursor() { QGuiApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QGuiApplication::restoreOverrideCursor(); }
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;
};

} // namespace vx
