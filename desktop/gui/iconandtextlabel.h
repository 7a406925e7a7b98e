// An icon followed by a text that takes all spare width; the text is a
// selectable DisplayField when asked for, a plain label otherwise. Owned by
// its parent; GUI thread only.

#ifndef QX_DESKTOP_GUI_ICONANDTEXTLABEL_H
#define QX_DESKTOP_GUI_ICONANDTEXTLABEL_H

#include <QFrame>
#include <QPixmap>

class QLabel;

class IconAndTextLabel : public QFrame {
  Q_OBJECT
 public:
  IconAndTextLabel(const QPixmap& pixmap, const QString& text, bool selectable, QWidget* parent = nullptr);

  // Each replaces the whole style sheet of the widgets it touches, so a text
  // colour set after a background colour takes the background off the text.
  void setPaletteBackgroundColor(const QColor& color);
  void setTextColor(const QColor& color);

  QLabel* iconLabel() const { return icon; }
  QWidget* textWidget() const { return textShown; }

 public slots:
  void setText(const QString& text);
  void setPixmap(const QPixmap& pixmap);
  void clear();

 private:
  QLabel* icon;
  QWidget* textShown;
};

#endif
