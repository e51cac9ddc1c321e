/*
 * Works out each place afresh from the geometry and window size that Keep recorded, never from the
 * control's last position, so repeated resizes do not add up to drift.
 */
#include "gui/Anchors.h"

#include <QWidget>
#include <algorithm>

namespace vx {

// Only a reference is kept, so the window must outlive this object.
Anchors::Anchors(const QWidget& window) : window_(window) {}

void Anchors::Keep(QWidget* control, int edges) {
    anchored_.push_back({control, control->geometry(), window_.size(), edges});
}

void Anchors::Place() const {
    for (const Anchored& anchor : anchored_)
        anchor.control->setGeometry(Placed(anchor));
}

QRect Anchors::Placed(const QWidget* control) const {
    const auto kept =
        std::find_if(anchored_.begin(), anchored_.end(),
                     [control](const Anchored& anchor) { return anchor.control == control; });
    return kept == anchored_.end() ? control->geometry() : Placed(*kept);
}

QRect Anchors::Placed(const Anchored& anchor) const {
    // Negative when the window is smaller than at Keep. Recorded at width 800 and now 1000, dx is
    // 200: a control at x 700, 80 wide, moves to x 900 with Right alone, or stays and becomes 280
    // wide with Left and Right.
    const int dx = window_.width() - anchor.windowSize.width();
    const int dy = window_.height() - anchor.windowSize.height();
    QRect place = anchor.designed;
    // Kept to both edges of a direction it grows; kept to the far one alone it moves.
    if ((anchor.edges & Left) && (anchor.edges & Right))
        place.adjust(0, 0, dx, 0);
    else if (anchor.edges & Right)
        place.translate(dx, 0);
    if ((anchor.edges & Top) && (anchor.edges & Bottom))
        place.adjust(0, 0, 0, dy);
    else if (anchor.edges & Bottom)
        place.translate(0, dy);
    return place;
}

} // namespace vx
