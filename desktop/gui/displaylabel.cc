/*
 * Sets up caption labels and their buddies in one shared routine; the constructors differ only in
 * how they choose the object name.
 */
#include "desktop/gui/displaylabel.h"

#include "desktop/gui/objectnameutil.h"
#include "desktop/settings/platform.h"

DisplayLabel::DisplayLabel(const QString& text, QWidget* parent) : QLabel(parent) { setUp(text, text, nullptr); }

DisplayLabel::DisplayLabel(QWidget* parent, const QString& text, QWidget* buddy) : QLabel(parent) {
  setUp(ObjectNameUtil::AmperStrip(text), text, buddy);
}

DisplayLabel::DisplayLabel(const Create& create) : QLabel(create.parent) {
  setUp(create.name_ ? QString::fromLatin1(create.name_) : ObjectNameUtil::AmperStrip(create.text_), create.text_,
        create.buddy_);
}

void DisplayLabel::setUp(const QString& name, const QString& text, QWidget* buddy) {
  // Centred vertically in both cases, so the caption lines up with a taller widget beside it.
  setAlignment((Platform::ID() == Platform::MacID ? Qt::AlignRight : Qt::AlignLeft) | Qt::AlignVCenter);
  setObjectName(name);
  setText(text);
  if (!buddy) return;
  setBuddy(buddy);
  // A name the buddy already has is kept.
  if (buddy->objectName().isEmpty()) buddy->setObjectName(name);
}

void DisplayLabel::ColorLabelText(QLabel* label, const QColor& color) {
  // Works on a copy, so the other palette roles survive.
  QPalette palette = label->palette();
  palette.setBrush(QPalette::All, QPalette::WindowText, QBrush(color, Qt::SolidPattern));
  label->setPalette(palette);
}

void DisplayLabel::BoldLabelText(QLabel* label, bool bold) {
  // Changes only the weight; family and size stay.
  QFont font = label->font();
  font.setWeight(bold ? QFont::Bold : QFont::Normal);
  label->setFont(font);
}
