#include "desktop/gui/linenumbers.h"

#include <QAbstractScrollArea>
#include <QApplication>
#include <QCoreApplication>
#include <QEvent>
#include <QPainter>
#include <QPaintEvent>
#include <QRegularExpression>

#include "desktop/settings/platform.h"

GutterWidget::GutterWidget(QWidget* parent) : QWidget(parent), annotation(QApplication::font()) {
  updateAnnotationFont();
}

void GutterWidget::setScrollValue(int value) {
  const int dy = scrollPos - value;
  scrollPos = value;
  scrollContentsBy(dy);
}

void GutterWidget::scrollContentsBy(int dy) {
  scroll(0, dy);
  // The text's top inset scrolled down with the content.
  if (dy > 0) update(0, dy, width(), 4);
}

void GutterWidget::updateAnnotationFont() {
  const QFont base = QApplication::font();
  QFont next(base.family());
  next.setWeight(base.weight());
  next.setItalic(base.italic());
  next.setPointSize((font().pointSize() - 9) / 5 + 9);
  if (next != annotation) annotation = next;
}

bool GutterWidget::event(QEvent* e) {
  QWidget::event(e);
  if (e->isAccepted()) return true;
  const QEvent::Type type = e->type();
  if (type != QEvent::MouseButtonPress && type != QEvent::Wheel) return false;
  QAbstractScrollArea* area = qobject_cast<QAbstractScrollArea*>(parentWidget());
  if (!area) return false;
  e->setAccepted(false);
  // Clears the spontaneous flag: sendEvent marks it as the program's own.
  QCoreApplication::sendEvent(area->viewport(), e);
  return true;
}

void GutterWidget::changeEvent(QEvent* e) {
  if (e->type() == QEvent::FontChange) {
    updateAnnotationFont();
    return;
  }
  QWidget::changeEvent(e);
}

LineNumbers::LineNumbers(QWidget* parent) : GutterWidget(parent) { setContentsMargins(5, 0, 5, 0); }

void LineNumbers::setLineCount(int numLines) {
  if (numLines == count) return;
  count = numLines;
  updateGeometry();
  update();
}

QSize LineNumbers::minimumSizeHint() const {
  const QMargins m = contentsMargins();
  const int w = QFontMetrics(annotationFont()).horizontalAdvance(QString::number(count + 1));
  return QSize(m.left() + m.right() + w, m.top() + m.bottom() + Platform::lineHeight(fontMetrics()));
}

void LineNumbers::changeEvent(QEvent* e) {
  GutterWidget::changeEvent(e);
  if (e->type() == QEvent::FontChange) {
    update();
    updateGeometry();
  }
}

void LineNumbers::paintEvent(QPaintEvent* e) {
  QPainter painter(this);
  painter.setFont(annotationFont());
  const int lh = qMax(1, Platform::lineHeight(fontMetrics()));
  const int s = scrollValue();
  const int first = (s + e->rect().top()) / lh + 1;
  const int last = qMin(count, (s + e->rect().bottom()) / lh + 1);
  const int right = width() - 1 - contentsMargins().left();
  for (int t = first; t <= last; ++t) {
    const QRect box(0, (t - 1) * lh - s + 4, right + 1, lh);
    painter.drawText(box, Qt::AlignRight | Qt::AlignVCenter, QString::number(t));
  }
  painter.setPen(Qt::lightGray);
  painter.drawLine(width() - 1, 0, width() - 1, height());
  e->accept();
}

WhiteSpaceSyntaxHighlighter::WhiteSpaceSyntaxHighlighter(QObject* parent) : QSyntaxHighlighter(parent) {}

void WhiteSpaceSyntaxHighlighter::highlightBlock(const QString& text) {
  static const QRegularExpression runs(QStringLiteral("\\t+|\\s+"));
  QTextCharFormat grey;
  grey.setForeground(QBrush(Qt::darkGray));
  for (auto it = runs.globalMatch(text); it.hasNext();) {
    const QRegularExpressionMatch m = it.next();
    setFormat(m.capturedStart(), m.capturedLength(), grey);
  }
}
