/*
 * Gives windows their shared look and carries out their requests to show, hide and close. The
 * title-bar button never closes a window through Qt: closeEvent refuses the event and calls Close,
 * which may put the request off, or else runs FormClose and then hides the window or ends the
 * program. Keys either run a handler through Handle or click a button. ApplyDesign reads the
 * window's current size, so the layout has to be set up before it.
 */
#include "gui/Form.h"

#include <QAction>
#include <QCloseEvent>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QPalette>
#include <QScreen>
#include <algorithm>

namespace vx {
namespace {

// The exact family wins wherever it stands in the list; otherwise the first match is taken.
// "DejaVu Sans Condensed" would pass, "Noto Sans Mono Condensed" would not. An empty result leaves
// the application's default family in use.
QString NarrowFamily() {
    const QStringList families = QFontDatabase::families();
    if (families.contains(QStringLiteral("Liberation Sans Narrow")))
        return QStringLiteral("Liberation Sans Narrow");
    for (const QString& family : families) {
        const bool narrow = family.contains(QLatin1String("Narrow"), Qt::CaseInsensitive) ||
                            family.contains(QLatin1String("Condensed"), Qt::CaseInsensitive);
        const bool sans = family.contains(QLatin1String("Sans"), Qt::CaseInsensitive) &&
                          !family.contains(QLatin1String("Mono"), Qt::CaseInsensitive);
        if (narrow && sans)
            return family;
    }
    return {};
}

} // namespace

QFont DesignFont() {
    // The families are searched once, on the first call, which needs the application object to
    // exist already.
    static const QString family = NarrowFamily();
    QFont font;
    if (!family.isEmpty())
        font.setFamily(family);
    font.setPixelSize(16);
    return font;
}

void ApplyLook(QWidget& window) {
    QPalette look = window.palette();
    look.setColor(QPalette::Window, QColor(0xEC, 0xE9, 0xD8));
    window.setPalette(look);
    window.setAutoFillBackground(true);
    window.setFont(DesignFont());
}

Form::Form(QWidget* parent) : QWidget(parent) {}

void Form::ApplyDesign(int left, int top, Frame frame) {
    if (frame != Frame::Resizable) {
        Qt::WindowFlags flags = Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint;
        if (frame == Frame::FixedCloseMinimize)
            flags |=
                Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint;
        // Changing the flags hides a window that is showing, so the design belongs before the
        // first Show.
        setWindowFlags(flags);
        setFixedSize(size());
    }
    ApplyLook(*this);
    // The designed place is the client area's, as the layout file keeps it.
    setGeometry(left, top, width(), height());
}

void Form::BringOntoScreen() {
    const QRect window = geometry();
    const QList<QScreen*> screens = QGuiApplication::screens();
    if (screens.isEmpty())
        return;
    QScreen* nearest = screens.front();
    // Negative means no screen has been measured yet, so the first one is always taken.
    qint64 nearestDistance = -1;
    for (QScreen* screen : screens) {
        const QRect area = screen->availableGeometry();
        if (area.intersects(window))
            return; // a person can reach it
        const QPoint gap = area.center() - window.center();
        // Squared distances order the screens as well as true ones do, and 64 bits hold them: a
        // gap of 50000 squares to 2500000000, too much for an int.
        const qint64 distance = qint64(gap.x()) * gap.x() + qint64(gap.y()) * gap.y();
        if (nearestDistance < 0 || distance < nearestDistance) {
            nearest = screen;
            nearestDistance = distance;
        }
    }
    const QRect area = nearest->availableGeometry();
    // Shrinking comes before placing: a window wider than the area would give clamp an upper bound
    // below its lower one.
    const QSize size = window.size().boundedTo(area.size()).expandedTo(QSize(1, 1));
    // QRect's right edge is the last pixel inside, hence the + 1: in an area from 0 to 1919 a
    // window 800 wide starts at 1120 at most.
    const int left = std::clamp(window.x(), area.left(), area.right() - size.width() + 1);
    const int top = std::clamp(window.y(), area.top(), area.bottom() - size.height() + 1);
    setGeometry(left, top, size.width(), size.height());
}

void Form::Show() {
    if (!isVisible()) {
        // The window is already visible when FormShow runs, so a Show called from within it only
        // raises the window.
        setVisible(true);
        FormShow();
    }
    raise();
    activateWindow();
}

void Form::Hide() {
    setVisible(false);
}

bool Form::Close() {
    if (ClosePutOff())
        return false;
    // Settled before FormClose, so that nothing the handler does changes which way the closing
    // goes.
    const bool endsProgram = application_ && application_->MainForm() == this;
    FormClose();
    if (endsProgram)
        application_->Terminate();
    else
        Hide();
    return true;
}

void Form::BindKeys(const QList<QKeySequence>& keys, QWidget* where, Qt::ShortcutContext context,
                    std::function<void()> handler) {
    auto* action = new QAction(where);
    action->setShortcuts(keys);
    action->setShortcutContext(context);
    where->addAction(action);
    // The lambda owns the handler for as long as the connection lasts, and the connection ends
    // with this window.
    connect(action, &QAction::triggered, this,
            [this, handler = std::move(handler)] { Handle(handler); });
}

void Form::BindKeys(const QList<QKeySequence>& keys, QAbstractButton* button) {
    auto* action = new QAction(this);
    action->setShortcuts(keys);
    action->setShortcutContext(Qt::WindowShortcut);
    addAction(action);
    // The click runs the button's own handler, inside the error handler.
    connect(action, &QAction::triggered, button, &QAbstractButton::click);
}

void Form::closeEvent(QCloseEvent* event) {
    // Refused first, so Qt leaves the window open even when Close puts the request off or
    // FormClose raises an error.
    event->ignore();
    Handle([this] { Close(); });
}

} // namespace vx
