#include "gui/QtInteraction.h"

#include "core/Utf8.h"

#include <QAbstractButton>
#include <QGuiApplication>
#include <QMessageBox>
#include <cstdlib>

namespace vx {
namespace {

// A box quotes no more of its text than a person reads: each line cut short after
// MostQuotedCharacters, and no more lines than this. A label takes minutes to lay out a text of
// megabytes, and the texts quote what came from outside (a host line, a server's explanation).
constexpr std::size_t MostLines = 40;

// Texts arrive with the carriage return and line feed of the database messages; a label breaks
// lines at the line feed alone.
QString BoxText(const std::string& textUtf8) {
    std::string_view rest = textUtf8;
    std::string shown;
    for (std::size_t lines = 0;; ++lines) {
        if (lines == MostLines && !rest.empty())
            return QString::fromStdString(shown + "\xe2\x80\xa6");
        const std::size_t end = rest.find('\n');
        std::string_view line = rest.substr(0, end);
        if (end != std::string_view::npos && line.ends_with('\r'))
            line.remove_suffix(1);
        shown += Abbreviated(line);
        if (end == std::string_view::npos)
            return QString::fromStdString(shown);
        shown += '\n';
        rest.remove_prefix(end + 1);
    }
}

// The ordinary arrow over a box shown while the program waits on the server: the box waits for
// the user, not the other way round.
class ArrowWhileShown {
public:
    ArrowWhileShown() : waiting_(QGuiApplication::overrideCursor() != nullptr) {
        if (waiting_)
            QGuiApplication::setOverrideCursor(Qt::ArrowCursor);
    }
    ~ArrowWhileShown() {
        if (waiting_)
            QGuiApplication::restoreOverrideCursor();
    }
    ArrowWhileShown(const ArrowWhileShown&) = delete;
    ArrowWhileShown& operator=(const ArrowWhileShown&) = delete;

private:
    bool waiting_;
};

} // namespace

void QtInteraction::MessageBox(const std::string& caption, const std::string& textUtf8) {
    const ArrowWhileShown arrow;
    QMessageBox box(QMessageBox::NoIcon, QString::fromStdString(caption), BoxText(textUtf8),
                    QMessageBox::Ok);
    box.setTextFormat(Qt::PlainText);
    box.exec();
}

ErrorChoice QtInteraction::ErrorBox(const std::string& caption, const std::string& textUtf8) {
    const ArrowWhileShown arrow;
    QMessageBox box(QMessageBox::Critical, QString::fromStdString(caption), BoxText(textUtf8),
                    QMessageBox::Ok | QMessageBox::Cancel);
    box.setTextFormat(Qt::PlainText);
    box.setEscapeButton(QMessageBox::Cancel);
    return box.exec() == QMessageBox::Ok ? ErrorChoice::Ok : ErrorChoice::Cancel;
}

bool QtInteraction::Question(const std::string& caption, const std::string& textUtf8) {
    const ArrowWhileShown arrow;
    QMessageBox box(QMessageBox::Question, QString::fromStdString(caption), BoxText(textUtf8),
                    QMessageBox::Yes | QMessageBox::No);
    box.setTextFormat(Qt::PlainText);
    box.button(QMessageBox::Yes)->setText(QStringLiteral("Да"));
    box.button(QMessageBox::No)->setText(QStringLiteral("Нет"));
    box.setDefaultButton(QMessageBox::No);
    box.setEscapeButton(QMessageBox::No);
    return box.exec() == QMessageBox::Yes;
}

void QtInteraction::EndNow(int exitCode) {
    // At once: no close handler, no destructor, no file written.
    std::_Exit(exitCode);
}

} // namespace vx
