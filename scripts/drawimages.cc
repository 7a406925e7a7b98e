// Draws the images of the desktop program's object icons and file tool tips
// into OUTDIR/images/*.png and lists them in OUTDIR/images.qrc, each under
// the resource path the icon manager and the row items name (":/NAME.png");
// the pictures only applet pages show go to OUTDIR/appletimages.qrc, which
// the image resource file packs and no program compiles in. The build runs
// it; the artwork is our own, simple shapes only.
//
// Usage: qx_drawimages OUTDIR
//
// Sizes follow how the icon manager composes: bases and badges are 16 x 16
// and every badge is painted at its base's origin, so a badge is transparent
// but for its mark, placed where it is to appear (the user's open action
// bottom left, other users' top right, the sync state bottom right, locks
// and links on the left). The view mapping's images are 25 x 18, the
// canvas of a mapping line, whose folder lines put a 16 x 16 folder at x 7.
// Tool tip images are one mark, large, on 16 x 16.

#include <QColor>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QLineF>
#include <QLinearGradient>
#include <QRadialGradient>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>
#include <QTextStream>
#include <cstdio>
#include <functional>
#include <utility>
#include <vector>

namespace {

using Draw = std::function<void(QPainter&)>;

// One image to make. WriteList creates a transparent canvas of width by height pixels, runs draw
// on it and saves it as images/NAME.png. The name is therefore the file's stem as well as, by
// default, the resource path, and it must be unique over both lists, because they write into the
// same folder and a later picture would overwrite an earlier one.
struct Picture {
  QByteArray name;
  int width;
  int height;
  // Runs once, with a painter opened for this picture alone, so whatever pen, brush, opacity or
  // transform it leaves behind cannot reach the next picture. Inside one picture that state does
  // carry over from one helper to the next.
  Draw draw;
  // The resource path's name when it is not name + ".png".
  QByteArray alias = QByteArray();
};

// The marks' colours.
const QColor kAdd(36, 150, 60);
const QColor kEdit(32, 96, 200);
const QColor kDelete(200, 40, 40);
const QColor kBranch(130, 60, 170);
const QColor kIntegrate(220, 120, 20);
// The muted grey: OtherOf paints other users' marks in it, and it also serves for faint outlines,
// dotted placeholders and text lines.
const QColor kOther(120, 120, 120);
const QColor kLock(200, 150, 20);
const QColor kInk(50, 50, 60);
const QColor kStream(30, 140, 200);

// Round caps make a drawPoint come out as a round dot as wide as the pen, which the pencil tip and
// the dots of the signs rely on. The width is in the painter's units and grows with its scale: a 1
// wide outline drawn after scale(6, 6) is 6 pixels thick.
QPen Pen(const QColor& c, qreal w) { return QPen(c, w, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin); }

// A mark inside its box; hollow marks are other users' (outline only).
void Plus(QPainter& p, QRectF r, QColor c) {
  // The stroke follows the box's width, so one function serves badges and tool tips. In a 7 wide
  // box it is about 2.2, and the round caps reach about 1.1 past the ends, which is why the ends
  // are set 1 inside the box.
  p.setPen(Pen(c, r.width() / 3.2));
  p.drawLine(QPointF(r.center().x(), r.top() + 1), QPointF(r.center().x(), r.bottom() - 1));
  p.drawLine(QPointF(r.left() + 1, r.center().y()), QPointF(r.right() - 1, r.center().y()));
}

void Cross(QPainter& p, QRectF r, QColor c) {
  p.setPen(Pen(c, r.width() / 3.5));
  // A QRectF's right and bottom are exactly left + width and top + height, without the one-pixel
  // difference of QRect, so moving both corners by 1 keeps the two diagonals symmetric.
  p.drawLine(r.topLeft() + QPointF(1, 1), r.bottomRight() - QPointF(1, 1));
  p.drawLine(r.topRight() + QPointF(-1, 1), r.bottomLeft() + QPointF(1, -1));
}

void Check(QPainter& p, QRectF r, QColor c) {
  p.setPen(Pen(c, r.width() / 4));
  // The points are fractions of the box: start at the left, the low corner, then the long arm's
  // end. For the box (6, 7, 8, 8) they are (6.8, 11.4), (9.2, 14.2) and (13.6, 7.8).
  const QPointF pts[] = {{r.left() + r.width() * 0.1, r.top() + r.height() * 0.55},
                         {r.left() + r.width() * 0.4, r.bottom() - r.height() * 0.1},
                         {r.right() - r.width() * 0.05, r.top() + r.height() * 0.1}};
  p.drawPolyline(pts, 3);
}

// A pencil: a thick slanted stroke with a dark tip.
void Pencil(QPainter& p, QRectF r, QColor c) {
  // Only the shaft takes c. It stops 2.5 short of the lower left corner to leave room for the tip:
  // in the box (0.5, 8.5, 7, 7) it runs from (6, 10) to (3, 13), and the tip follows at (1.7,
  // 14.3) in kInk whatever c is.
  p.setPen(Pen(c, r.width() / 3));
  p.drawLine(r.topRight() + QPointF(-1.5, 1.5), r.bottomLeft() + QPointF(2.5, -2.5));
  p.setPen(Pen(kInk, r.width() / 5));
  p.drawPoint(r.bottomLeft() + QPointF(1.2, -1.2));
}

// A fork: one stem splitting in two.
void Fork(QPainter& p, QRectF r, QColor c) {
  p.setPen(Pen(c, r.width() / 5));
  // The ends lie at fixed distances from the box's edges: the base 0.5 above the bottom, the arms
  // 1 inside the top corners. The branches_icon picture places its dots on these very points, so
  // the two have to change together.
  const QPointF base(r.center().x(), r.bottom() - 0.5);
  const QPointF split(r.center().x(), r.center().y() + 0.5);
  p.drawLine(base, split);
  p.drawLine(split, QPointF(r.left() + 1, r.top() + 1));
  p.drawLine(split, QPointF(r.right() - 1, r.top() + 1));
}

// Two strands joining into one, pointing down.
void Merge(QPainter& p, QRectF r, QColor c) {
  p.setPen(Pen(c, r.width() / 5));
  const QPointF join(r.center().x(), r.center().y());
  p.drawLine(QPointF(r.left() + 1, r.top() + 0.5), join);
  p.drawLine(QPointF(r.right() - 1, r.top() + 0.5), join);
  p.drawLine(join, QPointF(join.x(), r.bottom() - 1));
  // The arrowhead needs a filled brush, which is cleared again below. The helpers that fill keep
  // this habit, because a brush left set would fill the next rectangle, ellipse or path drawn with
  // the same painter.
  p.setBrush(c);
  p.drawPolygon(QPolygonF({QPointF(join.x() - r.width() / 4, r.bottom() - r.height() / 4),
                           QPointF(join.x() + r.width() / 4, r.bottom() - r.height() / 4),
                           QPointF(join.x(), r.bottom())}));
  p.setBrush(Qt::NoBrush);
}

// An arrow pointing right, filling its box.
void ArrowRight(QPainter& p, QRectF r, QColor c) {
  // The stroke follows the height here, not the width, since callers pass flat strips as well as
  // nearly square boxes. In (7, 5, 6, 5) it is 1 wide, with the tip at (12, 7.5) and the barbs
  // starting at (10.6, 6) and (10.6, 9).
  p.setPen(Pen(c, r.height() / 5));
  p.drawLine(QPointF(r.left() + 0.5, r.center().y()), QPointF(r.right() - 1, r.center().y()));
  p.drawLine(QPointF(r.right() - r.width() / 2.5, r.top() + 1), QPointF(r.right() - 1, r.center().y()));
  p.drawLine(QPointF(r.right() - r.width() / 2.5, r.bottom() - 1), QPointF(r.right() - 1, r.center().y()));
}

void Lock(QPainter& p, QRectF r, QColor c) {
  // The body takes the lower 55 percent of the box and the shackle stands above it.
  const QRectF body(r.left(), r.top() + r.height() * 0.45, r.width(), r.height() * 0.55);
  p.setPen(Pen(kInk, 1));
  p.setBrush(c);
  p.drawRect(body);
  p.setBrush(Qt::NoBrush);
  p.setPen(Pen(kInk, r.width() / 6));
  // drawArc counts in sixteenths of a degree, counterclockwise from three o'clock, so 0 and 180 *
  // 16 give the upper half of the ellipse. That half ends at 0.4 of the box's height, a little
  // above the body's top at 0.45, and the pen's round caps bridge the gap.
  p.drawArc(QRectF(r.left() + r.width() * 0.2, r.top(), r.width() * 0.6, r.height() * 0.8), 0, 180 * 16);
}

void Dot(QPainter& p, QRectF r, QColor c) {
  p.setPen(Pen(kInk, 0.8));
  p.setBrush(c);
  // Drawing half a unit inside the box keeps the 0.8 wide outline, which reaches 0.4 outwards,
  // within it. The kInk pen stays set afterwards, so a caller that goes on drawing outlines has to
  // set its own again.
  p.drawEllipse(r.adjusted(0.5, 0.5, -0.5, -0.5));
  p.setBrush(Qt::NoBrush);
}

// A warning diamond: the file needs resolving.
void Diamond(QPainter& p, QRectF r, QColor c) {
  p.setPen(Pen(kInk, 0.8));
  p.setBrush(c);
  p.drawPolygon(QPolygonF({QPointF(r.center().x(), r.top()), QPointF(r.right(), r.center().y()),
                           QPointF(r.center().x(), r.bottom()), QPointF(r.left(), r.center().y())}));
  p.setBrush(Qt::NoBrush);
  p.setPen(Pen(Qt::white, r.width() / 6));
  // The stroke runs from 30 percent of the height to just under the middle; in the box (8, 8, 8,
  // 8) that is from (12, 10.4) to (12, 12.5).
  p.drawLine(QPointF(r.center().x(), r.top() + r.height() * 0.3), QPointF(r.center().x(), r.center().y() + 0.5));
}

// A curved arrow: a link to somewhere else.
void Link(QPainter& p, QRectF r, QColor c) {
  // The curve starts at the bottom left, and its control point in the top left corner makes it
  // climb first and then bend right. drawPath also fills with the current brush, so this must run
  // with no brush set or the curve becomes a solid patch.
  QPainterPath path(QPointF(r.left() + 0.5, r.bottom() - 0.5));
  path.quadTo(QPointF(r.left() + 0.5, r.top() + 1.5), QPointF(r.right() - 1.5, r.top() + 1.5));
  p.setPen(Pen(c, r.height() / 5));
  p.drawPath(path);
  p.setBrush(c);
  p.drawPolygon(QPolygonF({QPointF(r.right(), r.top() + 1.5), QPointF(r.right() - r.width() / 2.5, r.top()),
                           QPointF(r.right() - r.width() / 2.5, r.top() + r.height() / 2.2)}));
  p.setBrush(Qt::NoBrush);
}

// Draws count S-shaped lines, each in its own equal band of the box, with a thickness and swing
// that shrink as count grows. count must be above 0, since it divides. For the box (1, 2, 14, 12)
// and 3 waves the lines lie at y 4, 8 and 12, each 1.6 thick.
void Waves(QPainter& p, QRectF r, QColor c, int count) {
  p.setPen(Pen(c, r.height() / (count * 2.5)));
  for (int i = 0; i < count; ++i) {
    const qreal y = r.top() + r.height() * (i + 0.5) / count;
    const qreal a = r.height() / (count * 3.0);
    QPainterPath path(QPointF(r.left(), y));
    // The first control point lies above the line and the second below it, so one cubic curve
    // rises and then dips. Both ends stay at y.
    path.cubicTo(QPointF(r.left() + r.width() / 3, y - a), QPointF(r.left() + 2 * r.width() / 3, y + a),
                 QPointF(r.right(), y));
    p.drawPath(path);
  }
}

// A mark seen as another user's: the same shape in grey under a white halo.
void OtherOf(QPainter& p, QRectF r, void (*mark)(QPainter&, QRectF, QColor)) {
  // The white pass must come first, or it would cover the grey one. Its box is half a unit larger
  // on each side, and since the marks derive their stroke from the box, the white shape also comes
  // out thicker and shows as a rim around the grey.
  mark(p, r.adjusted(-0.5, -0.5, 0.5, 0.5), Qt::white);
  mark(p, r, kOther);
}

// A page with a folded corner.
void Page(QPainter& p, QRectF r, QColor fill, QColor line = kInk) {
  // The fold takes 35 percent of the width: on the usual 9 wide page at (3.5, 1.5) it is 3.15, so
  // the corner is cut from (9.35, 1.5) to (12.5, 4.65). The flap is then drawn as an open line,
  // which takes no fill.
  const qreal fold = r.width() * 0.35;
  p.setPen(Pen(line, 1));
  p.setBrush(fill);
  p.drawPolygon(QPolygonF({r.topLeft(), QPointF(r.right() - fold, r.top()), QPointF(r.right(), r.top() + fold),
                           r.bottomRight(), r.bottomLeft()}));
  p.drawPolyline(QPolygonF({QPointF(r.right() - fold, r.top()), QPointF(r.right() - fold, r.top() + fold),
                            QPointF(r.right(), r.top() + fold)}));
  p.setBrush(Qt::NoBrush);
}

// Splits the box into count equal bands and draws a line through the middle of each: height 8 from
// y 5 with 4 lines gives y 6, 8, 10 and 12. The 0.5 also makes the sum floating point, so the
// division by count is not an integer one.
void TextLines(QPainter& p, QRectF r, QColor c, int count) {
  p.setPen(Pen(c, 1));
  for (int i = 0; i < count; ++i) {
    const qreal y = r.top() + (i + 0.5) * r.height() / count;
    p.drawLine(QPointF(r.left(), y), QPointF(r.right(), y));
  }
}

// Drawn at fixed coordinates on a 16 x 16 canvas, so a caller wanting another size or place has to
// transform the painter. With a style other than a solid line nothing is filled and only the
// outline appears, which lets the badge made from it show the base beneath.
void Folder(QPainter& p, QColor fill, Qt::PenStyle style = Qt::SolidLine) {
  QPen pen = Pen(fill.darker(170), 1);
  pen.setStyle(style);
  p.setPen(pen);
  p.setBrush(style == Qt::SolidLine ? QBrush(fill.darker(115)) : QBrush(Qt::NoBrush));
  p.drawPolygon(QPolygonF({QPointF(1.5, 3.5), QPointF(6, 3.5), QPointF(7.5, 5), QPointF(14.5, 5),
                           QPointF(14.5, 13.5), QPointF(1.5, 13.5)}));
  // The back with its tab was filled with a darker shade; the front panel goes over it in the
  // plain fill. For an outline folder the brush stays empty.
  if (style == Qt::SolidLine) p.setBrush(fill);
  p.drawRect(QRectF(1.5, 6.5, 13, 7));
  p.setBrush(Qt::NoBrush);
}

// A cylinder: a store of files.
void Cylinder(QPainter& p, QColor fill) {
  // Fixed 16 x 16 coordinates again; the larger logos reuse this shape by scaling the painter
  // first. The order of the steps matters, because later parts hide outlines of earlier ones.
  p.setPen(Pen(fill.darker(170), 1));
  p.setBrush(fill);
  p.drawRect(QRectF(2.5, 4, 11, 8.5));
  p.drawEllipse(QRectF(2.5, 10, 11, 4.5));
  // This rectangle without an outline wipes out the upper arc of the bottom ellipse, which would
  // otherwise show as a line across the front. It is half a unit narrower on each side so that the
  // side outlines survive.
  p.setPen(Qt::NoPen);
  p.drawRect(QRectF(3, 4, 10, 8.5));
  p.setPen(Pen(fill.darker(170), 1));
  // The lid comes last and lighter, covering the top edge of the side rectangle at y 4.
  p.setBrush(fill.lighter(130));
  p.drawEllipse(QRectF(2.5, 1.5, 11, 4.5));
  p.setBrush(Qt::NoBrush);
}

// at is the top centre of the head. At scale 1 the head is 5 wide and the whole figure 10 wide and
// 12 tall; users_icon, at (8, 1.5) and scale 1.1, therefore reaches from x 2.5 to 13.5 and from y
// 1.5 to 14.7. The outline stays 1 wide whatever the scale. A style other than solid leaves the
// figure unfilled.
void Person(QPainter& p, QPointF at, qreal scale, QColor c, Qt::PenStyle style = Qt::SolidLine) {
  QPen pen = Pen(c.darker(160), 1);
  pen.setStyle(style);
  p.setPen(pen);
  p.setBrush(style == Qt::SolidLine ? QBrush(c) : QBrush(Qt::NoBrush));
  p.drawEllipse(QRectF(at.x() - 2.5 * scale, at.y(), 5 * scale, 5 * scale));
  // The shoulders are one cubic curve. Such a curve climbs three quarters of the way to its
  // control points, so its top lies 12 - 0.75 * 7 = 6.75 units below at, clear of the head, which
  // ends at 5.
  QPainterPath body(QPointF(at.x() - 5 * scale, at.y() + 12 * scale));
  body.cubicTo(QPointF(at.x() - 5 * scale, at.y() + 5 * scale), QPointF(at.x() + 5 * scale, at.y() + 5 * scale),
               QPointF(at.x() + 5 * scale, at.y() + 12 * scale));
  // Closing the path adds the straight lower edge; without it the fill would be the same but the
  // outline would stay open at the bottom.
  body.closeSubpath();
  p.drawPath(body);
  p.setBrush(Qt::NoBrush);
}

// A sheet on a board: a list of changes.
void Changelist(QPainter& p, QColor board, QColor sheet) {
  // Works at fixed 16 x 16 coordinates, from back to front: board, sheet, clip, text. The clip is
  // drawn after the sheet and overlaps the board's upper edge. Callers add their own mark, such as
  // a check or a diamond, after this returns.
  p.setPen(Pen(board.darker(160), 1));
  p.setBrush(board);
  p.drawRoundedRect(QRectF(2.5, 2.5, 11, 12.5), 1.5, 1.5);
  p.setBrush(sheet);
  p.drawRect(QRectF(4.5, 4.5, 7, 9));
  p.setBrush(kInk);
  p.drawRect(QRectF(6, 1.5, 4, 2.5));
  p.setBrush(Qt::NoBrush);
  TextLines(p, QRectF(5.5, 6, 5, 6), kInk.lighter(200), 3);
}

// The rim lies at 35 percent of the box's height, with a notch down to 60 percent, so the top
// third stays empty for whatever stands in the tray. For the box (1.5, 7.5, 13, 7) the rim is at y
// 9.95 and the notch's floor at 11.7. Draw the contents first, then the tray over them.
void Tray(QPainter& p, QRectF r, QColor c) {
  p.setPen(Pen(c.darker(160), 1));
  p.setBrush(c);
  p.drawPolygon(QPolygonF({QPointF(r.left(), r.top() + r.height() * 0.35), QPointF(r.left() + r.width() * 0.3,
                           r.top() + r.height() * 0.35), QPointF(r.left() + r.width() * 0.4, r.top() + r.height() * 0.6),
                           QPointF(r.right() - r.width() * 0.4, r.top() + r.height() * 0.6),
                           QPointF(r.right() - r.width() * 0.3, r.top() + r.height() * 0.35),
                           QPointF(r.right(), r.top() + r.height() * 0.35), r.bottomRight(), r.bottomLeft()}));
  p.setBrush(Qt::NoBrush);
}

// Three strokes through the centre make a six-armed asterisk. The slanted ones rise only half as
// far as the upright: in a 7 x 7 box the upright ends 3 above and below the centre, the others 3
// to the side and 1.5 up or down.
void Star(QPainter& p, QRectF r, QColor c) {
  p.setPen(Pen(c, r.width() / 5));
  const QPointF m = r.center();
  const qreal h = r.height() / 2 - 0.5, w = r.width() / 2 - 0.5;
  p.drawLine(QPointF(m.x(), m.y() - h), QPointF(m.x(), m.y() + h));
  p.drawLine(QPointF(m.x() - w, m.y() - h / 2), QPointF(m.x() + w, m.y() + h / 2));
  p.drawLine(QPointF(m.x() - w, m.y() + h / 2), QPointF(m.x() + w, m.y() - h / 2));
}

// The user's open action bottom left, other users' top right.
const QRectF kOwnOpen(0.5, 8.5, 7, 7);
// The badge boxes must not overlap, because several badges can be painted on the same base. This
// one covers x 8.5 to 15.5 and y 0.5 to 7.5, clear of kOwnOpen below left, of kState, which begins
// at y 9.5, and of kLeftTop, which ends at x 7.
const QRectF kOtherOpen(8.5, 0.5, 7, 7);
// Shared by the resolve, out of sync and head badges, so these cover one another and only one of
// them can be read at a time.
const QRectF kState(9.5, 9.5, 6, 6);
const QRectF kLeftTop(0.5, 0.5, 6.5, 7);
// The 1.5 margin leaves room for the halo of OtherOf and for strokes that reach past their box.
const QRectF kTip(1.5, 1.5, 13, 13);
const QRectF kRevisionBadge(8, 8, 8, 8);
// The file of a mapping line, where a folder line's folder stands.
const QRectF kMappingPage(9.5, 1.5, 11, 14);

// The open action marks shared by file badges and tool tips.
void AddMark(QPainter& p, QRectF r, QColor c) { Plus(p, r, c); }
void EditMark(QPainter& p, QRectF r, QColor c) { Pencil(p, r, c); }
void DeleteMark(QPainter& p, QRectF r, QColor c) { Cross(p, r, c); }
void BranchMark(QPainter& p, QRectF r, QColor c) { Fork(p, r, c); }
void IntegrateMark(QPainter& p, QRectF r, QColor c) { Merge(p, r, c); }
// The plus takes the upper left 70 percent and the arrow a strip along the lower 40 percent, so
// the two overlap slightly. The arrow stays kInk whatever c is; only the plus changes colour, also
// when a caller paints a white halo or a grey mark.
void MoveAddMark(QPainter& p, QRectF r, QColor c) {
  Plus(p, QRectF(r.left(), r.top(), r.width() * 0.7, r.height() * 0.7), c);
  ArrowRight(p, QRectF(r.left(), r.bottom() - r.height() * 0.4, r.width(), r.height() * 0.4), kInk);
}
void MoveDeleteMark(QPainter& p, QRectF r, QColor c) {
  Cross(p, QRectF(r.left(), r.top(), r.width() * 0.7, r.height() * 0.7), c);
  ArrowRight(p, QRectF(r.left(), r.bottom() - r.height() * 0.4, r.width(), r.height() * 0.4), kInk);
}

// One kind of open action. The mark is a plain function pointer and action points to a string
// literal, so the struct can be copied into the drawing functions without keeping anything else
// alive.
struct OpenMark {
  const char* action;  // the image names' stem
  void (*mark)(QPainter&, QRectF, QColor);
  QColor colour;
};

// Each row yields four pictures in the loop in Pictures: "edit", for example, gives edit_badge,
// editO_badge, edit_tooltip and editO_tooltip. A new action needs only a row here, provided its
// mark scales with the box it is given.
const OpenMark kOpenMarks[] = {{"add", AddMark, kAdd},
                               {"edit", EditMark, kEdit},
                               {"delete", DeleteMark, kDelete},
                               {"branch", BranchMark, kBranch},
                               {"integrate", IntegrateMark, kIntegrate},
                               {"add_move", MoveAddMark, kAdd},
                               {"delete_move", MoveDeleteMark, kDelete}};

// Only collects the pictures; nothing is drawn until WriteList runs the stored functions, after
// this has returned. A drawing function must therefore capture the locals here by value, for a
// reference would be dead by then.
std::vector<Picture> Pictures() {
  std::vector<Picture> out;
  const auto add = [&](const QByteArray& name, Draw draw) { out.push_back({name, 16, 16, std::move(draw)}); };
  // The canvas of a view mapping's line; its pictures leave x 0 to 7 for the state mark and put
  // the file or its kind to the right of that.
  const auto mapping = [&](const QByteArray& name, Draw draw) { out.push_back({name, 25, 18, std::move(draw)}); };
  const auto large = [&](const QByteArray& name, Draw draw) { out.push_back({name, 32, 32, std::move(draw)}); };

  // The thumbnail grid's pictures of files without a thumbnail.
  large("text_file", [](QPainter& p) {
    Page(p, QRectF(5.5, 1.5, 21, 29), Qt::white);
    TextLines(p, QRectF(9, 10, 14, 17), kInk, 5);
  });
  large("binary_file", [](QPainter& p) {
    Page(p, QRectF(5.5, 1.5, 21, 29), QColor(235, 238, 245));
    p.setPen(Qt::NoPen);
    p.setBrush(kInk);
    // The test leaves out one square per row, the one on the diagonal: for row 1 the values 5, 8,
    // 11 and 14 leave a remainder of 0 only at column 1. Twelve of the sixteen squares remain,
    // which gives a pattern of bits and not a plain grid.
    for (int row = 0; row < 4; ++row)
      for (int col = 0; col < 4; ++col)
        if ((row * 5 + col * 3) % 4 != 0) p.drawRect(QRectF(9 + col * 3.5, 11 + row * 4, 2, 2));
  });

  // Spec forms.
  add("branches_icon", [](QPainter& p) {
    Fork(p, QRectF(1.5, 2.5, 13, 11), kBranch);
    // The three points are the ends that Fork computes for the box above: 2.5 = 1.5 + 1 and 3.5 =
    // 2.5 + 1 for an arm, and (8, 13) for the base.
    for (const QPointF& end : {QPointF(2.5, 3.5), QPointF(13.5, 3.5), QPointF(8, 13)})
      Dot(p, QRectF(end.x() - 2, end.y() - 2, 4, 4), kBranch.lighter(140));
  });
  add("submitted_change_icon", [](QPainter& p) {
    Changelist(p, QColor(150, 150, 160), Qt::white);
    Check(p, QRectF(6, 7, 8, 8), kAdd);
  });
  add("pending_icon", [](QPainter& p) { Changelist(p, QColor(200, 60, 60), Qt::white); });
  add("pending_other", [](QPainter& p) { Changelist(p, QColor(170, 170, 170), QColor(235, 235, 235)); });
  add("pending_resolve", [](QPainter& p) {
    Changelist(p, QColor(200, 60, 60), Qt::white);
    Diamond(p, QRectF(8, 8, 8, 8), QColor(230, 160, 0));
  });
  add("clients_icon", [](QPainter& p) {
    p.setPen(Pen(kInk, 1));
    p.setBrush(QColor(120, 170, 230));
    p.drawRect(QRectF(1.5, 2.5, 13, 9));
    p.setBrush(kInk);
    p.drawRect(QRectF(5.5, 12.5, 5, 2));
  });
  add("depot_icon", [](QPainter& p) { Cylinder(p, QColor(110, 150, 200)); });
  add("remote_depot_icon", [](QPainter& p) {
    Cylinder(p, QColor(160, 120, 200));
    ArrowRight(p, QRectF(6, 6, 9, 6), Qt::white);
  });
  add("users_icon", [](QPainter& p) { Person(p, QPointF(8, 1.5), 1.1, QColor(90, 150, 210)); });
  add("group_icon", [](QPainter& p) {
    Person(p, QPointF(5, 2), 0.85, QColor(120, 180, 120));
    Person(p, QPointF(10.5, 4), 0.85, QColor(90, 150, 210));
  });
  add("nonexistent_group_icon", [](QPainter& p) {
    // Dotted people are not filled, so where the two overlap both outlines stay visible.
    Person(p, QPointF(5, 2), 0.85, kOther, Qt::DotLine);
    Person(p, QPointF(10.5, 4), 0.85, kOther, Qt::DotLine);
  });
  add("jobs_icon", [](QPainter& p) {
    Page(p, QRectF(2.5, 1.5, 11, 13), QColor(250, 245, 210));
    for (int i = 0; i < 3; ++i) {
      p.setPen(Pen(kAdd, 1));
      // Page leaves the brush empty, which is why this comes out as a hollow tick box. The line
      // beside it runs at 5.8 + 3 * i, level with the middle of the 1.5 high box.
      p.drawRect(QRectF(4, 5 + 3 * i, 1.5, 1.5));
      p.setPen(Pen(kInk, 1));
      p.drawLine(QPointF(7, 5.8 + 3 * i), QPointF(11.5, 5.8 + 3 * i));
    }
  });
  add("labels_icon", [](QPainter& p) {
    p.setPen(Pen(QColor(150, 110, 0), 1));
    p.setBrush(QColor(245, 200, 60));
    p.drawPolygon(QPolygonF({QPointF(1.5, 5), QPointF(10, 5), QPointF(14.5, 8.5), QPointF(10, 12), QPointF(1.5, 12)}));
    p.setBrush(Qt::white);
    p.drawEllipse(QRectF(9, 7.5, 2, 2));
  });
  add("stream", [](QPainter& p) { Waves(p, QRectF(1, 2, 14, 12), kStream, 3); });

  // Files.
  add("file_depot_icon", [](QPainter& p) { Page(p, QRectF(3.5, 1.5, 9, 13), QColor(215, 225, 240)); });
  add("file_local_icon", [](QPainter& p) { Page(p, QRectF(3.5, 1.5, 9, 13), Qt::white); });
  add("file_notInClient_icon", [](QPainter& p) {
    // Applies to whatever is painted afterwards. It needs no reset, as the painter ends with this
    // picture.
    p.setOpacity(0.45);
    Page(p, QRectF(3.5, 1.5, 9, 13), Qt::white);
  });
  add("file_unmapped_icon", [](QPainter& p) {
    Page(p, QRectF(3.5, 1.5, 9, 13), QColor(200, 200, 200), kOther);
    p.setPen(Pen(kOther, 1));
    p.drawLine(QPointF(4.5, 13.5), QPointF(11.5, 6));
  });
  add("file_changed_icon", [](QPainter& p) {
    Page(p, QRectF(3.5, 1.5, 9, 13), QColor(255, 230, 190));
    TextLines(p, QRectF(5, 6, 6, 7), kIntegrate, 3);
  });
  // A new painter has no brush, so the rectangle is only a dotted frame. It lies just outside the
  // page of the file bases, which spans x 3.5 to 12.5, and leaves that page visible.
  add("virtual_file_badge", [](QPainter& p) {
    QPen pen = Pen(kBranch, 1);
    pen.setStyle(Qt::DotLine);
    p.setPen(pen);
    p.drawRect(QRectF(1.5, 0.5, 13, 15));
  });
  add("resolve_badge", [](QPainter& p) { Diamond(p, kState.adjusted(-0.5, -0.5, 0, 0), QColor(230, 160, 0)); });
  add("out_of_sync_badge", [](QPainter& p) { Dot(p, kState, QColor(240, 200, 0)); });
  add("head_dot_badge", [](QPainter& p) { Dot(p, kState, kAdd); });
  // The box is centred on (8, 8), which is also the centre of the page in the file bases.
  add("delete_center_badge", [](QPainter& p) { Cross(p, QRectF(3.5, 3.5, 9, 9), kDelete); });
  add("delete_move_center_badge", [](QPainter& p) {
    Cross(p, QRectF(3.5, 2.5, 9, 9), kDelete);
    ArrowRight(p, QRectF(3.5, 11, 10, 4.5), kInk);
  });
  add("lock_badge", [](QPainter& p) { Lock(p, kLeftTop, kLock); });
  // Moved 1.5 to the right of the user's own lock, so that when both are painted on one base a
  // strip of the one beneath still shows. It now ends at x 8.5, exactly where kOtherOpen begins.
  add("lock_other_badge", [](QPainter& p) { Lock(p, kLeftTop.translated(1.5, 0), kDelete); });
  add("symlink_badge", [](QPainter& p) { Link(p, QRectF(0.5, 4.5, 6, 5.5), kInk); });
  for (const OpenMark& m : kOpenMarks) {
    add(QByteArray(m.action) + "_badge", [m](QPainter& p) {
      // The user's own marks get a white rim as well, painted first in a slightly larger box, so
      // they stay legible on a coloured page. The tool tip version stands alone and has none.
      m.mark(p, kOwnOpen.adjusted(-0.5, -0.5, 0.5, 0.5), Qt::white);
      m.mark(p, kOwnOpen, m.colour);
    });
    // The letter O goes after the whole stem, so the moved variants are called add_moveO_badge and
    // delete_moveO_badge.
    add(QByteArray(m.action) + "O_badge", [m](QPainter& p) { OtherOf(p, kOtherOpen, m.mark); });
    add(QByteArray(m.action) + "_tooltip", [m](QPainter& p) { m.mark(p, kTip, m.colour); });
    add(QByteArray(m.action) + "O_tooltip", [m](QPainter& p) { OtherOf(p, kTip, m.mark); });
  }

  // The file tool tip's state images, one mark each.
  add("symlink_tooltip", [](QPainter& p) { Link(p, kTip, kInk); });
  add("delete_center_tooltip", [](QPainter& p) {
    // The tool tip image is shown by itself, so unlike the badge of the same stem it has to draw
    // the page that the cross lies on.
    Page(p, QRectF(3.5, 1.5, 9, 13), Qt::white, kOther);
    Cross(p, QRectF(3, 4, 10, 10), kDelete);
  });
  add("delete_move_center_tooltip", [](QPainter& p) {
    Cross(p, QRectF(2, 1, 11, 10), kDelete);
    ArrowRight(p, QRectF(2, 10, 13, 5.5), kInk);
  });
  add("out_of_sync_tooltip", [](QPainter& p) { Dot(p, QRectF(3, 3, 10, 10), QColor(240, 200, 0)); });
  add("head_dot_tooltip", [](QPainter& p) { Dot(p, QRectF(3, 3, 10, 10), kAdd); });
  add("resolve_tooltip", [](QPainter& p) { Diamond(p, kTip, QColor(230, 160, 0)); });
  add("lock_tooltip", [](QPainter& p) { Lock(p, QRectF(3, 1.5, 10, 13), kLock); });
  add("lock_other_tooltip", [](QPainter& p) { Lock(p, QRectF(3, 1.5, 10, 13), kDelete); });
  // The header of lists whose specs can be locked.
  add("lock", [](QPainter& p) { Lock(p, QRectF(3, 1.5, 10, 13), kLock); });
  add("virtual_tooltip", [](QPainter& p) {
    QPen pen = Pen(kBranch, 1.2);
    pen.setStyle(Qt::DotLine);
    p.setPen(pen);
    p.drawRect(QRectF(3.5, 1.5, 9, 13));
  });

  // Revisions and shelved files.
  add("revision_icon_base", [](QPainter& p) {
    p.setPen(Pen(kInk, 1));
    p.setBrush(QColor(240, 240, 230));
    p.drawRoundedRect(QRectF(2.5, 2.5, 10, 11), 2, 2);
    TextLines(p, QRectF(4.5, 5, 6, 6), kOther, 3);
  });
  // The name becomes the resource path letter for letter, so its spelling is part of what the icon
  // manager asks for and cannot be changed here alone. The tile fills the whole canvas without an
  // outline.
  add("revision_sync_backround", [](QPainter& p) {
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(170, 220, 170));
    p.drawRoundedRect(QRectF(0, 0, 16, 16), 3, 3);
  });
  add("shelve_icon_base", [](QPainter& p) {
    Page(p, QRectF(4.5, 1.5, 8, 9), Qt::white);
    Tray(p, QRectF(1.5, 7.5, 13, 7), QColor(170, 140, 100));
  });
  // A table local to this function: name and mark, with the colour already fixed inside each mark.
  const struct {
    const char* name;
    std::function<void(QPainter&, QRectF)> mark;
  } revisionBadges[] = {
      {"revision_badge_add", [](QPainter& p, QRectF r) { Plus(p, r, kAdd); }},
      {"revision_badge_edit", [](QPainter& p, QRectF r) { Pencil(p, r, kEdit); }},
      {"revision_badge_delete", [](QPainter& p, QRectF r) { Cross(p, r, kDelete); }},
      {"revision_badge_branch", [](QPainter& p, QRectF r) { Fork(p, r, kBranch); }},
      {"revision_badge_integrate", [](QPainter& p, QRectF r) { Merge(p, r, kIntegrate); }},
      {"revision_badge_moveadd", [](QPainter& p, QRectF r) { MoveAddMark(p, r, kAdd); }},
      {"revision_badge_movedelete", [](QPainter& p, QRectF r) { MoveDeleteMark(p, r, kDelete); }},
      {"revision_badge_archive", [](QPainter& p, QRectF r) { Tray(p, r, QColor(150, 110, 60)); }},
      {"revision_badge_purge", [](QPainter& p, QRectF r) {
         p.setPen(Pen(kInk, 1));
         p.setBrush(kInk);
         // With the revision badge's box this fills (9, 10) to (15, 15), and the white cross lies
         // one unit further in, so a dark border remains around it.
         p.drawRect(r.adjusted(1, 2, -1, -1));
         Cross(p, r.adjusted(2, 3, -2, -2), Qt::white);
       }},
  };
  // b is copied into the function, its mark included, because the table is gone by the time
  // WriteList draws.
  for (const auto& b : revisionBadges) add(b.name, [b](QPainter& p) { b.mark(p, kRevisionBadge); });

