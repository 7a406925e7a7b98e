// The chooser of a connection's character set: one item per offered set, in
// the order the user picks from, each holding the server's name of its set
// in Qt::UserRole; an optional "None" item at the top holds an empty name.
// Owned by its parent; GUI thread only.

#ifndef QX_DESKTOP_GUI_CHARSETCOMBO_H
#define QX_DESKTOP_GUI_CHARSETCOMBO_H

#include <QComboBox>

#include "desktop/core/util/charsetmap.h"

class CharsetCombo : public QComboBox {
  Q_OBJECT
 public:
  explicit CharsetCombo(QWidget* parent = nullptr, CMUsedBy use = CMUsedByDefault);

  // "Unicode (UTF-8)".
  static QString ToString(const QString& category, const QString& name);

  // Selects the item of that exact name; an unknown one changes nothing.
  void setCharset(const QString& name);
  // Null with nothing selected, empty for "None".
  QString currentCharset() const;
  void addNoneOption();
  void removeNoneOption();

 private:
  int noneIndex() const;
};

#endif
