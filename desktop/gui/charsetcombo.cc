/*
 * Fills a combo box with the character sets offered for a given use and translates between items
 * and server names. The name travels as item data, so selection and reading do not depend on the
 * translated label, and an empty name marks the None item.
 */
#include "desktop/gui/charsetcombo.h"

CharsetCombo::CharsetCombo(QWidget* parent, CMUsedBy use) : QComboBox(parent) {
  for (const CharSetMap::CharSetInfo& info : CharSetMap::SupportedQXCharsets(use))
    addItem(ToString(info.shortCategory, info.displayName), info.name);
}

QString CharsetCombo::ToString(const QString& category, const QString& name) {
  // Both places are filled at once, so a "%" in the category stays text.
  return tr("%1 (%2)",
            "%1=charset category such as \"Unicode\" or \"Japanese\". "
            "%2=charset name, such as \"UTF-*\" or \"Shift-JIS\"")
      .arg(category, name);
}

void CharsetCombo::setCharset(const QString& name) {
  const int index = findData(name, Qt::UserRole, Qt::MatchExactly | Qt::MatchCaseSensitive);
  if (index >= 0) setCurrentIndex(index);
}

QString CharsetCombo::currentCharset() const {
  if (currentIndex() < 0) return QString();
  return currentData(Qt::UserRole).toString();
}

int CharsetCombo::noneIndex() const {
  for (int i = 0; i < count(); ++i)
    if (itemData(i, Qt::UserRole).toString().isEmpty()) return i;
  return -1;
}

void CharsetCombo::addNoneOption() {
  if (noneIndex() >= 0) return;
  // Inserting at 0 pushes the old first item to index 1 and Qt keeps it selected; None takes over
  // only from that item, and a choice further down stays.
  const bool firstSelected = currentIndex() == 0;
  insertItem(0, tr("None"), QString(QLatin1String("")));
  if (firstSelected) setCurrentIndex(0);
}

void CharsetCombo::removeNoneOption() {
  if (noneIndex() >= 0) removeItem(0);
}
