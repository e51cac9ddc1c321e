// Keeps each control's distance to the window's edges as the window is resized: a control kept to
// the left and the right edge grows with the window's width, one kept to the right edge alone
// moves with it, and likewise for the top and the bottom.
#pragma once

#include <QRect>
#include <QSize>
#include <vector>

class QWidget;

namespace vx {

class Anchors {
public:
    enum Edge { Left = 1, Top = 2, Right = 4, Bottom = 8 };
    enum : int { AllEdges = Left | Top | Right | Bottom };

    explicit Anchors(const QWidget& window);

    // Keeps control's distances to edges (an or of Edge) as they are now: its designed place in
    // the window's designed size.
    void Keep(QWidget* control, int edges);
    // Puts every kept control in its place for the window's size now.
    void Place() const;
    // Where control, which was kept, belongs in the window's size now.
    QRect Placed(const QWidget* control) const;

private:
    struct Anchored {
        QWidget* control;
        QRect designed;
        QSize windowSize; // the window's, when the control was kept
        int edges;
    };

    QRect Placed(const Anchored& anchor) const;

    const QWidget& window_;
    std::vector<Anchored> anchored_;
};

} // namespace vx
