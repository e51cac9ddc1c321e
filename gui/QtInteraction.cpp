#include "gui/QtInteraction.h"

#include "core/MessageBox.h"
#include "core/WorkFolderLock.h"

#include <QAbstractButton>
#include <QGuiApplication>
#include <QMessageBox>
#include <cstdlib>

namespace vx {
namespace {

QString BoxText(const std::string& textUtf8) {
    return QString::fromStdString(vx::BoxText(textUtf8));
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
    // At once: no close handler, no destructor, no file written; only the folder is let go, as
    // every end the program takes lets it go.
    WorkFolderLock::LetGoBeforeEndingNow();
    std::_Exit(exitCode);
}

} // namespace vx
