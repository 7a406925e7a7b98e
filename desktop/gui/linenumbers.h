// The gutter at the left of a text view: it scrolls with the text and hands
// presses and wheel turns on to the text, in a smaller annotation font.
// LineNumbers paints the line numbers; WhiteSpaceSyntaxHighlighter greys
// runs of white space for views that show tabs and spaces. GUI thread only.

#ifndef QX_DESKTOP_GUI_LINENUMBERS_H
#define QX_DESKTOP_GUI_LINENUMBERS_H

#include <QFont>
#include <QSyntaxHighlighter>
#include <QWidget>

class GutterWidget : public QWidget {
  Q_OBJECT
  Q_PROPERTY(int scrollValue READ scrollValue WRITE setScrollValue)

 public:
  explicit GutterWidget(QWidget* parent);

  int scrollValue() const { return scrollPos; }
  QFont annotationFont() const { return annotation; }

 public slots:
  // The text's vertical scroll position, in pixels.
  void setScrollValue(int value);

 protected:
  virtual void scrollContentsBy(int dy);
  void updateAnnotationFont();
  bool event(QEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  QFont annotation;
  int scrollPos = 0;
};

class LineNumbers : public GutterWidget {
  Q_OBJECT

 public:
  explicit LineNumbers(QWidget* parent);

  int lineCount() const { return count; }
  QSize minimumSizeHint() const override;

 public slots:
  void setLineCount(int numLines);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void changeEvent(QEvent* event) override;

 private:
  int count = 0;
};

class WhiteSpaceSyntaxHighlighter : public QSyntaxHighlighter {
 public:
  explicit WhiteSpaceSyntaxHighlighter(QObject* parent);

 protected:
  void highlightBlock(const QString& text) override;
};

#endif
