/*
 * Draws a band between a top edge from a to b and a bottom edge from c back to d, with sloping
 * edges bent into S-curves. The path is filled first and the four edges are then stroked over it,
 * each with its own pen.
 */
#include "desktop/gui/drawingutil.h"

#include <QPainter>
#include <QPainterPath>
#include <cstdlib>

namespace DrawingUtil {

namespace {

// An edge rising more than this many pixels per pixel across is drawn
// straight.
const int kSteepness = 21;

// Over 10 pixels across, a rise of 209 is curved and one of 210 is straight. A vertical edge gives
// 0 on the right and is always straight.
bool Curved(const QPoint& from, const QPoint& to) {
  return std::abs(from.y() - to.y()) < kSteepness * std::abs(from.x() - to.x());
}

int Third(const QPoint& a, const QPoint& b) { return (b.x() - a.x()) / 3; }

}  // namespace

// The control points lie level with the ends, a third of the width inwards, so each curve leaves
// and arrives horizontally.
void addSwooshToPath(QPainterPath& path, const QPoint& a, const QPoint& b, const QPoint& c, const QPoint& d) {
  const int third = Third(a, b);
  path.moveTo(a);
  if (Curved(a, b))
    path.cubicTo(QPointF(a.x() + third, a.y()), QPointF(b.x() - third, b.y()), b);
  else
    path.lineTo(b);
  path.lineTo(c);
  if (Curved(c, d))
    path.cubicTo(QPointF(c.x() - third, c.y()), QPointF(d.x() + third, d.y()), d);
  else
    path.lineTo(d);
  path.lineTo(a);
}

void drawSwoosh(QPainter& painter, const QPoint& a, const QPoint& b, const QPoint& c, const QPoint& d) {
  QPainterPath path;
  addSwooshToPath(path, a, b, c, d);
  path.closeSubpath();
  painter.drawPath(path);
}

void drawSwoosh(QPainter& painter, const QPoint& a, const QPoint& b, const QPoint& c, const QPoint& d,
                const QBrush& brush, const QPen& top, const QPen& bottom, const QPen& left, const QPen& right) {
  const bool antialiased = painter.testRenderHint(QPainter::Antialiasing);
  const int third = Third(a, b);
  QPoint c2 = c;
  QPoint d2 = d;
  // A flat top over a sloping bottom: the antialiased bottom would eat the
  // last row of the band.
  if (a.y() == b.y() && c.y() != d.y() && antialiased) {
    c2.ry() += 1;
    d2.ry() += 1;
  }

  painter.setPen(Qt::NoPen);
  painter.setBrush(brush);
  drawSwoosh(painter, a, b, c2, d2);
  painter.setBrush(Qt::NoBrush);

  // Straight lines are drawn without antialiasing to stay crisp, so curve must set the caller's
  // hint again.
  auto straight = [&](const QPen& pen, const QPoint& from, const QPoint& to) {
    painter.setRenderHint(QPainter::Antialiasing, false);
    painter.setPen(pen);
    painter.drawLine(from, to);
  };
  auto curve = [&](const QPen& pen, const QPoint& from, const QPointF& c1, const QPointF& c2p, const QPoint& to) {
    painter.setRenderHint(QPainter::Antialiasing, antialiased);
    painter.setPen(pen);
    QPainterPath path(from);
    path.cubicTo(c1, c2p, to);
    painter.drawPath(path);
  };

  // Width 0, in Qt a one-pixel cosmetic pen, here means no edge.
  if (left.width() != 0 && a.y() != d2.y()) straight(left, a, d2);
  if (right.width() != 0 && b.y() != c2.y()) straight(right, b, c2);
  if (top.width() != 0) {
    if (a.y() == b.y())
      straight(top, a, b);
    else
      curve(top, a, QPointF(a.x() + third, a.y()), QPointF(b.x() - third, b.y()), b);
  }
  if (bottom.width() != 0) {
    if (c2.y() == d2.y())
      straight(bottom, d2, c2);
    else
      curve(bottom, c2, QPointF(c2.x() - third, c2.y()), QPointF(d2.x() + third, d2.y()), d2);
  }
  // Only the hint is restored; pen and brush stay changed.
  painter.setRenderHint(QPainter::Antialiasing, antialiased);
}

}  // namespace DrawingUtil