  // Folders and depots.
  add("client_folder", [](QPainter& p) { Folder(p, QColor(245, 205, 90)); });
  add("not_in_client_folder", [](QPainter& p) { Folder(p, QColor(225, 225, 215)); });
  add("depot_folder", [](QPainter& p) { Folder(p, QColor(140, 175, 225)); });
  add("remote_folder_icon", [](QPainter& p) { Folder(p, QColor(185, 155, 220)); });
  add("virtual_folder_badge", [](QPainter& p) { Folder(p, kBranch, Qt::DotLine); });
  add("stream_badge", [](QPainter& p) {
    // A white tile goes under the waves so that they can be read on a folder of any colour.
    p.setPen(Pen(Qt::white, 1));
    p.setBrush(Qt::white);
    p.drawRect(QRectF(8, 9, 8, 7));
    Waves(p, QRectF(8.5, 9.5, 7, 6), kStream, 2);
  });
  add("symlink_badge_wide", [](QPainter& p) { Link(p, QRectF(0.5, 9.5, 9, 6), kInk); });
  add("more_arrow_badge", [](QPainter& p) {
    p.setPen(Pen(kInk, 0.8));
    p.setBrush(kInk);
    p.drawPolygon(QPolygonF({QPointF(12, 5.5), QPointF(15.5, 8.5), QPointF(12, 11.5)}));
  });
  add("spec_depot_badge", [](QPainter& p) {
    Page(p, QRectF(9.5, 0.5, 6, 7), QColor(255, 240, 200));
    TextLines(p, QRectF(10.5, 3, 3, 4), kIntegrate, 2);
  });
  add("archive_depot_badge", [](QPainter& p) { Tray(p, QRectF(9, 0.5, 6.5, 7), QColor(150, 110, 60)); });
  add("unload_depot_badge", [](QPainter& p) {
    p.setPen(Pen(kInk, 1.6));
    p.drawLine(QPointF(12.5, 0.5), QPointF(12.5, 6.5));
    p.drawLine(QPointF(10, 4), QPointF(12.5, 6.5));
    p.drawLine(QPointF(15, 4), QPointF(12.5, 6.5));
  });
  add("shelved_pending_badge", [](QPainter& p) { Tray(p, QRectF(8.5, 9.5, 7, 6), QColor(170, 140, 100)); });
  add("pending_shelve_container", [](QPainter& p) {
    // Back page, front page, then the tray, whose sides cover the lower parts of both.
    Page(p, QRectF(3.5, 1.5, 7, 8), Qt::white);
    Page(p, QRectF(6.5, 2.5, 7, 8), Qt::white);
    Tray(p, QRectF(1.5, 7.5, 13, 7), QColor(170, 140, 100));
  });

