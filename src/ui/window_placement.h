// Where the main window opens, and its outer size with the frame included.
#pragma once

#include <QList>
#include <QPoint>
#include <QRect>
#include <QSize>

class QWidget;

namespace tavrik::ui {

// `wanted` moved as little as needed for a window of outer size `outer` to
// lie within `area`; a window larger than `area` gets its top-left corner.
QPoint position_within(const QRect& area, const QPoint& wanted, const QSize& outer);

// Makes `window` (a top-level widget, not yet created) open with its frame at
// `position`, moved onto its screen's available area as position_within()
// says, with the outer size `outer`, frame included, and keep its outer size
// (`outer`, or the one the user gave it since): whenever the window manager
// reports a frame of a new size (the first, or a new theme's), the client
// area is resized to that outer size less the frame (not while maximised or
// full-screen). Until then, and where there is no frame at all (offscreen,
// no window manager), the client area is `outer`.
//
// The `anchored` children keep their right and bottom edges at the distance
// from the client area's that they have at the outer size `outer`: they grow
// and shrink with the window, and at `outer` they stand at their place.
// The `below` children follow the bottom edge of the first anchored one,
// keeping the gap they have under it at `outer`: down as it grows, up as it
// shrinks, until it has no height left, so that nothing of them ever comes
// over it.
void keep_outer_geometry(QWidget& window, const QPoint& position, const QSize& outer,
                         const QList<QWidget*>& anchored = {}, const QList<QWidget*>& below = {});

}  // namespace tavrik::ui
