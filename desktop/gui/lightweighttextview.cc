#include "desktop/gui/lightweighttextview.h"

#include <QAbstractTextDocumentLayout>
#include <QApplication>
#include <QEvent>
#include <QFontInfo>
#include <QFontMetrics>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QDebug>

#include "desktop/gui/linenumbers.h"
#include "desktop/gui/lwtvdocuments.h"
#include "desktop/settings/platform.h"

namespace {

// The window document's margin, which is also the inset of the contents
// at the left and the top.
const int kInset = 4;

}  // namespace

// ---- Doc

LightweightTextView::Doc::~Doc() = default;

bool LightweightTextView::Doc::attributesForLines(QVector<StyleRecord*>&, int) const { return false; }

CursorPos LightweightTextView::Doc::lastPositionWithChecks() const {
  const CursorPos last = lastPosition();
  return last.isValid() ? last : CursorPos(0, 0);
}

QString LightweightTextView::Doc::textWithChecks(const CursorPos& from, const CursorPos& to) const {
  const CursorPos last = lastPositionWithChecks();
  CursorPos a = from.isValid() ? from : CursorPos(0, 0);
  CursorPos b = to.isValid() ? to : CursorPos(0, 0);
  if (a > last) a = last;
  if (b > last) b = last;
  if (b < a) return QString();
  if (a == b) return QString(QLatin1String(""));
  return text(a, b);
}

LightweightTextView::Doc::StyleRecord LightweightTextView::Doc::recordForLine(int line) const {
  QVector<StyleRecord*> one;
  StyleRecord record = ZeroRecord();
  one.append(&record);
  attributesForLines(one, line);
  return record;
}

void LightweightTextView::Doc::registerView(LightweightTextView* view) {
  if (views.contains(view)) {
    qDebug() << "LightweightTextView" << static_cast<const void*>(view) << "already registered! Ignoring.";
    return;
  }
  views.append(view);
}

void LightweightTextView::Doc::unregisterView(LightweightTextView* view) {
  if (views.removeAll(view) == 0)
    qDebug() << "LightweightTextView" << static_cast<const void*>(view) << "never registered! Ignoring removal.";
}

void LightweightTextView::Doc::notifyViewsDocumentChanged(DocumentChanges changes) {
  const QList<LightweightTextView*> copy = views;
  for (LightweightTextView* view : copy) view->updateForDocumentChanges(changes);
}

const LightweightTextView::Doc::StyleRecord& LightweightTextView::Doc::ZeroRecord() {
  static const StyleRecord zero;
  return zero;
}

QFont LightweightTextView::Doc::FontFromAttributes(const QFont& font, const StyleRecord& record) {
  QFont f(font);
  if (record.attributes & StyleRecord::Bold) f.setWeight(75);
  if (record.attributes & StyleRecord::Italic) f.setStyle(QFont::StyleItalic);
  if (record.attributes & StyleRecord::Underline) f.setUnderline(true);
  if (record.attributes & StyleRecord::StrikeOut) f.setStrikeOut(true);
  return f;
}

namespace {

// Walks text as the views measure it: tabs to the next stop, one "m" per
// character in a fixed-pitch font. visit gets each index and the width
// after it, and stops the walk by returning true; the index it stopped at,
// or -1.
template <class Visit>
int WalkWidths(const QFont& font, int tabWidth, const QString& text, Visit visit) {
  const QFontMetrics metrics(font);
  const bool fixed = QFontInfo(font).fixedPitch();
  const int m = fixed ? metrics.horizontalAdvance(QLatin1Char('m')) : 0;
  int w = 0;
  for (int i = 0; i < text.length(); ++i) {
    const QChar c = text.at(i);
    if (c == QLatin1Char('\t')) {
      if (tabWidth > 0) w += tabWidth - (w % tabWidth);
    } else {
      w += fixed ? m : metrics.horizontalAdvance(c);
    }
    if (visit(i, w)) return i;
  }
  return -1;
}

}  // namespace

int LightweightTextView::Doc::StringWidth(const QFont& font, int tabWidth, const QString& text) {
  int width = 0;
  WalkWidths(font, tabWidth, text, [&width](int, int w) {
    width = w;
    return false;
  });
  return width;
}