  // The float window's dock button: a window with an arrow into its tab.
  for (const char* name : {"windows_dock_icon", "mac_dock_icon"})
    add(name, [](QPainter& p) {
      p.setPen(Pen(kInk, 1));
      p.setBrush(Qt::white);
      p.drawRect(QRectF(1.5, 5.5, 13, 9));
      p.setBrush(kInk);
      p.drawRect(QRectF(1.5, 5.5, 6, 2));
      // The arrow starts above the window, whose top is at 5.5, and ends inside it, pointing down.
      // The same drawing is stored under both names.
      p.setPen(Pen(kEdit, 1.6));
      p.drawLine(QPointF(11, 1), QPointF(11, 10));
      p.drawLine(QPointF(8, 7.5), QPointF(11, 10.5));
      p.drawLine(QPointF(14, 7.5), QPointF(11, 10.5));
    });

  // The folder diff toolbar: the three kinds as pairs of cells (the legend's
  // colours), offline work, the saved filters, previous and next, the tree.
  const QColor unique(230, 160, 40);
  const QColor content(110, 110, 220);
  const QColor teal(20, 150, 150);
  // The two-cell sign shared by the three filters. When second is false the right cell has no fill
  // and a dotted outline, which replaces the solid pen set two lines before, and so reads as a
  // missing counterpart. The filters capture a copy of it, since they run after this function
  // returns.
  const auto cells = [](QPainter& p, QColor left, QColor right, bool second) {
    p.setPen(Pen(left, 1.4));
    p.setBrush(left.lighter(170));
    p.drawRect(QRectF(1.5, 3.5, 5.5, 9));
    p.setPen(Pen(right, 1.4));
    p.setBrush(second ? QBrush(right.lighter(170)) : QBrush(Qt::NoBrush));
    if (!second) p.setPen(QPen(right, 1, Qt::DotLine));
    p.drawRect(QRectF(9, 3.5, 5.5, 9));
  };
  add("filter_identical", [cells](QPainter& p) { cells(p, kOther, kOther, true); });
  add("filter_unique", [cells, unique](QPainter& p) { cells(p, unique, kOther, false); });
  // Both cells are filled, but they hold two and three text lines, so the pair reads as present on
  // both sides with different content.
  add("filter_content", [cells, content](QPainter& p) {
    cells(p, content, content, true);
    TextLines(p, QRectF(2.5, 5.5, 3.5, 5), kInk, 2);
    TextLines(p, QRectF(10, 5.5, 3.5, 5), kInk, 3);
  });
  add("filter_offline", [](QPainter& p) {
    Page(p, QRectF(2.5, 1.5, 9, 12), Qt::white);
    Pencil(p, QRectF(6, 6, 9, 9), kEdit);
  });
  add("filter_icon_menu", [](QPainter& p) {
    p.setPen(Pen(kInk, 1));
    p.setBrush(QColor(200, 200, 210));
    p.drawPolygon(QPolygonF({QPointF(1, 2), QPointF(12, 2), QPointF(8, 7.5), QPointF(8, 13), QPointF(5, 11.5),
                             QPointF(5, 7.5)}));
    p.setBrush(kInk);
    p.drawPolygon(QPolygonF({QPointF(11, 11), QPointF(15.5, 11), QPointF(13.25, 14)}));
  });
  add("arrow_teal_left", [teal](QPainter& p) {
    p.setPen(Pen(teal, 1));
    p.setBrush(teal);
    p.drawPolygon(QPolygonF({QPointF(2, 8), QPointF(9, 2), QPointF(9, 5.5), QPointF(14, 5.5), QPointF(14, 10.5),
                             QPointF(9, 10.5), QPointF(9, 14)}));
  });
  // The same arrow mirrored: each x is 16 minus the one in arrow_teal_left, for example 14 for 2
  // and 7 for 9. A change of shape has to be made in both.
  add("arrow_teal_right", [teal](QPainter& p) {
    p.setPen(Pen(teal, 1));
    p.setBrush(teal);
    p.drawPolygon(QPolygonF({QPointF(14, 8), QPointF(7, 2), QPointF(7, 5.5), QPointF(2, 5.5), QPointF(2, 10.5),
                             QPointF(7, 10.5), QPointF(7, 14)}));
  });
  add("tree_view", [](QPainter& p) {
    p.setPen(Pen(kInk, 1));
    // The trunk starts at the lower edge of the root box, 0.5 + 3.5 = 4. The connecting lines are
    // drawn first, so the boxes painted afterwards cover their ends.
    p.drawLine(QPointF(3.5, 4), QPointF(3.5, 12.5));
    p.drawLine(QPointF(3.5, 8), QPointF(7, 8));
    p.drawLine(QPointF(3.5, 12.5), QPointF(7, 12.5));
    p.setBrush(QColor(245, 205, 90));
    p.drawRect(QRectF(1, 0.5, 5, 3.5));
    p.drawRect(QRectF(7.5, 6, 7, 3.5));
    p.setBrush(Qt::white);
    p.drawRect(QRectF(7.5, 10.75, 7, 3.5));
  });
  add("help", [](QPainter& p) {
    p.setPen(Pen(kEdit, 1));
    p.setBrush(kEdit);
    p.drawEllipse(QRectF(1, 1, 14, 14));
    // A question mark: the hook, its stem and the dot.
    p.setPen(Pen(Qt::white, 1.8));
    p.setBrush(Qt::NoBrush);
    // Starts at nine o'clock and, as the span is negative, runs 240 degrees clockwise over the top
    // to about five o'clock. It ends near (9.5, 8.2), just beside the stem's start at (8, 8.5).
    p.drawArc(QRectF(5, 3.5, 6, 5), 180 * 16, -240 * 16);
    p.drawLine(QPointF(8, 8.5), QPointF(8, 9.8));
    p.setPen(Pen(Qt::white, 2));
    p.drawPoint(QPointF(8, 12.3));
  });

