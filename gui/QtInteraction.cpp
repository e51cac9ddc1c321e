#include "gui/QtInteraction.h"

#include <QMessageBox>
#include <cstdlib>

namespace vx {
namespace {

// Texts arrive with the carriage return and line feed of the database messages; a label breaks
// lines at the line feed alone.
QString BoxText(const std::string& textUtf8) {
    QString text = QString::fromStdString(textUtf8);
    text.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    return text;
}

} // namespace

void QtInteraction::MessageBox(const std::string& caption, const std::string& textUtf8) {
    QMessageBox box(QMessageBox::NoIcon, QString::fromStdString(caption), BoxText(textUtf8),
                    QMessageBox::Ok);
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

ErrorChoice QtInteraction::ErrorBox(const std::string& caption, const std::string& textUtf8) {
    QMessageBox box(QMessageBox::Critical, QString::fromStdString(caption), BoxText(textUtf8),
                    QMessageBox::Ok | QMessageBox::Cancel);
    box.setTextFormat(Qt::PlainText);
    box.setEscapeButton(QMessageBox::Cancel);
    return box.exec() == QMessageBox::Ok ? ErrorChoice::Ok : ErrorChoice::Cancel;
}

void QtInteraction::EndNow(int exitCode) {
    // At once: no close handler, no destructor, no file written.
    std::_Exit(exitCode);
}

} // namespace vx
