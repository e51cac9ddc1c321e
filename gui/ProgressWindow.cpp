/*
 * Shows what a long table operation is doing, and lets the user cancel it. The table's started and
 * stopped signals reach Begin and End, and a timer runs Tick in between. Tick chooses among
 * nothing, the wait cursor and the window; the cancelled and closing flags only change the text.
 */
#include "gui/ProgressWindow.h"

#include "ui_ProgressWindow.h"

#include "gui/Form.h"
#include "table/ClientTable.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLocale>

namespace vx {
namespace {

constexpr int TickMs = 100;

// Only a read uses rows, grouped the Russian way: 1234567 shows as 1 234 567.
QString Doing(Operation op, std::int64_t rows) {
    switch (op) {
    case Operation::Read:
        return QStringLiteral("Чтение клиентов… Получено: %1")
            .arg(QLocale(QLocale::Russian).toString(static_cast<qlonglong>(rows)));
    case Operation::Insert:
        return QStringLiteral("Добавление клиента…");
    case Operation::Update:
        return QStringLiteral("Сохранение клиента…");
    case Operation::Delete:
        return QStringLiteral("Удаление клиента…");
    case Operation::Restore:
        return QStringLiteral("Возврат удалённого клиента…");
    case Operation::DeleteSeveral:
        return QStringLiteral("Удаление клиентов…");
    case Operation::RestoreSeveral:
        return QStringLiteral("Возврат удалённых клиентов…");
    case Operation::Create:
        return QStringLiteral("Создание базы данных и таблицы…");
    case Operation::Drop:
        return QStringLiteral("Удаление базы данных и таблицы…");
    case Operation::None:
        break;
    }
    return {};
}

} // namespace

ProgressWindow::ProgressWindow(ClientTable& table)
    : ui(std::make_unique<Ui::ProgressWindow>()), table_(table) {
    ui->setupUi(this);
    // A title bar without a close button, so btCancel and Escape are the ways to cancel.
    setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
    setFixedSize(size());
    ApplyLook(*this);
    connect(ui->btCancel, &QPushButton::clicked, this, [this] { btCancelClick(); });
    ticks_.setInterval(TickMs);
    connect(&ticks_, &QTimer::timeout, this, [this] { Tick(); });
    connect(&table_, &ClientTable::started, this, [this] { Begin(); });
    connect(&table_, &ClientTable::stopped, this, [this] { End(); }); // before its boxes
}

ProgressWindow::~ProgressWindow() {
    // The override cursor belongs to the whole application and would outlast this window.
    SetWaitCursor(false);
}

void ProgressWindow::Begin() {
    cancelled_ = false;
    closing_ = false;
    ui->btCancel->setEnabled(true);
    running_.start();
    ticks_.start();
    // Sets the wait cursor now rather than one interval later.
    Tick();
}

void ProgressWindow::End() {
    if (table_.Waiting())
        return; // the next one has begun already
    ticks_.stop();
    SetWaitCursor(false);
    hide();
}

// Time counts from Begin even while the other window is hidden. With 100 ms ticks and a 500 ms
// delay, a tick at 400 ms sets the cursor and one at 500 ms shows the window; if the other window
// appears after 2 s, the next tick shows this one.
void ProgressWindow::Tick() {
    const bool shown = over_ && over_->isVisible();
    if (!table_.Waiting() || !shown) {
        SetWaitCursor(false);
        hide();
        if (!table_.Waiting())
            ticks_.stop();
        return;
    }
    const bool late = running_.elapsed() >= DelayMs;
    SetWaitCursor(!late);
    if (!late)
        return;
    ui->lbState->setText(
        cancelled_ ? QStringLiteral("Отмена… Ожидание ответа сервера.")
        : closing_
            ? QStringLiteral("Программа закроется сама, как только сервер сохранит изменение.")
            : Doing(table_.Running(), table_.RowsReceived()));
    // Placed and activated only on first showing, so later ticks neither move it back nor take the
    // focus again.
    if (!isVisible()) {
        const QRect area = over_->frameGeometry();
        move(area.center() - rect().center());
        show();
        raise();
        activateWindow();
    }
}

void ProgressWindow::ShowClosing() {
    closing_ = true;
    if (table_.Waiting())
        Tick();
}

void ProgressWindow::btCancelClick() {
    if (!table_.Waiting())
        return;
    cancelled_ = true;
    ui->btCancel->setEnabled(false);
    table_.Cancel(); // a read ends at once; a write once the server says what became of it
    // Shows the cancelling text, or hides the window if Cancel has already ended the operation.
    Tick();
}

void ProgressWindow::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        btCancelClick();
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

void ProgressWindow::closeEvent(QCloseEvent* event) {
    event->ignore(); // it goes when the operation ends; "Отмена" ends it sooner
}

// Qt stacks override cursors, so each set needs exactly one restore. Without the check, repeated
// ticks would pile cursors up or pop one set elsewhere.
void ProgressWindow::SetWaitCursor(bool on) {
    if (on == waitCursor_)
        return;
    waitCursor_ = on;
    if (on)
        QGuiApplication::setOverrideCursor(Qt::WaitCursor);
    else
        QGuiApplication::restoreOverrideCursor();
}

} // namespace vx
