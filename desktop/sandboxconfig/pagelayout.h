// How the wizard's pages keep within a small screen: a page's grid lies in
// a frameless scroll area, so that a page taller or wider than the screen
// scrolls instead of growing the window, and a value too long for its row
// (a server, a path, a stream name) is shown elided in the middle with the
// whole text as its tool tip. The widgets are children of the page they
// are made for; GUI thread only.

#ifndef QX_DESKTOP_SANDBOXCONFIG_PAGELAYOUT_H
#define QX_DESKTOP_SANDBOXCONFIG_PAGELAYOUT_H

#include <QLabel>
#include <QLineEdit>
#include <QRect>
#include <QString>

class QGridLayout;
class QWidget;

// The grid of page, inside a scroll area that fills the page.
QGridLayout* ScrollingGrid(QWidget* page);

// The rectangle moved back inside area where it passes an edge (its size
// kept; one larger than area keeps to its top left).
QRect WithinArea(QRect rect, const QRect& area);

// One line of text, elided in the middle to the width it gets. text()
// stays the whole text, and so does the tool tip when the text is cut.
class ElidedLabel : public QLabel {
  Q_OBJECT
 public:
  explicit ElidedLabel(QWidget* parent = nullptr);
  void setText(const QString& text);
  QSize minimumSizeHint() const override;
  QSize sizeHint() const override;
  // The text as shown.
  QString shownText() const;

 protected:
  void paintEvent(QPaintEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void updateTip();
};

// A line edit whose text, while the user is not editing it (it has no
// focus) and it is wider than the field, is shown elided in the middle:
// its start and its end (a path's last folder) stay in sight. text() is the
// whole text; focused, it shows and edits as any line edit.
class ElidedLineEdit : public QLineEdit {
  Q_OBJECT
 public:
  explicit ElidedLineEdit(QWidget* parent = nullptr);
  // The text as shown.
  QString shownText() const;

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  // Where the text is drawn, as QLineEdit draws it.
  QRect textArea() const;
};

#endif