int LightweightTextView::Doc::CharAtPixel(const QFont& font, int tabWidth, const QString& text, int x) {
  if (text.isEmpty()) return 0;
  const int hit = WalkWidths(font, tabWidth, text, [x](int, int w) { return w > x; });
  return hit >= 0 ? hit : text.length() - 1;
}

// ---- view: construction and document

LightweightTextView::LightweightTextView(QWidget* parent)
    : QAbstractScrollArea(parent),
      Responder(this),
      windowDocument(new QTextDocument(this)),
      lineNumbers(nullptr),
      windowCursor(nullptr),
      tripleClickTimer(this),
      autoScrollTimer(this),
      dragTimer(this) {
  // An unfocused selection keeps the normal text colour.
  QPalette pal = palette();
  pal.setBrush(QPalette::Inactive, QPalette::HighlightedText, pal.brush(QPalette::Active, QPalette::Text));
  pal.setBrush(QPalette::Disabled, QPalette::HighlightedText, pal.brush(QPalette::Active, QPalette::Text));
  setPalette(pal);
  windowDocument->setDefaultFont(font());
  windowCursor = new QTextCursor(windowDocument);
  lineNumbers = new LineNumbers(this);
  lineNumbers->setObjectName(QStringLiteral("lightweighttextview_linenumbers"));
  registerToPaintGutterBackground(lineNumbers);
  connect(verticalScrollBar(), &QScrollBar::valueChanged, lineNumbers, &GutterWidget::setScrollValue);
  setLineNumbersVisible(false);
  layoutViewport();
  updateTabStopWidth();
  updateScrollBarLineSize();
  updateScrollBarPageSize();
  tripleClickTimer.setSingleShot(true);
  autoScrollTimer.setInterval(100);
  dragTimer.setSingleShot(true);
  connect(&dragTimer, &QTimer::timeout, this, &LightweightTextView::startDragOfSelectedText);
  connect(&autoScrollTimer, &QTimer::timeout, this, &LightweightTextView::selectAndScrollForCurrentMousePoint);
  viewport()->setCursor(Qt::IBeamCursor);
  auto* highlighter = new WhiteSpaceSyntaxHighlighter(this);
  highlighter->setDocument(windowDocument);
}

LightweightTextView::~LightweightTextView() {
  delete windowCursor;
  qDeleteAll(styleRecords);
  if (doc) doc->unregisterView(this);
}

void LightweightTextView::setDocument(Doc* document) {
  if (document == doc.get()) return;
  if (doc) doc->unregisterView(this);
  doc.reset(document);
  if (doc) doc->registerView(this);
  clearSelection();
  updateForDocumentChanges(Doc::TextChanged | Doc::AttributesChanged);
}

void LightweightTextView::setPlainText(const QString& text) { setDocument(new LWTVStringDocument(text)); }

void LightweightTextView::clear() { setPlainText(QString()); }

void LightweightTextView::append(const QString& text) {
  if (text.isEmpty()) return;
  QString all = toPlainText();
  if (!all.isEmpty()) all += QLatin1Char('\n');
  all += text;
  setPlainText(all);
}

QString LightweightTextView::toPlainText() const {
  if (!doc) return QString();
  return doc->textWithChecks(CursorPos(0, 0), doc->lastPosition());
}

void LightweightTextView::updateForDocumentChanges(Doc::DocumentChanges changes) {
  if (!doc) {
    selectionStart = selectionEnd = CursorPos();
    recordsAreZero = false;
    documentWidthCache = -1;
    return;
  }
  if (changes & Doc::TextChanged) {
    documentWidthCache = -1;
    updateFirstVisibleLine();
    tempSetTEContents(false);
    updateScrollBarMaximums();
  }
  if (changes == Doc::AttributesChanged) tempSetTEContents(true);
  const int oldWidth = lineNumbers->minimumSizeHint().width();
  lineNumbers->setLineCount(doc->lastPosition().line + 1);
  // A count with more digits needs a wider gutter.
  if (lineNumbers->minimumSizeHint().width() != oldWidth) layoutViewport();
  viewport()->update();
  lineNumbers->update();
}

// ---- properties

void LightweightTextView::setTabStop(int value) {
  if (value < 1 || value == tabStopChars) return;
  tabStopChars = value;
  updateTabStopWidth();
  documentWidthCache = -1;
  updateDocumentWidth();
  updateScrollBarMaximums();
  viewport()->update();
  emit tabStopChanged(value);
}

