/*
 * Derives its minimum height from the lines the document is laid out in and has the surrounding
 * layout ask again after each text change. Cursor moves scroll the enclosing area.
 */
#include "desktop/gui/expandabletextedit.h"

#include <QScrollArea>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextDocument>
#include <QtMath>

#include "desktop/core/util/platform.h"

namespace Gui {

ExpandableTextEdit::ExpandableTextEdit(QWidget* parent) : QTextEdit(parent) {
  setObjectName(QStringLiteral("expanding QTE"));
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setTabChangesFocus(true);
  if (Platform::ID() == Platform::MacID) {
    QPalette p = palette();
    p.setBrush(QPalette::All, QPalette::WindowText, QBrush(Qt::black));
    setPalette(p);
  }
  // Searched from the inside out and only once, so moving the editor to another parent later does
  // not change the scroll area.
  for (QWidget* w = parent; w; w = w->parentWidget()) {
    if (w->inherits("QScrollArea")) {
      scroll = static_cast<QScrollArea*>(w);
      break;
    }
  }
  connect(this, &QTextEdit::textChanged, this, &ExpandableTextEdit::handleTextChanged);
  connect(this, &QTextEdit::cursorPositionChanged, this, &ExpandableTextEdit::handleCursorMoved);
}

QSize ExpandableTextEdit::minimumSizeHint() const {
  const int line = fontMetrics().lineSpacing();
  const int most = kMaxLines * line;
  int lines = 0;
  // Wrapped lines count, and counting stops at the limit. With a line spacing of 15, sixteen lines
  // or more give 240.
  for (QTextBlock b = document()->begin(); b.isValid() && lines < kMaxLines; b = b.next())
    lines += qMax(1, b.layout() ? b.layout()->lineCount() : 1);
  if (lines >= kMaxLines) return QSize(kMinWidth, most);
  return QSize(kMinWidth, qMin(qRound(document()->size().height()), most));
}

bool ExpandableTextEdit::find(const QString& text, const Options& options) {
  return QTextEdit::find(text, options.flags);
}

void ExpandableTextEdit::handleTextChanged() { updateGeometry(); }

// Without the focus test, text set by the program would scroll the form too.
void ExpandableTextEdit::handleCursorMoved() {
  if (hasFocus() && scroll) scroll->ensureWidgetVisible(this, kVisibleMargin, kVisibleMargin);
}

}  // namespace Gui
