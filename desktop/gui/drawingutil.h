// The "swoosh" of the folder comparison window: the band that joins a range
// of rows of one tree pane (A top left, D bottom left) to the matching rows
// of the next (B top right, C bottom right). Edges that are steep stay
// straight. Stateless; call with a painter of the GUI thread.

#ifndef QX_DESKTOP_GUI_DRAWINGUTIL_H
#define QX_DESKTOP_GUI_DRAWINGUTIL_H

#include <QPoint>

class QBrush;
class QPainter;
class QPainterPath;
class QPen;

namespace DrawingUtil {

void addSwooshToPath(QPainterPath& path, const QPoint& a, const QPoint& b, const QPoint& c, const QPoint& d);
// Filled and outlined with the painter's pen and brush.
void drawSwoosh(QPainter& painter, const QPoint& a, const QPoint& b, const QPoint& c, const QPoint& d);
// Filled with the brush, each edge stroked with its own pen; a pen of width 0
// draws nothing.
void drawSwoosh(QPainter& painter, const QPoint& a, const QPoint& b, const QPoint& c, const QPoint& d,
                const QBrush& brush, const QPen& top, const QPen& bottom, const QPen& left, const QPen& right);

}  // namespace DrawingUtil

#endif