void LightweightTextView::setDebugMode(bool value) {
  if (value == debug) return;
  debug = value;
  emit debugModeChanged(value);
}

bool LightweightTextView::lineNumbersVisible() const { return lineNumbers->isVisible(); }

void LightweightTextView::setLineNumbersVisible(bool visible) {
  lineNumbers->setVisible(visible);
  layoutViewport();
  emit lineNumbersVisibleChanged(lineNumbersVisible());
}

int LightweightTextView::totalLines() const { return doc ? doc->lastPosition().line + 1 : 0; }

QTextOption LightweightTextView::defaultTextOption() const { return windowDocument->defaultTextOption(); }

void LightweightTextView::setDefaultTextOption(const QTextOption& option) {
  windowDocument->setDefaultTextOption(option);
  viewport()->update();
}

void LightweightTextView::updateTabStopWidth() {
  if (tabStopChars < 1) return;
  tabStopWidth = QFontMetrics(font()).horizontalAdvance(QLatin1Char('x')) * tabStopChars;
  QTextOption option = windowDocument->defaultTextOption();
  option.setTabStopDistance(tabStopWidth);
  windowDocument->setDefaultTextOption(option);
}

// ---- geometry

int LightweightTextView::lineHeight() const { return qMax(1, Platform::lineHeight(fontMetrics())); }

int LightweightTextView::documentWidth() const { return documentWidthCache; }

QSize LightweightTextView::documentSize() const {
  if (!doc) return QSize(-1, -1);
  return QSize(documentWidth() + 2 * kInset, lineHeight() * (doc->lastPosition().line + 1) + 2 * kInset);
}

QString LightweightTextView::lineText(int line) const {
  return doc ? doc->textWithChecks(CursorPos(line, 0), CursorPos(line + 1, 0)) : QString();
}

QFont LightweightTextView::fontForLine(int line) const { return Doc::FontFromAttributes(font(), recordForLine(line)); }

QPoint LightweightTextView::contentsPointForPosition(const CursorPos& pos) const {
  const int y = lineHeight() * pos.line + kInset;
  if (pos.column == 0 || !doc) return QPoint(kInset, y);
  const QString head = doc->textWithChecks(CursorPos(pos.line, 0), pos);
  return QPoint(kInset + Doc::StringWidth(fontForLine(pos.line), tabStopWidth, head), y);
}

QPoint LightweightTextView::viewportPointForPosition(const CursorPos& pos) const {
  return viewportPointForContentsPoint(contentsPointForPosition(pos));
}

CursorPos LightweightTextView::positionForContentsPoint(const QPoint& point) const {
  const QSize size = documentSize();
  const int x = qMax(0, qMin(point.x() - kInset, size.width()));
  const int y = qMax(0, qMin(point.y() - kInset, size.height()));
  const int line = y / lineHeight();
  CursorPos pos(line, 0);
  if (x != 0) pos.column = Doc::CharAtPixel(fontForLine(line), tabStopWidth, lineText(line), x);
  if (!doc) return pos;
  // Also below the last line: the left inset must not give a line past it.
  const CursorPos last = doc->lastPositionWithChecks();
  if (pos < CursorPos(0, 0)) pos = CursorPos(0, 0);
  if (pos > last) pos = last;
  return pos;
}

CursorPos LightweightTextView::positionForViewportPoint(const QPoint& point) const {
  return positionForContentsPoint(contentsPointForViewportPoint(point));
}

QRect LightweightTextView::contentsRectForTextRange(const CursorPos& a, const CursorPos& b, QPoint* pa,
                                                    QPoint* pb) const {
  if (b < a) return QRect();
  const int lh = lineHeight();
  const QPoint p = contentsPointForPosition(a);
  QPoint q = contentsPointForPosition(b);
  if (b.column != 0) q.ry() += lh;
  if (pa) *pa = p;
  if (pb) *pb = q;
  const QRect r = QRect(p, q).normalized();
  if ((a.line < b.line && b.column != 0) || a.line + 1 < b.line) {
    int right = r.right();
    for (int line = a.line; line < b.line; ++line)
      right = qMax(right, Doc::StringWidth(fontForLine(line), tabStopWidth, lineText(line)));
    return QRect(QPoint(0, r.top()), QPoint(right, r.bottom()));
  }
  return r;
}