  // A view mapping's lines: the file where a folder line's folder stands,
  // its kind on the file, its state at the left.
  mapping("mapping_filebase", [](QPainter& p) { Page(p, kMappingPage, Qt::white); });
  mapping("mapping_star", [](QPainter& p) { Star(p, QRectF(11, 6, 7, 7), kInk); });
  mapping("mapping_ext", [](QPainter& p) {
    // A dot and a capital E built from strokes, standing for a file extension; the middle bar is
    // one unit shorter than the others.
    p.setPen(Pen(kInk, 1));
    p.setBrush(kInk);
    p.drawEllipse(QRectF(11, 11, 2, 2));
    p.drawLine(QPointF(14.5, 7), QPointF(18, 7));
    p.drawLine(QPointF(14.5, 7), QPointF(14.5, 12.5));
    p.drawLine(QPointF(14.5, 12.5), QPointF(18, 12.5));
    p.drawLine(QPointF(14.5, 9.8), QPointF(17, 9.8));
  });
  mapping("mapping_text", [](QPainter& p) { TextLines(p, QRectF(11.5, 6, 7, 7), kInk, 3); });
  // The state marks keep to x 0 to 7, left of the point where the folder or the file begins, so
  // they can be layered with either.
  mapping("mapping_included", [](QPainter& p) { Check(p, QRectF(0, 5, 7, 7), kAdd); });
  mapping("mapping_excluded", [](QPainter& p) { Cross(p, QRectF(0, 5, 7, 7), kDelete); });
  mapping("mapping_implicit_included", [](QPainter& p) {
    p.setOpacity(0.45);
    Check(p, QRectF(0, 5, 7, 7), kAdd);
  });
  mapping("mapping_implicit_excluded", [](QPainter& p) {
    p.setOpacity(0.45);
    Cross(p, QRectF(0, 5, 7, 7), kDelete);
  });

  // The sandbox wizard's pictures: the replication tree's server and files
  // rows, the pages' side picture and the About box's logo.
  add("server_icon", [](QPainter& p) {
    const QColor body(120, 130, 150);
    p.setPen(Pen(body.darker(170), 1));
    // Three units at y 1.5, 6 and 10.5, each 4 high, leave a gap of half a unit between them.
    for (int unit = 0; unit < 3; ++unit) {
      const qreal y = 1.5 + unit * 4.5;
      // The gradient is placed in canvas coordinates, not relative to the shape, so it has to be
      // built anew from each unit's position.
      QLinearGradient shade(QPointF(2.5, y), QPointF(13.5, y));
      shade.setColorAt(0, body.lighter(150));
      shade.setColorAt(1, body);
      p.setBrush(shade);
      p.drawRoundedRect(QRectF(2.5, y, 11, 4), 1, 1);
      Dot(p, QRectF(10, y + 1, 2, 2), unit == 0 ? kAdd : kStream);
      // Dot has left its own thin dark pen behind; without this line the second and third unit
      // would be outlined differently from the first.
      p.setPen(Pen(body.darker(170), 1));
    }
    p.setBrush(Qt::NoBrush);
  });
  add("file_tab_icon", [](QPainter& p) {
    Page(p, QRectF(2.5, 1.5, 11, 13), Qt::white);
    TextLines(p, QRectF(4.5, 6, 6, 7), kEdit, 3);
  });
  add("file_view_icon", [](QPainter& p) {
    Page(p, QRectF(1.5, 1.5, 10, 12), Qt::white);
    TextLines(p, QRectF(3.5, 5, 5, 6), kInk.lighter(200), 3);
    // A magnifier over the page.
    p.setPen(Pen(kInk, 1.3));
    // The fill is partly transparent (alpha 170 of 255), so the text lines remain visible through
    // the lens.
    p.setBrush(QColor(200, 225, 255, 170));
    p.drawEllipse(QRectF(7, 7, 6, 6));
    p.setPen(Pen(kInk, 2));
    p.drawLine(QPointF(12.3, 12.3), QPointF(15, 15));
    p.setBrush(Qt::NoBrush);
  });
  add("tear_off_icon", [](QPainter& p) {
    // A window lifted off another, with an arrow out.
    p.setPen(Pen(kInk, 1));
    // The window at the back is drawn first and the lifted one over it; the title bar still uses
    // the kInk outline set above.
    p.setBrush(QColor(225, 228, 235));
    p.drawRect(QRectF(1.5, 5.5, 9, 9));
    p.setBrush(Qt::white);
    p.drawRect(QRectF(5.5, 1.5, 9, 9));
    p.setBrush(kEdit);
    p.drawRect(QRectF(5.5, 1.5, 9, 2));
    ArrowRight(p, QRectF(7, 5, 6, 5), kAdd);
    p.setBrush(Qt::NoBrush);
  });
  add("datetime", [](QPainter& p) {
    // A clock face.
    p.setPen(Pen(kInk, 1));
    // The gradient's centre is one unit up and left of the face's centre at (8, 8), which puts the
    // highlight off centre.
    QRadialGradient face(QPointF(7, 7), 8);
    face.setColorAt(0, Qt::white);
    face.setColorAt(1, QColor(215, 222, 235));
    p.setBrush(face);
    p.drawEllipse(QRectF(1.5, 1.5, 13, 13));
    p.setPen(Pen(kInk, 1.5));
    p.drawLine(QPointF(8, 8), QPointF(8, 4));
    p.drawLine(QPointF(8, 8), QPointF(11, 9.5));
    p.setPen(Pen(kDelete, 1.5));
    p.drawPoint(QPointF(8, 8));
    p.setBrush(Qt::NoBrush);
  });

  // The saved definitions' kinds, the Find command and the workspace
  // mapping's buttons.
  add("bookmark", [](QPainter& p) {
    p.setPen(Pen(kDelete.darker(150), 1));
    p.setBrush(kDelete);
    p.drawPolygon(QPolygonF({QPointF(4.5, 1.5), QPointF(11.5, 1.5), QPointF(11.5, 14.5), QPointF(8, 11),
                             QPointF(4.5, 14.5)}));
    p.setBrush(Qt::NoBrush);
  });
  add("filter_icon", [](QPainter& p) {
    p.setPen(Pen(kEdit.darker(150), 1));
    p.setBrush(kEdit.lighter(140));
    p.drawPolygon(QPolygonF({QPointF(1.5, 2.5), QPointF(14.5, 2.5), QPointF(9.5, 8.5), QPointF(9.5, 14),
                             QPointF(6.5, 12.5), QPointF(6.5, 8.5)}));
    p.setBrush(Qt::NoBrush);
  });
  add("find_icon", [](QPainter& p) {
    p.setPen(Pen(kInk, 1.5));
    p.setBrush(QColor(200, 225, 255));
    p.drawEllipse(QRectF(1.5, 1.5, 9, 9));
    p.setPen(Pen(kInk, 2.5));
    p.drawLine(QPointF(9.5, 9.5), QPointF(14.5, 14.5));
    p.setBrush(Qt::NoBrush);
  });
  add("hammer", [](QPainter& p) {
    p.setPen(Pen(QColor(150, 100, 50), 2.2));
    // The handle comes first, so the head covers its upper end.
    p.drawLine(QPointF(3, 14), QPointF(10, 6));
    p.setPen(Pen(kInk, 1));
    p.setBrush(QColor(150, 150, 160));
    p.drawPolygon(QPolygonF({QPointF(6.5, 4), QPointF(10, 0.8), QPointF(15.2, 6), QPointF(12, 9.2)}));
    p.setBrush(Qt::NoBrush);
  });
  add("separator", [](QPainter& p) {
    p.setPen(Pen(kOther, 1.5));
    p.drawLine(QPointF(1.5, 8), QPointF(14.5, 8));
    p.setPen(Pen(kOther.lighter(140), 1));
    p.drawLine(QPointF(1.5, 9.5), QPointF(14.5, 9.5));
  });
  add("include_mapping_button", [](QPainter& p) {
    Page(p, QRectF(1.5, 1.5, 10, 13), Qt::white);
    Plus(p, QRectF(8, 8, 7.5, 7.5), kAdd);
  });
  add("exclude_mapping_button", [](QPainter& p) {
    Page(p, QRectF(1.5, 1.5, 10, 13), Qt::white);
    p.setPen(Pen(kDelete, 2.5));
    p.drawLine(QPointF(9, 11.8), QPointF(15, 11.8));
  });
  add("clear_mapping_button", [](QPainter& p) {
    Page(p, QRectF(1.5, 1.5, 10, 13), Qt::white);
    Cross(p, QRectF(8, 8, 7.5, 7.5), kDelete);
  });
  add("plain_text_icon", [](QPainter& p) {
    Page(p, QRectF(2.5, 1.5, 11, 13), QColor(250, 250, 240));
    TextLines(p, QRectF(4.5, 5, 7, 8), kInk, 4);
  });

