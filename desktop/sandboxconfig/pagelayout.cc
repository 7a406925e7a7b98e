/*
 * Builds the scrolling page grid, moves rectangles back into an area, and paints elided text. In
 * both widgets shownText computes the cut from the current width at each call and text() is left
 * alone, so nothing has to be restored when the width grows. The label also derives its tool tip
 * from that result; the line edit leaves tool tips to its owner.
 */
#include "desktop/sandboxconfig/pagelayout.h"

#include <QFrame>
#include <QGridLayout>
#include <QPainter>
#include <QResizeEvent>
#include <QScrollArea>
#include <QStyle>
#include <QStyleOptionFrame>
#include <QVBoxLayout>

namespace {

// What a value's row needs at least: a few characters and the ellipsis.
constexpr int kLeastCharacters = 12;
// The margin QLineEdit keeps on each side of its text, inside its contents.
constexpr int kLineEditMargin = 2;

}  // namespace

QGridLayout* ScrollingGrid(QWidget* page) {
  auto* outer = new QVBoxLayout(page);
  outer->setContentsMargins(0, 0, 0, 0);
  auto* scroll = new QScrollArea(page);
  scroll->setObjectName(QStringLiteral("pageScrollArea"));
  scroll->setFrameShape(QFrame::NoFrame);
  // Lets the content grow with the viewport; without it the grid would keep its own size in a
  // larger page.
  scroll->setWidgetResizable(true);
  // The wizard paints its page background; the scroll area keeps to it.
  scroll->setBackgroundRole(QPalette::NoRole);
  scroll->viewport()->setAutoFillBackground(false);
  auto* content = new QWidget(scroll);
  content->setObjectName(QStringLiteral("pageContent"));
  content->setAutoFillBackground(false);
  scroll->setWidget(content);
  outer->addWidget(scroll);
  return new QGridLayout(content);
}

QRect WithinArea(QRect rect, const QRect& area) {
  if (rect.right() > area.right()) rect.moveRight(area.right());
  if (rect.bottom() > area.bottom()) rect.moveBottom(area.bottom());
  // Left and top are corrected last so that they win. With an area of 0 to 99 and a rectangle 150
  // wide at 20, the right edge moves to 99, the left to -50, then back to 0.
  if (rect.left() < area.left()) rect.moveLeft(area.left());
  if (rect.top() < area.top()) rect.moveTop(area.top());
  return rect;
}

ElidedLabel::ElidedLabel(QWidget* parent) : QLabel(parent) {
  setTextFormat(Qt::PlainText);
  setWordWrap(false);
  // Ignored keeps the width of a long text from widening the layout.
  setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
  setTextInteractionFlags(Qt::NoTextInteraction);
}

// QLabel's setText is not virtual: a call through a QLabel pointer skips this one and leaves the
// old tip until the next resize.
void ElidedLabel::setText(const QString& text) {
  QLabel::setText(text);
  updateTip();
  updateGeometry();
}

QSize ElidedLabel::minimumSizeHint() const {
  const QFontMetrics fm = fontMetrics();
  const QMargins m = contentsMargins();
  // A short text asks for just its own width; with characters averaging 7 pixels, a 300 pixel text
  // asks for 84.
  const int least = qMin(fm.horizontalAdvance(text()), fm.averageCharWidth() * kLeastCharacters);
  return QSize(least + m.left() + m.right(), fm.height() + m.top() + m.bottom());
}

QSize ElidedLabel::sizeHint() const {
  const QFontMetrics fm = fontMetrics();
  const QMargins m = contentsMargins();
  return QSize(fm.horizontalAdvance(text()) + m.left() + m.right(), fm.height() + m.top() + m.bottom());
}

QString ElidedLabel::shownText() const {
  return fontMetrics().elidedText(text(), Qt::ElideMiddle, contentsRect().width());
}

void ElidedLabel::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  style()->drawItemText(&painter, contentsRect(), alignment(), palette(), isEnabled(), shownText(),
                        foregroundRole());
}

void ElidedLabel::resizeEvent(QResizeEvent* event) {
  QLabel::resizeEvent(event);
  // The width decides whether the text is cut, so the tip can change without a new text.
  updateTip();
}

// An empty tip removes the one set while the text was cut.
void ElidedLabel::updateTip() { setToolTip(shownText() == text() ? QString() : text()); }

ElidedLineEdit::ElidedLineEdit(QWidget* parent) : QLineEdit(parent) {}

QRect ElidedLineEdit::textArea() const {
  QStyleOptionFrame panel;
  initStyleOption(&panel);
  const QRect contents = style()->subElementRect(QStyle::SE_LineEditContents, &panel, this);
  // Contents 200 pixels wide with no text margins leave 196 for the text.
  return contents.marginsRemoved(textMargins()).adjusted(kLineEditMargin, 0, -kLineEditMargin, 0);
}

QString ElidedLineEdit::shownText() const {
  // Other echo modes return the whole text so that paintEvent leaves the drawing to QLineEdit,
  // which masks it; eliding here would show a password.
  if (hasFocus() || echoMode() != QLineEdit::Normal) return text();
  return fontMetrics().elidedText(text(), Qt::ElideMiddle, textArea().width());
}

void ElidedLineEdit::paintEvent(QPaintEvent* event) {
  const QString shown = shownText();
  // An uncut text, the empty one included, is painted by QLineEdit itself, with its cursor,
  // selection and placeholder.
  if (shown == text()) {
    QLineEdit::paintEvent(event);
    return;
  }
  QPainter painter(this);
  QStyleOptionFrame panel;
  initStyleOption(&panel);
  // The frame and background come first, since QLineEdit's own painting is skipped here and the
  // panel would cover the text.
  style()->drawPrimitive(QStyle::PE_PanelLineEdit, &panel, &painter, this);
  painter.setPen(palette().color(isEnabled() ? QPalette::Normal : QPalette::Disabled, QPalette::Text));
  painter.drawText(textArea(), Qt::AlignLeft | Qt::AlignVCenter, shown);
}
