/*
 * Puts an icon and a text widget side by side; the constructor chooses the kind of text widget
 * once, and setText finds out by a cast which kind it has.
 */
#include "desktop/gui/iconandtextlabel.h"

#include <QHBoxLayout>
#include <QLabel>

#include "desktop/gui/displayfield.h"

IconAndTextLabel::IconAndTextLabel(const QPixmap& pixmap, const QString& text, bool selectable, QWidget* parent)
    : QFrame(parent) {
  QHBoxLayout* layout = new QHBoxLayout(this);
  layout->setSpacing(6);
  layout->setContentsMargins(0, 0, 0, 0);
  icon = new QLabel(this);
  icon->setObjectName(QStringLiteral("icon"));
  icon->setPixmap(pixmap);
  if (selectable)
    textShown = new DisplayField(this);
  else
    textShown = new QLabel(this);
  textShown->setObjectName(QStringLiteral("text"));
  setText(text);
  layout->addWidget(icon, 0);
  layout->addWidget(textShown, 1);
}

// The unchecked cast to QLabel relies on the constructor making nothing but these two kinds.
void IconAndTextLabel::setText(const QString& text) {
  if (QLineEdit* field = qobject_cast<QLineEdit*>(textShown))
    field->setText(text);
  else
    static_cast<QLabel*>(textShown)->setText(text);
}

void IconAndTextLabel::setPixmap(const QPixmap& pixmap) { icon->setPixmap(pixmap); }

void IconAndTextLabel::clear() {
  setPixmap(QPixmap());
  setText(QString());
}

// The children get the sheet too, because a child's own sheet, such as one from setTextColor,
// outranks its parent's. The colour is written as #rrggbb, so any transparency is dropped.
void IconAndTextLabel::setPaletteBackgroundColor(const QColor& color) {
  const QString sheet = QStringLiteral("QFrame, QLabel, QWidget { background-color: %1; }").arg(color.name());
  setStyleSheet(sheet);
  icon->setStyleSheet(sheet);
  textShown->setStyleSheet(sheet);
}

void IconAndTextLabel::setTextColor(const QColor& color) {
  textShown->setStyleSheet(QStringLiteral("QWidget { color: %1; }").arg(color.name()));
}