  out.push_back({"qxsimage", 64, 64, [](QPainter& p) {
                   // Two stores joined: the central server and the sandbox beside it.
                   QLinearGradient sky(QPointF(0, 0), QPointF(0, 64));
                   sky.setColorAt(0, kStream.lighter(160));
                   sky.setColorAt(1, kStream);
                   p.setPen(Pen(kStream.darker(150), 2));
                   p.setBrush(sky);
                   p.drawRoundedRect(QRectF(2, 2, 60, 60), 12, 12);
                   // Later transforms work in the units of earlier ones: after scale(2, 2) the
                   // shift by (0.5, 3) moves 1 and 6 pixels, and the first store covers x 6 to 28.
                   p.scale(2, 2);
                   p.translate(0.5, 3);
                   Cylinder(p, QColor(240, 240, 245));
                   // This adds to the transform already set, as nothing is restored between the
                   // stores. A point x of the second one ends at 2 * (0.5 + 14 + 0.8 * x) = 29 +
                   // 1.6 * x, so it spans about x 33 to 50.6, beside the first.
                   p.translate(14, 6);
                   p.scale(0.8, 0.8);
                   Cylinder(p, kAdd.lighter(150));
                 }});
  // The wizard's side picture is the one entry that sets an alias: its resource path is
  // ":/wizardQX" without the ending, although the file is images/wizardQX.png. The list for the
  // applet pages adds the path with the ending, pointing at the same file.
  out.push_back({"wizardQX", 170, 420,
                 [](QPainter& p) {
                   // A tall band: a gradient, faint stores, and the arrow of a copy.
                   QLinearGradient band(QPointF(0, 0), QPointF(170, 420));
                   band.setColorAt(0, kStream.lighter(170));
                   band.setColorAt(0.55, kStream);
                   band.setColorAt(1, kStream.darker(160));
                   p.fillRect(QRectF(0, 0, 170, 420), band);
                   p.setPen(Pen(QColor(255, 255, 255, 70), 10));
                   // Rings around the lower left corner region with radii 90, 150, 210, 270 and
                   // 330; the parts beyond the canvas are clipped. No brush is set at this point,
                   // so they are rings and not discs.
                   for (int i = 0; i < 5; ++i) p.drawEllipse(QPointF(20, 420), 90 + i * 60, 90 + i * 60);
                   // Unlike the logo above, each store is drawn between save and restore, so the
                   // second placement and the arrow are measured in plain canvas pixels again. The
                   // upper store ends at y 60 + 6 * 14.5 = 147 and the lower one starts at 250 +
                   // 4.5 * 1.5 = 256.75, which leaves room for the arrow.
                   p.save();
                   p.translate(35, 60);
                   p.scale(6, 6);
                   Cylinder(p, QColor(245, 245, 250));
                   p.restore();
                   p.save();
                   p.translate(55, 250);
                   p.scale(4.5, 4.5);
                   Cylinder(p, kAdd.lighter(160));
                   p.restore();
                   p.setPen(Pen(Qt::white, 8));
                   p.drawLine(QPointF(85, 170), QPointF(85, 235));
                   p.setBrush(Qt::white);
                   p.setPen(Qt::NoPen);
                   // The head's tip is at y 250, 15 below the end of the shaft, so the shaft's
                   // round cap of radius 4 stays hidden inside it.
                   p.drawPolygon(QPolygonF({QPointF(68, 228), QPointF(102, 228), QPointF(85, 250)}));
                   p.setBrush(Qt::NoBrush);
                 },
                 "wizardQX"});
  return out;
}

// Pictures that only applet pages show (the applet image catalogue names
// them); they go into a list of their own that the resource file packs and
// no program compiles in.
void Triangle(QPainter& p, QRectF r, QColor c, bool down) {
  p.setPen(Pen(c.darker(140), 0.8));
  p.setBrush(c);
  // The tip is the middle of the lower edge for down and the middle of the right edge otherwise.
  // There is no up or left; callers that need one mirror the painter around the call.
  if (down)
    p.drawPolygon(QPolygonF({r.topLeft(), r.topRight(), QPointF(r.center().x(), r.bottom())}));
  else
    p.drawPolygon(QPolygonF({r.topLeft(), QPointF(r.right(), r.center().y()), r.bottomLeft()}));
  p.setBrush(Qt::NoBrush);
}

// A block arrow like the folder diff's, left or right.
void BlockArrow(QPainter& p, QColor c, bool left) {
  p.setPen(Pen(c.darker(130), 1));
  p.setBrush(c);
  // With these two values x(v) is v for the left arrow and 16 - v for the right one, so one list
  // of points serves both: the tip at 2 becomes 14 and the neck at 9 becomes 7.
  const qreal s = left ? 1 : -1, o = left ? 0 : 16;
  const auto x = [&](qreal v) { return o + s * v; };
  p.drawPolygon(QPolygonF({QPointF(x(2), 8), QPointF(x(9), 2), QPointF(x(9), 5.5), QPointF(x(14), 5.5),
                           QPointF(x(14), 10.5), QPointF(x(9), 10.5), QPointF(x(9), 14)}));
  p.setBrush(Qt::NoBrush);
}

// A thin arrow between two points with a filled head at the end.
void ArrowTo(QPainter& p, QPointF from, QPointF to, QColor c, qreal width = 1.6) {
  p.setPen(Pen(c, width));
  p.drawLine(from, to);
  // A line from the tip back to the tail. Its copies keep the tip as their first point while their
  // length and angle change, so their other ends are the head's two rear corners. from and to must
  // differ, or there is no direction to turn from.
  const QLineF back(to, from);
  QLineF a = back, b = back;
  a.setLength(4);
  b.setLength(4);
  // The head is 4 long on each side, 35 degrees off the shaft, whatever the line's length or
  // width. For an arrow from (8, 8) to (15, 8) the rear corners are at about (11.7, 5.7) and
  // (11.7, 10.3).
  a.setAngle(back.angle() + 35);
  b.setAngle(back.angle() - 35);
  p.setBrush(c);
  p.setPen(Pen(c, 0.8));
  p.drawPolygon(QPolygonF({to, a.p2(), b.p2()}));
  p.setBrush(Qt::NoBrush);
}

// A curved arrow for undo (pointing left) and redo (pointing right).
void TurnArrow(QPainter& p, QColor c, bool toLeft) {
  p.save();
  if (!toLeft) {
    // Shifting by 16 and then flipping sends x to 16 - x, which mirrors the shape within the 16
    // wide canvas. In the opposite order the drawing would end up outside the canvas. The restore
    // at the end undoes it for the caller.
    p.translate(16, 0);
    p.scale(-1, 1);
  }
  QPainterPath path(QPointF(13.5, 13));
  path.cubicTo(QPointF(14.5, 6), QPointF(8, 4.5), QPointF(4, 6.5));
  p.setPen(Pen(c, 1.8));
  p.drawPath(path);
  p.setBrush(c);
  p.setPen(Pen(c, 0.8));
  p.drawPolygon(QPolygonF({QPointF(1.5, 7.5), QPointF(6, 2.5), QPointF(7, 9.5)}));
  p.restore();
  p.setBrush(Qt::NoBrush);
}

// The outline is centred on the box's edge and so reaches half a unit beyond it, unlike Dot, which
// keeps inside its box.
void Circle(QPainter& p, QRectF r, QColor fill, QColor line) {
  p.setPen(Pen(line, 1));
  p.setBrush(fill);
  p.drawEllipse(r);
  p.setBrush(Qt::NoBrush);
}

// A round sign with a white symbol: the log's and the admin tool's states.
void Sign(QPainter& p, QRectF r, QColor c, char symbol) {
  Circle(p, r, c, c.darker(140));
  const QPointF m = r.center();
  // The symbols are laid out for a sign 12 units wide, and u scales positions and stroke together.
  // For the 28 wide info_icon_large u is about 2.33 and the stroke about 3.7.
  const qreal u = r.width() / 12;
  p.setPen(Pen(Qt::white, 1.6 * u));
  // A character with no case here gives a bare disc.
  switch (symbol) {
    case '!':
      p.drawLine(QPointF(m.x(), r.top() + 2.5 * u), QPointF(m.x(), m.y() + 1 * u));
      p.drawPoint(QPointF(m.x(), r.bottom() - 2.8 * u));
      break;
    case 'i':
      p.drawPoint(QPointF(m.x(), r.top() + 3 * u));
      p.drawLine(QPointF(m.x(), m.y() - 0.5 * u), QPointF(m.x(), r.bottom() - 2.5 * u));
      break;
    case 'x':
      p.drawLine(m + QPointF(-2.5 * u, -2.5 * u), m + QPointF(2.5 * u, 2.5 * u));
      p.drawLine(m + QPointF(2.5 * u, -2.5 * u), m + QPointF(-2.5 * u, 2.5 * u));
      break;
    case '>':
      p.drawPolyline(QPolygonF({m + QPointF(-2 * u, -3 * u), m + QPointF(2 * u, 0), m + QPointF(-2 * u, 3 * u)}));
      break;
    case '-':
      p.drawLine(m + QPointF(-3 * u, 0), m + QPointF(3 * u, 0));
      break;
    case '+':
      p.drawLine(m + QPointF(-3 * u, 0), m + QPointF(3 * u, 0));
      p.drawLine(m + QPointF(0, -3 * u), m + QPointF(0, 3 * u));
      break;
  }
}

// A warning triangle with an exclamation mark.
void WarningSign(QPainter& p, QRectF r) {
  p.setPen(Pen(QColor(150, 110, 0), 1));
  p.setBrush(QColor(245, 200, 40));
  p.drawPolygon(QPolygonF({QPointF(r.center().x(), r.top()), r.bottomRight(), r.bottomLeft()}));
  p.setPen(Pen(kInk, r.width() / 8));
  // Fractions of the box, so the same sign works in different sizes: for (1, 1.5, 14, 13) the
  // stroke runs from y 6.05 to 9.95 and the dot lies at about 12.3.
  p.drawLine(QPointF(r.center().x(), r.top() + r.height() * 0.35), QPointF(r.center().x(), r.top() + r.height() * 0.65));
  p.drawPoint(QPointF(r.center().x(), r.bottom() - r.height() * 0.17));
  p.setBrush(Qt::NoBrush);
}

// A sheet of paper for the print preview's pages, portrait or landscape.
void Sheet(QPainter& p, QRectF r, QColor fill = Qt::white) {
  p.setPen(Pen(kInk, 1));
  p.setBrush(fill);
  p.drawRect(r);
  p.setBrush(Qt::NoBrush);
}

// A horizontal slider: a track and a knob of the given shape.
void SliderTrack(QPainter& p) {
  // Always drawn before the knob. The knob's tip ends at y 12, within the track's 10.5 to 13.5, so
  // it appears to point at the track.
  p.setPen(Pen(kOther, 1));
  p.setBrush(QColor(220, 220, 225));
  p.drawRoundedRect(QRectF(1, 10.5, 14, 3), 1.5, 1.5);
  p.setBrush(Qt::NoBrush);
}

// x is the position the knob marks. A one-sided knob has its straight edge and its tip exactly
// there and extends 3.5 to the side given, since side is used as the factor: at x 4 with side -1
// it covers 0.5 to 4. Other values than -1, 0 and 1 would only stretch it.
void Knob(QPainter& p, qreal x, QColor c, int side) {
  // side: -1 pointing left, 1 right, 0 both (a pin).
  p.setPen(Pen(c.darker(150), 0.8));
  p.setBrush(c);
  if (side == 0)
    p.drawPolygon(QPolygonF({QPointF(x - 2.5, 1.5), QPointF(x + 2.5, 1.5), QPointF(x + 2.5, 9), QPointF(x, 12),
                             QPointF(x - 2.5, 9)}));
  else
    p.drawPolygon(QPolygonF({QPointF(x, 1.5), QPointF(x + 3.5 * side, 1.5), QPointF(x + 3.5 * side, 9),
                             QPointF(x, 12)}));
  p.setBrush(Qt::NoBrush);
}

