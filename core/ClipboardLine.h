// A client as one line of the clipboard, as spreadsheets take it: the texts separated by tabs, a
// text holding a tab, a line break or a quote put in quotes with its quotes doubled.
#pragma once

#include <QString>
#include <QStringList>

namespace vx {

QString ClipboardLine(const QStringList& texts);

} // namespace vx
