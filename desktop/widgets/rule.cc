#include "desktop/widgets/rule.h"

#include <QGroupBox>
#include <QStyle>
#include <QStyleFactory>

#include "desktop/settings/platform.h"

Rule::Rule(QWidget* parent) : QFrame(parent) { setObjectName(QStringLiteral("rule")); }

Rule* Rule::CreateRule(Qt::Orientation orientation, QWidget* parent) {
  Rule* rule = new Rule(parent);
  const bool horizontal = orientation == Qt::Horizontal;
  rule->setFrameShape(horizontal ? QFrame::HLine : QFrame::VLine);
  rule->setFrameShadow(QFrame::Sunken);
  rule->setObjectName(horizontal ? QStringLiteral("hline") : QStringLiteral("vline"));
  return rule;
}

Rule* Rule::CreateHRule(QWidget* parent) { return CreateRule(Qt::Horizontal, parent); }

Rule* Rule::CreateVRule(QWidget* parent) { return CreateRule(Qt::Vertical, parent); }

QGroupBox* Rule::CreateLabelRule(QWidget* parent, const QString& title, const QColor& color) {
  QGroupBox* box = new QGroupBox(title, parent);
  box->setFlat(true);
  QPalette palette = box->palette();
  palette.setBrush(QPalette::All, QPalette::WindowText, QBrush(color, Qt::SolidPattern));
  box->setPalette(palette);
  if (Platform::ID() == Platform::MacID) {
    // The group box owns the style it is given.
    if (QStyle* style = QStyleFactory::create(QStringLiteral("windows"))) {
      style->setParent(box);
      box->setStyle(style);
    }
  }
  return box;
}