// A gear: the settings.
void Gear(QPainter& p, QPointF m, qreal radius, QColor c) {
  p.setPen(Pen(c, radius * 0.45));
  for (int i = 0; i < 8; ++i) {
    // The teeth reach 1.2 past the disc at any radius, so they are longer in proportion on a small
    // gear. For radius 4.5 a spoke is 5.7 long, and the round cap adds about 1 more.
    QLineF spoke(m, m + QPointF(radius + 1.2, 0));
    spoke.setAngle(i * 45);
    // Only the outer 45 percent of the spoke is drawn. Its inner end lies within the radius and is
    // hidden by the disc painted after the loop, so the disc must stay last.
    p.drawLine(QLineF(spoke.pointAt(0.55), spoke.p2()));
  }
  Circle(p, QRectF(m.x() - radius, m.y() - radius, 2 * radius, 2 * radius), c, c.darker(140));
  Circle(p, QRectF(m.x() - radius * 0.4, m.y() - radius * 0.4, radius * 0.8, radius * 0.8), Qt::white, c.darker(140));
}

void Key(QPainter& p, QColor c) {
  Circle(p, QRectF(1.5, 2, 6, 6), c, c.darker(150));
  // The hole is painted white, not cut out, so it stays white on any background.
  Circle(p, QRectF(3.5, 4, 2, 2), Qt::white, c.darker(150));
  p.setPen(Pen(c.darker(150), 2));
  p.drawLine(QPointF(6.5, 7), QPointF(14, 14.5));
  p.drawLine(QPointF(11, 11.5), QPointF(13, 9.5));
  p.drawLine(QPointF(13, 13.5), QPointF(15, 11.5));
}

// A plug on a cable: a connection.
void Plug(QPainter& p, QColor c, bool broken) {
  p.setPen(Pen(kInk, 1));
  p.setBrush(c);
  p.drawRoundedRect(QRectF(2, 4.5, 6, 7), 1, 1);
  p.setPen(Pen(kInk, 1.4));
  p.drawLine(QPointF(8, 6.5), QPointF(10, 6.5));
  p.drawLine(QPointF(8, 9.5), QPointF(10, 9.5));
  // Connected, the second half starts at x 10, right where the prongs end. Broken, it is grey and
  // starts at 12, and the red stroke passes through the gap.
  if (broken) {
    p.setBrush(QColor(230, 230, 230));
    p.setPen(Pen(kInk, 1));
    p.drawRoundedRect(QRectF(12, 4.5, 3.5, 7), 1, 1);
    p.setPen(Pen(kDelete, 1.6));
    p.drawLine(QPointF(10.5, 2), QPointF(12.5, 14));
  } else {
    p.setBrush(c);
    p.setPen(Pen(kInk, 1));
    p.drawRoundedRect(QRectF(10, 4.5, 5.5, 7), 1, 1);
  }
  p.setBrush(Qt::NoBrush);
}

// A screen with something on it.
void Screen(QPainter& p, QColor face) {
  // Callers paint their content after this, within the face from (1.5, 2.5) to (14.5, 11.5).
  p.setPen(Pen(kInk, 1));
  p.setBrush(face);
  p.drawRect(QRectF(1.5, 2.5, 13, 9));
  p.setBrush(kInk);
  p.drawRect(QRectF(6, 12, 4, 1.5));
  p.drawRect(QRectF(4, 13.5, 8, 1.2));
  p.setBrush(Qt::NoBrush);
}

// Two panes side by side, with the marked one tinted.
void Panes(QPainter& p, int tinted, QColor tint) {
  // tinted is the index of the marked pane, 0 for left and 1 for right. The panes are 6 wide and 7
  // apart, so they cover x 1.5 to 7.5 and 8.5 to 14.5.
  for (int i = 0; i < 2; ++i) {
    p.setPen(Pen(kInk, 1));
    p.setBrush(i == tinted ? tint : QColor(Qt::white));
    p.drawRect(QRectF(1.5 + i * 7, 2.5, 6, 11));
    TextLines(p, QRectF(2.5 + i * 7, 4.5, 4, 7), kOther, 3);
  }
  p.setBrush(Qt::NoBrush);
}

// A clock face with hands at the given angles (degrees, 0 at twelve).
void Clock(QPainter& p, QRectF r, QColor face, qreal hour, qreal minute) {
  Circle(p, r, face, kInk);
  const QPointF m = r.center();
  const auto hand = [&](qreal deg, qreal len, qreal w) {
    QLineF l(m, m + QPointF(0, -len));
    // QLineF measures angles counterclockwise from three o'clock, while the arguments run
    // clockwise from twelve. Subtracting from 90 converts them: 0 gives 90, straight up, and 270
    // gives -180, pointing left. Setting the angle keeps the length, so only len matters in the
    // line before.
    l.setAngle(90 - deg);
    p.setPen(Pen(kInk, w));
    p.drawLine(l);
  };
  hand(hour, r.width() * 0.25, 1.5);
  hand(minute, r.width() * 0.38, 1);
}

