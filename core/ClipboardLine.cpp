#include "core/ClipboardLine.h"

namespace vx {
namespace {

// A text as a spreadsheet takes it from one cell of a tab-separated line.
QString Field(const QString& text) {
    if (!text.contains(QLatin1Char('\t')) && !text.contains(QLatin1Char('\n')) &&
        !text.contains(QLatin1Char('\r')) && !text.contains(QLatin1Char('"')))
        return text;
    QString quoted = text;
    quoted.replace(QLatin1String("\""), QLatin1String("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

} // namespace

QString ClipboardLine(const QStringList& texts) {
    QStringList fields;
    fields.reserve(texts.size());
    for (const QString& text : texts)
        fields << Field(text);
    return fields.join(QLatin1Char('\t'));
}

} // namespace vx