QRectF LightweightTextView::lineBoundingRectF(int line) const {
  const QString text = lineText(line);
  int end = text.length();
  if (text.endsWith(QLatin1Char('\n'))) --end;
  const QPointF from = contentsPointForPosition(CursorPos(line, 0));
  const QPointF to = contentsPointForPosition(CursorPos(line, end));
  return QRectF(from, QSizeF(to.x() - from.x(), lineHeight()));
}

namespace {

// The new start of the window [wlo, whi] for the span [lo, hi]: kept when
// the span is inside, centred when it fits, else its start or end shown;
// a hint replaces the span's start once (a wide range shows its start).
int ScrollTarget(int lo, int hi, int wlo, int whi, const int* hint) {
  bool haveHint = hint != nullptr;
  for (;;) {
    if (lo >= wlo && hi <= whi) return wlo;
    if (hi - lo <= whi - wlo) return (lo + hi) / 2 - (whi - wlo) / 2;
    if (!haveHint) return hi <= whi ? hi - (whi - wlo) : lo;
    lo = *hint;
    haveHint = false;
  }
}

}  // namespace

QPoint LightweightTextView::ensureTextRangeVisible(const CursorPos& a, const CursorPos& b) {
  QScrollBar* hbar = horizontalScrollBar();
  QScrollBar* vbar = verticalScrollBar();
  if (!hbar || !vbar) return QPoint();
  const QRect visible(scrollOffset, viewport()->size());
  QPoint pa;
  QPoint pb;
  const QRect r = contentsRectForTextRange(a, b, &pa, &pb);
  if (visible.contains(r)) return QPoint();
  const int hint = pa.x();
  const int x = qBound(0, ScrollTarget(r.left(), r.right(), visible.left(), visible.right(), &hint), hbar->maximum());
  const int y = qBound(0, ScrollTarget(r.top(), r.bottom(), visible.top(), visible.bottom(), nullptr), vbar->maximum());
  const QPoint old(hbar->value(), vbar->value());
  hbar->setValue(x);
  vbar->setValue(y);
  return old - QPoint(hbar->value(), vbar->value());
}

QPoint LightweightTextView::ensureSelectionVisible() {
  if (hasSelection()) return ensureTextRangeVisible(selectionStart, selectionEnd);
  if (selectionStart.isValid()) return ensureTextRangeVisible(selectionStart, selectionStart);
  return QPoint();
}

void LightweightTextView::layoutViewport() {
  if (lineNumbers->isHidden()) {
    setViewportMargins(0, 0, 0, 0);
    return;
  }
  const int fw = frameWidth();
  const int width = lineNumbers->minimumSizeHint().width();
  lineNumbers->move(fw, fw);
  setViewportMargins(width, 0, 0, 0);
  lineNumbers->resize(width, viewport()->height());
}

// ---- the window

void LightweightTextView::updateFirstVisibleLine() {
  const int line = scrollOffset.y() / lineHeight();
  if (line == firstLine) return;
  firstLine = line;
  tempSetTEContents(false);
}

void LightweightTextView::updateNumberVisibleLines() {
  const int count = viewport()->height() / lineHeight() + 2;
  if (count == visibleLines) return;
  visibleLines = count;
  tempSetTEContents(false);
}

void LightweightTextView::tempSetTEContents(bool keepText) {
  if (!doc) return;
  if (!keepText) {
    const int n = qMin(visibleLines, doc->lastPosition().line - firstLine + 1);
    windowDocument->setPlainText(doc->textWithChecks(CursorPos(firstLine, 0), CursorPos(firstLine + n, 0)));
    updateDocumentWidth();
    updateScrollBarMaximums();
  }
  updateLocalSelection();
  const QVector<Doc::StyleRecord*>& records = attributes();
  if (recordsAreZero) return;
  QTextCursor cursor(windowDocument);
  cursor.movePosition(QTextCursor::Start);
  for (const Doc::StyleRecord* record : records) {
    QTextCharFormat format;
    if (record->foreground.isValid()) format.setForeground(QBrush(record->foreground));
    if (record->attributes & Doc::StyleRecord::Bold) format.setFontWeight(75);
    if (record->attributes & Doc::StyleRecord::Italic) format.setFontItalic(true);
    if (record->attributes & Doc::StyleRecord::Underline) format.setUnderlineStyle(QTextCharFormat::SingleUnderline);
    if (record->attributes & Doc::StyleRecord::StrikeOut) format.setFontStrikeOut(true);
    cursor.movePosition(QTextCursor::NextBlock, QTextCursor::KeepAnchor);
    if (!format.properties().isEmpty()) cursor.mergeCharFormat(format);
    cursor.clearSelection();
  }
}