// The same arrangement as Pictures: the functions stored here run after the return, so the colours
// below are captured by value.
std::vector<Picture> AppletPictures() {
  std::vector<Picture> out;
  const auto add = [&](const QByteArray& name, Draw draw) { out.push_back({name, 16, 16, std::move(draw)}); };
  const auto sized = [&](const QByteArray& name, int w, int h, Draw draw) {
    out.push_back({name, w, h, std::move(draw)});
  };
  const QColor teal(20, 150, 150);
  const QColor blue(40, 90, 200);
  const QColor red(200, 40, 40);
  const QColor left(60, 130, 220);   // the merge tool's left file
  const QColor right(60, 170, 90);   // and its right
  const QColor base(220, 140, 40);   // and the base
  const QColor admin(90, 110, 150);

  // Arrows and disclosure triangles.
  add("arrow_red_left", [red](QPainter& p) { BlockArrow(p, red, true); });
  add("arrow_red_right", [red](QPainter& p) { BlockArrow(p, red, false); });
  add("arrow_blue_left", [blue](QPainter& p) { BlockArrow(p, blue, true); });
  add("arrow_blue_right", [blue](QPainter& p) { BlockArrow(p, blue, false); });
  add("triangle_black_right", [](QPainter& p) { Triangle(p, QRectF(5, 3.5, 7, 9), kInk, false); });
  add("triangle_black_down", [](QPainter& p) { Triangle(p, QRectF(3.5, 5, 9, 7), kInk, true); });
  add("triangle_red_right", [red](QPainter& p) { Triangle(p, QRectF(5, 3.5, 7, 9), red, false); });
  add("triangle_red_down", [red](QPainter& p) { Triangle(p, QRectF(3.5, 5, 9, 7), red, true); });
  add("up_arrow_icon", [](QPainter& p) { ArrowTo(p, QPointF(8, 14.5), QPointF(8, 1.5), kInk, 2); });
  add("down_arrow_icon", [](QPainter& p) { ArrowTo(p, QPointF(8, 1.5), QPointF(8, 14.5), kInk, 2); });
  add("branch_view_arrow_bidirectional", [](QPainter& p) {
    // Two arrows from the middle outwards, as ArrowTo puts a head at one end only.
    ArrowTo(p, QPointF(8, 8), QPointF(1, 8), kBranch);
    ArrowTo(p, QPointF(8, 8), QPointF(15, 8), kBranch);
  });

  // The log's lines.
  add("log_command", [](QPainter& p) {
    p.setPen(Pen(kInk, 1));
    p.setBrush(kInk);
    p.drawRoundedRect(QRectF(1.5, 2.5, 13, 11), 1.5, 1.5);
    p.setPen(Pen(QColor(120, 230, 120), 1.4));
    p.drawPolyline(QPolygonF({QPointF(4, 5.5), QPointF(6.5, 8), QPointF(4, 10.5)}));
    p.drawLine(QPointF(8, 10.5), QPointF(12, 10.5));
    p.setBrush(Qt::NoBrush);
  });
  add("log_error", [red](QPainter& p) { Sign(p, QRectF(1.5, 1.5, 13, 13), red, 'x'); });
  add("log_errorSummary", [red](QPainter& p) {
    TextLines(p, QRectF(1, 3, 7, 10), kOther, 3);
    Sign(p, QRectF(7.5, 5.5, 8, 8), red, 'x');
  });
  add("log_info", [blue](QPainter& p) { Sign(p, QRectF(1.5, 1.5, 13, 13), blue, 'i'); });
  add("log_summary", [](QPainter& p) {
    Page(p, QRectF(2.5, 1.5, 11, 13), Qt::white);
    TextLines(p, QRectF(4.5, 5, 6, 8), kInk, 4);
  });
  add("log_warning", [](QPainter& p) { WarningSign(p, QRectF(1, 1.5, 14, 13)); });
  add("log_warningSummary", [](QPainter& p) {
    TextLines(p, QRectF(1, 3, 7, 10), kOther, 3);
    WarningSign(p, QRectF(7, 5.5, 9, 8.5));
  });

  // The merge tool: its sides, its base, its buttons.
  add("merge_left", [left](QPainter& p) { Panes(p, 0, left.lighter(160)); });
  add("merge_right", [right](QPainter& p) { Panes(p, 1, right.lighter(160)); });
  add("merge_merge", [left, right](QPainter& p) {
    Merge(p, QRectF(2, 1, 12, 14), kIntegrate);
    Dot(p, QRectF(0.5, 0.5, 4, 4), left);
    Dot(p, QRectF(11.5, 0.5, 4, 4), right);
  });
  sized("merge_recommended", 48, 32, [left, right, base](QPainter& p) {
    // Base at the top, the two sides below it, the result at the bottom.
    const auto box = [&](QRectF r, QColor c) {
      // This inner helper may hold the painter by reference, since it is called only while the
      // picture is being drawn.
      p.setPen(Pen(c.darker(150), 1));
      p.setBrush(c.lighter(150));
      p.drawRoundedRect(r, 2, 2);
      p.setBrush(Qt::NoBrush);
    };
    box(QRectF(18, 1.5, 12, 7), base);
    box(QRectF(2, 12.5, 12, 7), left);
    box(QRectF(34, 12.5, 12, 7), right);
    box(QRectF(18, 23.5, 12, 7), kIntegrate);
    // The arrows run from box edge to box edge: from the base's lower side at y 8.5 to the tops of
    // the two sides at 12.5, then from beside those to the top of the result at 23.5.
    ArrowTo(p, QPointF(20, 8.5), QPointF(10, 12.5), kInk, 1);
    ArrowTo(p, QPointF(28, 8.5), QPointF(38, 12.5), kInk, 1);
    ArrowTo(p, QPointF(14, 18), QPointF(19, 23.5), kInk, 1);
    ArrowTo(p, QPointF(34, 18), QPointF(29, 23.5), kInk, 1);
  });
  add("base", [base](QPainter& p) {
    Page(p, QRectF(3.5, 1.5, 9, 13), base.lighter(160));
    p.setPen(Pen(base.darker(150), 1.5));
    p.drawLine(QPointF(5, 12), QPointF(11, 12));
  });
  add("edit_left", [left](QPainter& p) {
    Panes(p, 0, left.lighter(160));
    Pencil(p, QRectF(1, 6, 8, 9), kEdit);
  });
  add("edit_right", [right](QPainter& p) {
    Panes(p, 1, right.lighter(160));
    Pencil(p, QRectF(8, 6, 8, 9), kEdit);
  });
  add("comparison_method", [left, right](QPainter& p) {
    p.setPen(Pen(left, 2));
    p.drawLine(QPointF(2, 4), QPointF(14, 4));
    p.setPen(Pen(right, 2));
    p.drawLine(QPointF(2, 12), QPointF(14, 12));
    p.setPen(Pen(kInk, 1.4));
    p.drawLine(QPointF(6, 6.5), QPointF(10, 6.5));
    p.drawLine(QPointF(6, 9.5), QPointF(10, 9.5));
  });
  add("cmd_save", [](QPainter& p) {
    p.setPen(Pen(kInk, 1));
    p.setBrush(QColor(70, 100, 160));
    p.drawPolygon(QPolygonF({QPointF(1.5, 1.5), QPointF(12.5, 1.5), QPointF(14.5, 3.5), QPointF(14.5, 14.5),
                             QPointF(1.5, 14.5)}));
    p.setBrush(Qt::white);
    p.drawRect(QRectF(4, 1.5, 8, 5));
    p.setBrush(QColor(220, 220, 230));
    p.drawRect(QRectF(4, 9, 8, 5.5));
    p.setBrush(Qt::NoBrush);
  });
  add("spacer", [](QPainter& p) {
    QPen pen = Pen(kOther.lighter(150), 1);
    pen.setStyle(Qt::DotLine);
    p.setPen(pen);
    p.drawLine(QPointF(8, 0.5), QPointF(8, 15.5));
  });
  add("more_up", [](QPainter& p) {
    Triangle(p, QRectF(3.5, 9, 9, 5), kOther, true);
    p.save();
    // Flips y to 16 - y, because Triangle cannot point up. The shape given at y 9 to 14 lands at 7
    // to 2 with its tip at the top, above the grey one.
    p.translate(0, 16);
    p.scale(1, -1);
    Triangle(p, QRectF(3.5, 9, 9, 5), kInk, true);
    p.restore();
  });
  add("more_down", [](QPainter& p) {
    Triangle(p, QRectF(3.5, 2, 9, 5), kOther, true);
    Triangle(p, QRectF(3.5, 9, 9, 5), kInk, true);
  });
  add("side_by_side_icon", [](QPainter& p) {
    Sheet(p, QRectF(1.5, 3.5, 6, 9), QColor(225, 235, 250));
    Sheet(p, QRectF(8.5, 3.5, 6, 9), QColor(225, 245, 230));
  });
  add("overlay_icon", [](QPainter& p) {
    Sheet(p, QRectF(1.5, 1.5, 9, 9), QColor(225, 235, 250));
    // Set after the first sheet, so only the second is translucent and the edge of the first shows
    // through it.
    p.setOpacity(0.7);
    Sheet(p, QRectF(5.5, 5.5, 9, 9), QColor(200, 235, 210));
  });
  add("link_icon", [](QPainter& p) {
    p.setPen(Pen(kInk, 1.8));
    p.drawRoundedRect(QRectF(1.5, 5.5, 8, 5), 2.5, 2.5);
    p.drawRoundedRect(QRectF(6.5, 5.5, 8, 5), 2.5, 2.5);
  });
  add("fit_to_window_icon", [](QPainter& p) {
    Sheet(p, QRectF(1.5, 1.5, 13, 13));
    ArrowTo(p, QPointF(5.5, 5.5), QPointF(2.5, 2.5), kEdit, 1.2);
    ArrowTo(p, QPointF(10.5, 10.5), QPointF(13.5, 13.5), kEdit, 1.2);
  });
  add("actual_size_icon", [](QPainter& p) {
    Sheet(p, QRectF(1.5, 1.5, 13, 13));
    p.setPen(Pen(kEdit, 1.5));
    // Two upright strokes with a pair of dots between them read as 1:1.
    p.drawLine(QPointF(5.5, 5), QPointF(5.5, 11.5));
    p.drawLine(QPointF(10.5, 5), QPointF(10.5, 11.5));
    p.drawPoint(QPointF(8, 6.5));
    p.drawPoint(QPointF(8, 10));
  });
  add("minus_icon", [](QPainter& p) { Sign(p, QRectF(1.5, 1.5, 13, 13), kOther, '-'); });
  add("plus_icon", [](QPainter& p) { Sign(p, QRectF(1.5, 1.5, 13, 13), kOther, '+'); });
  add("inline_icon", [left, right](QPainter& p) {
    Sheet(p, QRectF(2.5, 1.5, 11, 13));
    p.setPen(Pen(left, 1.5));
    p.drawLine(QPointF(4.5, 5), QPointF(11.5, 5));
    p.setPen(Pen(right, 1.5));
    p.drawLine(QPointF(4.5, 8), QPointF(11.5, 8));
    p.setPen(Pen(kOther, 1));
    p.drawLine(QPointF(4.5, 11), QPointF(11.5, 11));
  });
  sized("qxmergeimage", 64, 64, [left, right](QPainter& p) {
    p.setPen(Pen(kIntegrate.darker(150), 2));
    p.setBrush(kIntegrate.lighter(150));
    p.drawRoundedRect(QRectF(2, 2, 60, 60), 12, 12);
    // Maps the 64 pixel canvas to 16 units, so the marks use the same measures as in the small
    // icons and their strokes grow with them.
    p.scale(4, 4);
    Merge(p, QRectF(2, 1.5, 12, 13), Qt::white);
    Dot(p, QRectF(0.8, 0.8, 3.5, 3.5), left);
    Dot(p, QRectF(11.7, 0.8, 3.5, 3.5), right);
  });

  // The print preview.
  add("all_pages", [](QPainter& p) {
    // i % 2 picks the column and i / 2, an integer division, the row, giving origins of 1.5 and
    // 8.5 in both directions.
    for (int i = 0; i < 4; ++i) Sheet(p, QRectF(1.5 + (i % 2) * 7, 1.5 + (i / 2) * 7, 6, 6));
  });
  add("facing_pages", [](QPainter& p) {
    Sheet(p, QRectF(1.5, 3.5, 6.5, 9));
    Sheet(p, QRectF(8, 3.5, 6.5, 9));
    TextLines(p, QRectF(3, 5.5, 3.5, 5), kOther, 3);
    TextLines(p, QRectF(9.5, 5.5, 3.5, 5), kOther, 3);
  });
  add("single_page", [](QPainter& p) {
    Sheet(p, QRectF(3.5, 1.5, 9, 13));
    TextLines(p, QRectF(5, 4, 6, 8), kOther, 4);
  });
  add("portrait", [](QPainter& p) {
    Sheet(p, QRectF(3.5, 1.5, 9, 13));
    Person(p, QPointF(8, 4), 0.5, kEdit);
  });
  add("landscape", [](QPainter& p) {
    Sheet(p, QRectF(1.5, 3.5, 13, 9));
    p.setPen(Pen(kAdd, 1.2));
    p.drawPolyline(QPolygonF({QPointF(2.5, 11.5), QPointF(6, 7), QPointF(8.5, 9.5), QPointF(11, 6),
                              QPointF(13.5, 11.5)}));
  });
  add("first_page", [](QPainter& p) {
    p.setPen(Pen(kInk, 2));
    p.drawLine(QPointF(3, 3), QPointF(3, 13));
    p.save();
    // Mirrors the triangle so that it points left: its box from x 4 to 12 keeps its place, and the
    // tip moves from 12 to 4, next to the bar at 3. last_page is the same picture without the
    // mirroring.
    p.translate(16, 0);
    p.scale(-1, 1);
    Triangle(p, QRectF(4, 3, 8, 10), kInk, false);
    p.restore();
  });
  add("last_page", [](QPainter& p) {
    p.setPen(Pen(kInk, 2));
    p.drawLine(QPointF(13, 3), QPointF(13, 13));
    Triangle(p, QRectF(4, 3, 8, 10), kInk, false);
  });
  add("fit_width", [](QPainter& p) {
    Sheet(p, QRectF(3.5, 1.5, 9, 13));
    ArrowTo(p, QPointF(8, 8), QPointF(1, 8), kEdit, 1.2);
    ArrowTo(p, QPointF(8, 8), QPointF(15, 8), kEdit, 1.2);
  });
  add("page_setup", [](QPainter& p) {
    Sheet(p, QRectF(1.5, 1.5, 9, 12));
    Gear(p, QPointF(11, 11), 2.6, kOther);
  });
  add("print", [](QPainter& p) {
    Sheet(p, QRectF(4.5, 1.5, 7, 5));
    p.setPen(Pen(kInk, 1));
    p.setBrush(QColor(150, 150, 160));
    p.drawRoundedRect(QRectF(1.5, 6, 13, 6), 1.5, 1.5);
    p.setBrush(Qt::white);
    // The printed sheet is drawn after the body, so it appears to come out of the front.
    p.drawRect(QRectF(4.5, 10, 7, 5));
    p.setBrush(Qt::NoBrush);
    Dot(p, QRectF(11.5, 7, 2, 2), kAdd);
  });

  // The time-lapse view.
  sized("aging_legend", 64, 12, [](QPainter& p) {
    QLinearGradient ramp(QPointF(0, 0), QPointF(64, 0));
    ramp.setColorAt(0, QColor(230, 60, 40));
    ramp.setColorAt(0.5, QColor(245, 210, 70));
    ramp.setColorAt(1, QColor(90, 130, 210));
    p.setPen(Pen(kInk, 1));
    p.setBrush(ramp);
    p.drawRect(QRectF(0.5, 0.5, 63, 11));
    p.setBrush(Qt::NoBrush);
  });
  add("aging_icon", [](QPainter& p) {
    for (int i = 0; i < 4; ++i) {
      p.setPen(Qt::NoPen);
      // The hues are 10, 65, 120 and 175. fromHsv accepts a hue only up to 359, which limits how
      // many bands this step allows.
      p.setBrush(QColor::fromHsv(10 + i * 55, 180, 230));
      p.drawRect(QRectF(1.5, 1.5 + i * 3.5, 13, 3));
    }
    p.setBrush(Qt::NoBrush);
  });
  add("start_rev", [](QPainter& p) {
    p.setPen(Pen(kAdd, 2));
    p.drawLine(QPointF(3, 2), QPointF(3, 14));
    ArrowTo(p, QPointF(3, 8), QPointF(14, 8), kInk, 1.4);
  });
  add("end_rev", [](QPainter& p) {
    p.setPen(Pen(kDelete, 2));
    p.drawLine(QPointF(13, 2), QPointF(13, 14));
    ArrowTo(p, QPointF(2, 8), QPointF(12, 8), kInk, 1.4);
  });
  add("lifetimes", [](QPainter& p) {
    // The start and end of each bar along x; the bars lie at y 3.5, 8 and 12.5.
    const qreal spans[][2] = {{1.5, 9}, {4, 14.5}, {7, 12}};
    for (int i = 0; i < 3; ++i) {
      p.setPen(Pen(QColor::fromHsv(200 + i * 40, 160, 200), 2.5));
      p.drawLine(QPointF(spans[i][0], 3.5 + i * 4.5), QPointF(spans[i][1], 3.5 + i * 4.5));
    }
  });
  add("slider_left", [](QPainter& p) {
    SliderTrack(p);
    Knob(p, 4, kEdit, -1);
  });
  add("slider_right", [](QPainter& p) {
    SliderTrack(p);
    Knob(p, 12, kEdit, 1);
  });
  add("slider_single_rev", [](QPainter& p) {
    SliderTrack(p);
    Knob(p, 8, kEdit, 0);
  });
  add("slider_diff_left", [](QPainter& p) {
    SliderTrack(p);
    Knob(p, 5, kIntegrate, -1);
  });
  add("slider_diff_right", [](QPainter& p) {
    SliderTrack(p);
    Knob(p, 11, kIntegrate, 1);
  });
  add("slider_diff_center", [](QPainter& p) {
    SliderTrack(p);
    Knob(p, 8, kIntegrate, 0);
  });
  add("history_mode_icon", [](QPainter& p) {
    Clock(p, QRectF(1.5, 1.5, 10, 10), Qt::white, 270, 0);
    p.setPen(Pen(kEdit, 1.4));
    p.drawLine(QPointF(9, 13), QPointF(15, 13));
    p.drawLine(QPointF(11, 15), QPointF(15, 15));
  });

  // The admin tool.
  add("admin_icon", [admin](QPainter& p) {
    // The screen goes first, since it fills the face that the gear stands on.
    Screen(p, admin.lighter(150));
    Gear(p, QPointF(8, 7), 2.3, Qt::white);
  });
  sized("admin_slider", 16, 32, [admin](QPainter& p) {
    p.setPen(Pen(kOther, 1));
    p.setBrush(QColor(220, 220, 225));
    p.drawRoundedRect(QRectF(6.5, 1.5, 3, 29), 1.5, 1.5);
    p.setPen(Pen(admin.darker(150), 1));
    p.setBrush(admin);
    p.drawRoundedRect(QRectF(2.5, 12.5, 11, 7), 2, 2);
    p.setBrush(Qt::NoBrush);
  });
  add("alert_icon", [](QPainter& p) {
    // A bell.
    p.setPen(Pen(QColor(150, 110, 0), 1));
    p.setBrush(QColor(245, 200, 40));
    QPainterPath bell(QPointF(2, 12.5));
    // The two curves mirror each other about x 8: the control points 4 and 3 on the left answer to
    // 12 and 13 on the right. closeSubpath then draws the lower edge.
    bell.cubicTo(QPointF(4, 11), QPointF(3, 2), QPointF(8, 2));
    bell.cubicTo(QPointF(13, 2), QPointF(12, 11), QPointF(14, 12.5));
    bell.closeSubpath();
    p.drawPath(bell);
    p.drawEllipse(QRectF(6.5, 12.5, 3, 3));
    p.setBrush(Qt::NoBrush);
  });
  add("connection_icon", [](QPainter& p) { Plug(p, kAdd.lighter(140), false); });
  add("connection_disconnected", [](QPainter& p) { Plug(p, QColor(200, 200, 200), true); });
  add("delete_permission_icon", [](QPainter& p) {
    Key(p, kLock);
    Cross(p, QRectF(9, 1, 6.5, 6.5), kDelete);
  });
  add("insert_permission_icon", [](QPainter& p) {
    Key(p, kLock);
    Plus(p, QRectF(9, 1, 6.5, 6.5), kAdd);
  });
  add("home_icon", [](QPainter& p) {
    p.setPen(Pen(kInk, 1));
    p.setBrush(QColor(230, 120, 90));
    p.drawPolygon(QPolygonF({QPointF(8, 1.5), QPointF(15, 8), QPointF(1, 8)}));
    p.setBrush(QColor(245, 235, 210));
    p.drawRect(QRectF(3.5, 8, 9, 6.5));
    p.setBrush(QColor(150, 100, 50));
    p.drawRect(QRectF(7, 10.5, 2.5, 4));
    p.setBrush(Qt::NoBrush);
  });
  add("key_icon", [](QPainter& p) { Key(p, kLock); });
  add("monitor_icon", [](QPainter& p) {
    Screen(p, QColor(30, 40, 50));
    p.setPen(Pen(QColor(120, 230, 120), 1.2));
    p.drawPolyline(QPolygonF({QPointF(2.5, 8), QPointF(5, 8), QPointF(6.5, 4.5), QPointF(8.5, 10.5),
                              QPointF(10, 7), QPointF(13.5, 7)}));
  });
  add("new_depot_icon", [](QPainter& p) {
    Cylinder(p, QColor(110, 150, 200));
    Plus(p, QRectF(9, 9, 7, 7), kAdd);
  });
  add("new_group_icon", [](QPainter& p) {
    Person(p, QPointF(4.5, 2), 0.75, QColor(120, 180, 120));
    Person(p, QPointF(9, 3.5), 0.75, QColor(90, 150, 210));
    Plus(p, QRectF(9.5, 9.5, 6.5, 6.5), kAdd);
  });
  add("new_user_icon", [](QPainter& p) {
    Person(p, QPointF(6.5, 1.5), 1, QColor(90, 150, 210));
    Plus(p, QRectF(9.5, 9.5, 6.5, 6.5), kAdd);
  });
  add("nonexistent_user_icon", [](QPainter& p) { Person(p, QPointF(8, 1.5), 1.1, kOther, Qt::DotLine); });
  add("settings_icon", [](QPainter& p) { Gear(p, QPointF(8, 8), 4.5, kOther); });
  add("super_user", [](QPainter& p) {
    // The star is drawn after the figure and reaches down to y 4, half a unit over the head, which
    // starts at 3.5.
    Person(p, QPointF(8, 3.5), 1, QColor(200, 80, 80));
    Star(p, QRectF(5.5, 0, 5, 4), QColor(230, 170, 0));
  });
  add("table_icon", [](QPainter& p) {
    p.setPen(Pen(kInk, 1));
    p.setBrush(Qt::white);
    p.drawRect(QRectF(1.5, 2.5, 13, 11));
    p.setBrush(QColor(190, 205, 230));
    p.drawRect(QRectF(1.5, 2.5, 13, 3));
    p.drawLine(QPointF(1.5, 9.5), QPointF(14.5, 9.5));
    p.drawLine(QPointF(6, 2.5), QPointF(6, 13.5));
    p.drawLine(QPointF(10.5, 2.5), QPointF(10.5, 13.5));
    p.setBrush(Qt::NoBrush);
  });
  add("users_and_groups_icon", [](QPainter& p) {
    Person(p, QPointF(4, 3), 0.7, QColor(120, 180, 120));
    Person(p, QPointF(8, 1.5), 0.8, QColor(200, 150, 80));
    Person(p, QPointF(12, 3), 0.7, QColor(90, 150, 210));
  });

  // The rest of the main window's images.
  add("clear_icon", [](QPainter& p) {
    // An eraser.
    p.setPen(Pen(kInk, 1));
    p.setBrush(QColor(240, 150, 170));
    p.drawPolygon(QPolygonF({QPointF(6, 3), QPointF(14.5, 8.5), QPointF(10, 14), QPointF(1.5, 8.5)}));
    p.setBrush(Qt::white);
    // The white part is the lower left end of the same parallelogram: it shares the corners (1.5,
    // 8.5) and (10, 14), and its other two lie on the long shape's edges.
    p.drawPolygon(QPolygonF({QPointF(1.5, 8.5), QPointF(4, 5.5), QPointF(12.5, 11), QPointF(10, 14)}));
    p.setBrush(Qt::NoBrush);
  });
  add("close_icon_mac", [](QPainter& p) {
    Circle(p, QRectF(2, 2, 12, 12), QColor(240, 90, 80), QColor(190, 60, 50));
    p.setPen(Pen(QColor(120, 20, 20), 1.3));
    p.drawLine(QPointF(5.5, 5.5), QPointF(10.5, 10.5));
    p.drawLine(QPointF(10.5, 5.5), QPointF(5.5, 10.5));
  });
  add("close_icon_windows", [](QPainter& p) {
    p.setPen(Pen(kInk, 1.5));
    p.drawLine(QPointF(3.5, 3.5), QPointF(12.5, 12.5));
    p.drawLine(QPointF(12.5, 3.5), QPointF(3.5, 12.5));
  });
  add("cmd_undo", [](QPainter& p) { TurnArrow(p, kEdit, true); });
  add("cmd_redo", [](QPainter& p) { TurnArrow(p, kAdd, false); });
  add("date", [](QPainter& p) {
    p.setPen(Pen(kInk, 1));
    p.setBrush(Qt::white);
    p.drawRect(QRectF(1.5, 2.5, 13, 12));
    p.setBrush(kDelete);
    p.drawRect(QRectF(1.5, 2.5, 13, 3.5));
    p.setBrush(Qt::NoBrush);
    p.setPen(Pen(kInk, 1.2));
    // Six points for days, three columns by two rows, at x 4.5, 8 and 11.5 and y 8.5 and 12.
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 2; ++j) p.drawPoint(QPointF(4.5 + i * 3.5, 8.5 + j * 3.5));
  });
  add("folder_history_icon", [](QPainter& p) {
    Folder(p, QColor(245, 205, 90));
    Clock(p, QRectF(7.5, 7.5, 8, 8), Qt::white, 90, 0);
  });
  add("goto_icon", [](QPainter& p) {
    Page(p, QRectF(6.5, 1.5, 8, 13), Qt::white);
    ArrowTo(p, QPointF(1, 8), QPointF(11, 8), kEdit, 1.8);
  });
  sized("info_icon_large", 32, 32, [](QPainter& p) { Sign(p, QRectF(2, 2, 28, 28), kEdit, 'i'); });
  add("integ_normal", [](QPainter& p) { ArrowTo(p, QPointF(2, 8), QPointF(14.5, 8), kIntegrate, 2); });
  add("integ_branch", [](QPainter& p) {
    Fork(p, QRectF(1, 1, 10, 10), kBranch);
    ArrowTo(p, QPointF(8, 12), QPointF(15, 12), kIntegrate, 1.5);
  });
  add("integ_error", [](QPainter& p) {
    ArrowTo(p, QPointF(1, 5), QPointF(13, 5), kIntegrate, 1.6);
    Cross(p, QRectF(8, 8, 7.5, 7.5), kDelete);
  });
  add("line_numbers", [](QPainter& p) {
    p.setPen(Pen(kOther, 1));
    p.drawLine(QPointF(5.5, 1), QPointF(5.5, 15));
    p.setPen(Pen(kInk, 1.2));
    for (int i = 0; i < 3; ++i) {
      p.drawLine(QPointF(3, 3 + i * 4.5), QPointF(3, 5.5 + i * 4.5));
      p.drawLine(QPointF(7.5, 4 + i * 4.5), QPointF(14.5, 4 + i * 4.5));
    }
  });
  add("pending_resolve_tooltip", [](QPainter& p) {
    Changelist(p, QColor(200, 60, 60), Qt::white);
    Diamond(p, QRectF(6, 6, 10, 10), QColor(230, 160, 0));
  });
  add("shelved_tooltip", [](QPainter& p) { Tray(p, QRectF(1.5, 3.5, 13, 11), QColor(170, 140, 100)); });
  add("qxv_16", [](QPainter& p) {
    p.setPen(Pen(kEdit.darker(150), 1));
    p.setBrush(kEdit);
    p.drawRoundedRect(QRectF(0.5, 0.5, 15, 15), 3, 3);
    // The shift is in scaled units: the store's left edge comes to 0.75 * (2.7 + 2.5) = 3.9 and
    // its right edge to 0.75 * (2.7 + 13.5) = 12.15, so it sits centred in the tile.
    p.scale(0.75, 0.75);
    p.translate(2.7, 2.2);
    Cylinder(p, Qt::white);
  });
  sized("qxvimage", 64, 64, [](QPainter& p) {
    QLinearGradient sky(QPointF(0, 0), QPointF(0, 64));
    sky.setColorAt(0, kEdit.lighter(160));
    sky.setColorAt(1, kEdit);
    p.setPen(Pen(kEdit.darker(150), 2));
    p.setBrush(sky);
    p.drawRoundedRect(QRectF(2, 2, 60, 60), 12, 12);
    p.scale(3.5, 3.5);
    p.translate(0.3, 0.3);
    Cylinder(p, QColor(245, 245, 250));
  });
  add("revision_icon_bundle", [](QPainter& p) {
    // Counts down so that the last card is painted first: card 0, the lightest and furthest up and
    // left, ends on top. The cards behind are 15 darker at each step.
    for (int i = 2; i >= 0; --i) {
      p.setPen(Pen(kInk, 1));
      p.setBrush(QColor(240 - i * 15, 240 - i * 15, 230 - i * 15));
      p.drawRoundedRect(QRectF(1.5 + i * 2.5, 1.5 + i * 2.5, 8, 9), 1.5, 1.5);
    }
    p.setBrush(Qt::NoBrush);
  });
  add("sort_icon", [](QPainter& p) {
    ArrowTo(p, QPointF(4, 2), QPointF(4, 14.5), kInk, 1.4);
    p.setPen(Pen(kEdit, 1.4));
    // The three lines grow longer downwards, ending at x 9.5, 11.7 and 13.9.
    for (int i = 0; i < 3; ++i) p.drawLine(QPointF(8, 3.5 + i * 4.5), QPointF(9.5 + i * 2.2, 3.5 + i * 4.5));
  });
  add("vscript_custom_icon", [](QPainter& p) {
    Page(p, QRectF(1.5, 1.5, 11, 13), QColor(250, 245, 220));
    p.setPen(Pen(kBranch, 1.3));
    p.drawPolyline(QPolygonF({QPointF(5.5, 5.5), QPointF(3.5, 8), QPointF(5.5, 10.5)}));
    p.drawPolyline(QPolygonF({QPointF(8.5, 5.5), QPointF(10.5, 8), QPointF(8.5, 10.5)}));
    Gear(p, QPointF(12.5, 12.5), 2, kOther);
  });
  return out;
}

