// The editor of source-like plain text: a QTextEdit without wrapping or rich
// text, with a line-number gutter, tab stops in characters, optional tabs
// as spaces, a vertical pixel position that waits for the scroll range to
// reach it, line selection and find (Findable). Unlike the lightweight view
// it lays out its whole document. GUI thread only.
// FormatTextAsHTML, the plain text made safe and readable as rich text for
// labels that show text from the server or the user inside markup of their
// own, is stateless and safe from any thread.

#ifndef QX_DESKTOP_GUI_CODETEXTEDIT_H
#define QX_DESKTOP_GUI_CODETEXTEDIT_H

#include <QFont>
#include <QPoint>
#include <QRectF>
#include <QSize>
#include <QString>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextEdit>
#include <QTextOption>

#include "desktop/gui/cursorpos.h"
#include "desktop/gui/findable.h"
#include "desktop/gui/textoptionmetatype.h"

class LineNumbers;

// The text with its markup characters escaped, each line break as "<br>"
// and each tab as four non-breaking spaces; in red when red is set.
QString FormatTextAsHTML(const QString& text, bool red);

class CodeTextEdit : public QTextEdit, public Findable {
  Q_OBJECT
  Q_PROPERTY(int tabStop READ tabStop WRITE setTabStop)
  Q_PROPERTY(bool lineNumbersVisible READ lineNumbersVisible WRITE setLineNumbersVisible)
  Q_PROPERTY(int totalLines READ totalLines)
  Q_PROPERTY(int verticalPixelValue READ verticalPixelValue WRITE setVerticalPixelValue)
  Q_PROPERTY(bool tabInsertsSpaces READ tabInsertsSpaces WRITE setTabInsertsSpaces)
  Q_PROPERTY(QTextOption defaultTextOption READ defaultTextOption WRITE setDefaultTextOption)

 public:
  explicit CodeTextEdit(QWidget* parent = nullptr);

  QSize textMargin() const { return QSize(4, 4); }
  int tabStop() const { return tabStopChars; }
  bool tabInsertsSpaces() const { return spacesForTabs; }
  bool lineNumbersVisible() const;
  int verticalPixelValue() const;
  int totalLines() const;
  int documentHeight() const;
  QSize documentSize() const;
  QTextOption defaultTextOption() const;
  LineNumbers* lineNumberGutter() const { return lineNumbers; }

  void updateTabStopWidth();
  void layoutLineNumbers();
  QPoint contentsPointForViewportPoint(const QPoint& point) const;
  QPoint viewportPointForContentsPoint(const QPoint& point) const;
  QTextBlock blockAtIndex(int index) const;
  QRectF lineBoundingRectF(int line) const;
  QTextCursor textCursorForCursorPos(const CursorPos& pos) const;
  CursorPos cursorPosForPosition(int position) const;
  // Paragraph separators come back as "\n"; a negative length gives null.
  QString textForRange(int start, int length) const;

  bool find(const QString& text, const Findable::Options& options) override;
  virtual bool findMatchesExtendedOptions(const QTextCursor& match, QWidget* options) const;

 signals:
  void tabStopChanged(int tabStop);
  void lineNumbersVisibleChanged(bool visible);
  void verticalPixelValueChanged(int value);

 public slots:
  void setFont(const QFont& font);
  void setTabStop(int tabStop);
  void setLineNumbersVisible(bool visible);
  // Kept until the scroll range reaches it, and set again while later
  // ranges still hold it.
  void setVerticalPixelValue(int value);
  void setTabInsertsSpaces(bool spaces);
  void setDefaultTextOption(const QTextOption& option);
  // Selects the line without its break.
  void selectAndShowLine(int line);
  void selectAndShowLines(int lineNumber, int numLines);

 protected:
  void scrollContentsBy(int dx, int dy) override;
  void resizeEvent(QResizeEvent* event) override;
  void changeEvent(QEvent* event) override;
  void keyPressEvent(QKeyEvent* event) override;

 private slots:
  void scrollLineNumbersToScrollbarValue(int value);
  void rangeChanged(int min, int max);

 private:
  void takeAndShow(const QTextCursor& cursor);

  int tabStopChars = 0;
  LineNumbers* lineNumbers = nullptr;
  int pendingVerticalPixelValue = -1;
  bool spacesForTabs = false;
};

#endif