const QVector<LightweightTextView::Doc::StyleRecord*>& LightweightTextView::attributes() {
  if (!doc) {
    qDeleteAll(styleRecords);
    styleRecords.clear();
    return styleRecords;
  }
  const int count = qMax(0, qMin(visibleLines, doc->lastPosition().line - firstLine + 1));
  while (styleRecords.size() > count) delete styleRecords.takeLast();
  while (styleRecords.size() < count) {
    styleRecords.append(new Doc::StyleRecord);
    recordsAreZero = false;
  }
  if (!recordsAreZero) {
    for (Doc::StyleRecord* record : styleRecords) *record = Doc::ZeroRecord();
    recordsAreZero = true;
  }
  if (doc->attributesForLines(styleRecords, firstLine)) recordsAreZero = false;
  return styleRecords;
}

LightweightTextView::Doc::StyleRecord LightweightTextView::recordForLine(int line) const {
  if (!doc) return Doc::ZeroRecord();
  line = qBound(0, line, qMax(0, doc->lastPosition().line));
  if (line >= firstLine && line < firstLine + styleRecords.size()) return *styleRecords.at(line - firstLine);
  return doc->recordForLine(line);
}

void LightweightTextView::updateDocumentWidth() {
  const int width = int(windowDocument->idealWidth());
  if (documentWidthCache == -1 || documentWidthCache < width) documentWidthCache = width;
}

void LightweightTextView::updateScrollBarLineSize() {
  verticalScrollBar()->setSingleStep(lineHeight());
  horizontalScrollBar()->setSingleStep(10);
}

void LightweightTextView::updateScrollBarPageSize() {
  verticalScrollBar()->setPageStep(viewport()->height());
  horizontalScrollBar()->setPageStep(viewport()->width());
}

void LightweightTextView::updateScrollBarMaximums() {
  const QSize size = documentSize();
  if (size.width() < 0 || size.height() < 0) return;
  verticalScrollBar()->setRange(0, size.height() - viewport()->height());
  horizontalScrollBar()->setRange(0, size.width() - viewport()->width());
}

void LightweightTextView::updateLocalSelection() {
  if (!hasSelection()) {
    windowCursor->clearSelection();
    return;
  }
  const CursorPos last = doc->lastPositionWithChecks();
  auto local = [&](const CursorPos& p) {
    CursorPos q(p.line - firstLine, p.column);
    if (q < CursorPos(0, 0)) q = CursorPos(0, 0);
    if (q > last) q = last;
    return q;
  };
  const CursorPos s = local(selectionStart);
  const CursorPos e = local(selectionEnd);
  if (s == e) {
    windowCursor->clearSelection();
    return;
  }
  windowCursor->movePosition(QTextCursor::Start);
  windowCursor->movePosition(QTextCursor::NextBlock, QTextCursor::MoveAnchor, s.line);
  windowCursor->movePosition(QTextCursor::Right, QTextCursor::MoveAnchor, s.column);
  if (s.line == e.line) {
    windowCursor->movePosition(QTextCursor::Right, QTextCursor::KeepAnchor, e.column - s.column);
  } else {
    windowCursor->movePosition(QTextCursor::NextBlock, QTextCursor::KeepAnchor, e.line - s.line);
    windowCursor->movePosition(QTextCursor::Right, QTextCursor::KeepAnchor, e.column);
  }
}

// ---- scrolling and painting

void LightweightTextView::scrollContentsBy(int dx, int dy) {
  if (dx == 0 && dy == 0) return;
  scrollOffset -= QPoint(dx, dy);
  if (dy == 0) {
    viewport()->scroll(dx, 0);
    return;
  }
  updateFirstVisibleLine();
  viewport()->scroll(dx, dy);
  // The top inset scrolled down with the content.
  if (dy > 0) viewport()->update(0, dy, viewport()->width(), kInset);
}