// Draws the pictures into OUTDIR/images and lists them in OUTDIR/QRC, with
// the extra entries (alias, file) after them; whether it could.
bool WriteList(const QString& outDir, const char* qrcName, const std::vector<Picture>& pictures,
               const std::vector<std::pair<QByteArray, QByteArray>>& extra = {}) {
  // The list is put together in memory and written only after every image was saved. If an image
  // fails, the function returns early, with the images saved so far left in place and the list
  // file untouched.
  QString qrc;
  QTextStream list(&qrc);
  list << "<!DOCTYPE RCC>\n<RCC version=\"1.0\">\n<qresource prefix=\"/\">\n";
  for (const Picture& picture : pictures) {
    QImage image(picture.width, picture.height, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds undefined memory, so without this the parts a picture does not paint
    // would contain rubbish. The badges depend on those parts being fully transparent.
    image.fill(Qt::transparent);
    {
      // The inner block ends the painter before the image is saved; an image should not be read or
      // written out while a painter is still active on it.
      QPainter p(&image);
      p.setRenderHint(QPainter::Antialiasing);
      picture.draw(p);
    }
    const QString file = QStringLiteral("images/%1.png").arg(QString::fromLatin1(picture.name));
    // The folder must already exist, as save does not create it; main does so beforehand.
    if (!image.save(outDir + QLatin1Char('/') + file, "PNG")) {
      std::fprintf(stderr, "qx_drawimages: cannot write %s\n", qPrintable(file));
      return false;
    }
    // For "bookmark" this gives the path ":/bookmark.png"; a picture with an alias of its own is
    // listed under exactly that.
    const QByteArray alias = picture.alias.isEmpty() ? picture.name + ".png" : picture.alias;
    // The names go into the XML without escaping, so they have to stay free of characters such as
    // & and <. The file is given relative to the list, which stands one level above images.
    list << "  <file alias=\"" << QString::fromLatin1(alias) << "\">" << file << "</file>\n";
  }
  // These entries only refer to a file; nothing here draws it or checks for it, so it has to come
  // from another call.
  for (const auto& entry : extra)
    list << "  <file alias=\"" << QString::fromLatin1(entry.first) << "\">" << QString::fromLatin1(entry.second)
         << "</file>\n";
  list << "</qresource>\n</RCC>\n";
  list.flush();
  QFile out(outDir + QLatin1Char('/') + QLatin1String(qrcName));
  // write is tried only when open has succeeded. Truncate drops an older, longer list, whose tail
  // would otherwise remain after the new text.
  if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate) || out.write(qrc.toUtf8()) < 0) {
    std::fprintf(stderr, "qx_drawimages: cannot write %s\n", qrcName);
    return false;
  }
  return true;
}

}  // namespace

// Returns 2 for wrong usage, 1 when something could not be made and 0 when both lists are written,
// so the build can stop on failure. No QGuiApplication is created: painting shapes onto a QImage
// works without one, but drawing text does not, so a picture has to build its letters from
// strokes.
int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: qx_drawimages OUTDIR\n");
    return 2;
  }
  const QString outDir = QString::fromLocal8Bit(argv[1]);
  // mkpath creates missing parents and also succeeds when the folder is already there, so the tool
  // can run again over an earlier output.
  if (!QDir().mkpath(outDir + QStringLiteral("/images"))) {
    std::fprintf(stderr, "qx_drawimages: cannot make %s/images\n", argv[1]);
    return 1;
  }
  // This call has to come first: it writes images/wizardQX.png, which the applet list below names
  // as an extra entry without drawing it. If it fails, the second list is not attempted.
  if (!WriteList(outDir, "images.qrc", Pictures())) return 1;
  // The applet catalogue names the wizard's side picture with ".png".
  if (!WriteList(outDir, "appletimages.qrc", AppletPictures(), {{"wizardQX.png", "images/wizardQX.png"}})) return 1;
  return 0;
}
