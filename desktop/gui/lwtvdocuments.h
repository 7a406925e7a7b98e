// The two documents of the lightweight text view: one string indexed by
// line starts (what setPlainText shows), and a list of lines without
// breaks that reads as if each line ended with one. Held through Ptr like
// every Doc; GUI thread only.

#ifndef QX_DESKTOP_GUI_LWTVDOCUMENTS_H
#define QX_DESKTOP_GUI_LWTVDOCUMENTS_H

#include <QString>
#include <QStringList>
#include <QStringRef>
#include <QVector>

#include "desktop/gui/lightweighttextview.h"

class LWTVStringDocument : public LightweightTextView::Doc {
 public:
  explicit LWTVStringDocument(const QString& text);

  void setText(const QString& text);
  int length() const { return contents.length(); }
  CursorPos lastPosition() const override;
  QString text(const CursorPos& from, const CursorPos& to) const override;

 private:
  // One reference into contents per line; every line but the last keeps
  // its "\n". Rebuilt whenever contents changes.
  QVector<QStringRef> lineRefs;
  QString contents;
};

class LWTVStringListDocument : public LightweightTextView::Doc {
 public:
  explicit LWTVStringListDocument(const QStringList& lines);

  void setLines(const QStringList& lines);
  // Counts one line break per line.
  int length() const;
  // (number of lines, 0): the empty position line after the last break.
  CursorPos lastPosition() const override;
  QString text(const CursorPos& from, const CursorPos& to) const override;

 private:
  QStringList lines;
  mutable int cachedLength = -1;
};

#endif
