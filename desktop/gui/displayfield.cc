/*
 * Sets up frameless read-only line edits and links them to their captions, whose text without "&"
 * names the field unless the builder gave it a name.
 */
#include "desktop/gui/displayfield.h"

#include "desktop/gui/objectnameutil.h"

namespace {

// The caption names its buddy, which keeps a name of its own.
void PairWithLabel(QLabel* label, QWidget* widget, const QString& name) {
  label->setBuddy(widget);
  if (label->objectName().isEmpty()) label->setObjectName(name);
}

}  // namespace

DisplayField::DisplayField(QWidget* parent) : QLineEdit(parent) { setUp(); }

DisplayField::DisplayField(QWidget* parent, QWidget* buddy) : QLineEdit(parent) {
  setUp();
  // Any other kind of buddy is ignored, and the field stays unnamed.
  if (QLabel* label = qobject_cast<QLabel*>(buddy)) {
    const QString name = ObjectNameUtil::AmperStrip(label->text());
    setObjectName(name);
    PairWithLabel(label, this, name);
  }
}

DisplayField::DisplayField(const Create& create) : QLineEdit(create.parent) {
  setUp();
  if (create.name_) setObjectName(QLatin1String(create.name_));
  if (create.label_) {
    const QString name = ObjectNameUtil::AmperStrip(create.label_->text());
    // The label is named after its caption even if the field has another name.
    PairWithLabel(create.label_, this, name);
    if (!create.name_) setObjectName(name);
  }
}

void DisplayField::setUp() {
  setReadOnly(true);
  setFrame(false);
  setCursor(Qt::IBeamCursor);
}
