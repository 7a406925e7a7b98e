// Separator lines between the rows of a filter: horizontal and vertical
// sunken lines, and a titled, coloured separator. The caller owns what the
// factories make through the parent given.

#ifndef QX_DESKTOP_WIDGETS_RULE_H
#define QX_DESKTOP_WIDGETS_RULE_H

#include <QFrame>

class QGroupBox;

class Rule : public QFrame {
 public:
  explicit Rule(QWidget* parent = nullptr);

  // "hline" or "vline".
  static Rule* CreateRule(Qt::Orientation orientation, QWidget* parent);
  static Rule* CreateHRule(QWidget* parent);
  static Rule* CreateVRule(QWidget* parent);
  static QGroupBox* CreateLabelRule(QWidget* parent, const QString& title, const QColor& color);
};

#endif