void LightweightTextView::paintEvent(QPaintEvent* event) {
  event->accept();
  if (!doc) return;
  const int lh = lineHeight();
  const int sx = scrollOffset.x();
  const int shift = scrollOffset.y() % lh;
  QPainter painter(viewport());
  painter.translate(-sx, -shift);
  QRect rect = event->rect();
  rect.setTop(rect.top() + shift);
  rect.setBottom(rect.bottom() + shift);

  const QVector<Doc::StyleRecord*>& records = styleRecords;
  for (int i = qMax(0, (rect.top() - kInset) / lh); i <= (rect.bottom() - kInset) / lh + 1 && i < records.size(); ++i) {
    const QColor& background = records.at(i)->background;
    if (background.isValid())
      painter.fillRect(QRect(QPoint(sx, i * lh + kInset), QPoint(width() - 1 + 2 * sx, (i + 1) * lh + kInset - 1)),
                       background);
  }

  QAbstractTextDocumentLayout::PaintContext context;
  context.cursorPosition = -1;
  context.palette = palette();
  context.clip = QRectF(rect.translated(sx, 0));
  if (hasSelection()) {
    const QPalette::ColorGroup group =
        !isEnabled() ? QPalette::Disabled : (hasFocus() ? QPalette::Active : QPalette::Inactive);
    QAbstractTextDocumentLayout::Selection selection;
    selection.cursor = *windowCursor;
    selection.format.setBackground(palette().brush(group, QPalette::Highlight));
    selection.format.setForeground(palette().brush(group, QPalette::HighlightedText));
    context.selections.append(selection);
  }
  windowDocument->documentLayout()->draw(&painter, context);
}

void LightweightTextView::registerToPaintGutterBackground(GutterWidget* gutter) {
  gutter->installEventFilter(this);
  gutter->setAutoFillBackground(false);
}

bool LightweightTextView::eventFilter(QObject* watched, QEvent* event) {
  GutterWidget* gutter = event->type() == QEvent::Paint ? qobject_cast<GutterWidget*>(watched) : nullptr;
  if (!gutter) return QAbstractScrollArea::eventFilter(watched, event);
  const QRect clip = static_cast<QPaintEvent*>(event)->rect();
  QPainter painter(gutter);
  painter.setClipRect(clip);
  const QBrush base = palette().brush(QPalette::Base);
  const int gh = qMax(1, Platform::lineHeight(gutter->fontMetrics()));
  const int w = gutter->width();
  const int h = gutter->height();
  auto fill = [&](const QRect& r, const QBrush& brush) {
    if (r.intersects(clip)) painter.fillRect(r, brush);
  };
  fill(QRect(0, 0, w, kInset), base);
  fill(QRect(0, h - kInset, w, kInset), base);
  const int top = kInset - gutter->scrollValue() % lineHeight();
  int k = 0;
  for (; k < styleRecords.size(); ++k) {
    const QColor& background = styleRecords.at(k)->background;
    fill(QRect(0, top + k * gh, w, gh), background.isValid() ? QBrush(background) : base);
  }
  const int rest = top + k * gh;
  fill(QRect(0, rest, w, height() - rest), base);
  return false;
}

// ---- other events

void LightweightTextView::focusInEvent(QFocusEvent* event) {
  QAbstractScrollArea::focusInEvent(event);
  viewport()->update();
}

void LightweightTextView::focusOutEvent(QFocusEvent* event) {
  QAbstractScrollArea::focusOutEvent(event);
  viewport()->update();
}

void LightweightTextView::changeEvent(QEvent* event) {
  switch (event->type()) {
    case QEvent::EnabledChange:
      viewport()->setCursor(isEnabled() ? Qt::IBeamCursor : Qt::ArrowCursor);
      viewport()->update();
      break;
    case QEvent::FontChange:
      windowDocument->setDefaultFont(font());
      documentWidthCache = -1;
      updateTabStopWidth();
      updateDocumentWidth();
      updateScrollBarMaximums();
      updateScrollBarLineSize();
      updateScrollBarPageSize();
      updateFirstVisibleLine();
      updateNumberVisibleLines();
      viewport()->update();
      break;
    default:
      break;
  }
  QAbstractScrollArea::changeEvent(event);
}

void LightweightTextView::resizeEvent(QResizeEvent* event) {
  QAbstractScrollArea::resizeEvent(event);
  layoutViewport();
  updateScrollBarPageSize();
  updateNumberVisibleLines();
  updateScrollBarMaximums();
}
