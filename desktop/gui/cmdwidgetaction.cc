#include "desktop/gui/cmdwidgetaction.h"

#include <QCheckBox>
#include <QCoreApplication>
#include <QMenu>
#include <QPushButton>

#include "desktop/gui/cmdaction.h"
#include "desktop/gui/cmdactionmanager.h"

CmdWidgetAction::CmdWidgetAction(const StringID& command, QObject* holder, CmdTargetDesc::FocusType focusType,
                                 QObject* parent)
    : QWidgetAction(parent), Targetable(this, command, CmdTargetDesc(holder, focusType)) {
  init();
}

CmdWidgetAction::CmdWidgetAction(const StringID& command, const CmdTargetDesc& desc, QObject* parent)
    : QWidgetAction(parent), Targetable(this, command, desc) {
  init();
}

CmdWidgetAction::CmdWidgetAction(const StringID& command, QObject* parent)
    : QWidgetAction(parent), Targetable(this, command) {
  init();
}

CmdWidgetAction::CmdWidgetAction(const CmdWidgetAction& other, QObject* parent)
    : QWidgetAction(parent), Targetable(this, other.commandID(), other.targetDescription()) {
  CopyActionLook(other, this);
  setShortcut(other.shortcut());
  setCheckable(true);
  setChecked(other.isChecked());
  setVisible(other.isVisible());
  if (CmdActionManager* mgr = CmdActionManager::mgr())
    connect(this, &QAction::triggered, mgr, &CmdActionManager::actionActivated);
  setAutoValidated(other.autoValidated());
}

void CmdWidgetAction::init() {
  setCheckable(true);
  if (CmdActionManager* mgr = CmdActionManager::mgr())
    connect(this, &QAction::triggered, mgr, &CmdActionManager::actionActivated);
  setAutoValidated(true);
}

void CmdWidgetAction::addedToQMenu(QMenu* menu) {
  connect(menu, &QMenu::aboutToShow, this, &CmdWidgetAction::validate, Qt::UniqueConnection);
}

void CmdWidgetAction::removedFromQMenu(QMenu* menu) {
  disconnect(menu, &QMenu::aboutToShow, this, &CmdWidgetAction::validate);
}

void CmdWidgetAction::validate() {
  setEnabled(true);
  setCheckable(true);
  setChecked(false);
  Targetable::validate();
  if (!letTargetCustomize(this, "CmdWidgetAction")) setEnabled(false);
}

bool CmdWidgetAction::event(QEvent* e) {
  const bool result = QWidgetAction::event(e);
  if (e->type() == QEvent::ActionChanged) {
    const QList<QWidget*> widgets = createdWidgets();
    if (!widgets.isEmpty()) updateWidgets(widgets);
  }
  return result;
}

void CmdWidgetAction::updateButtons(const QList<QWidget*>& widgets) {
  for (QWidget* w : widgets) {
    w->setEnabled(isEnabled());
    w->setToolTip(toolTip());
    w->setStatusTip(statusTip());
    w->setWhatsThis(whatsThis());
    if (auto* button = qobject_cast<QAbstractButton*>(w)) {
      button->setAutoRepeat(autoRepeat());
      button->setChecked(isChecked());
      button->setText(text());
      button->setIcon(icon());
      button->setShortcut(shortcut());
    }
  }
}

QWidget* CmdCheckBoxAction::createWidget(QWidget* parent) {
  auto* box = new QCheckBox(parent);
  connect(box, &QCheckBox::clicked, this, &QAction::trigger);
  updateWidgets(createdWidgets() << box);
  return box;
}

QWidget* CmdPushButtonAction::createWidget(QWidget* parent) {
  auto* button = new QPushButton(parent);
  connect(button, &QPushButton::clicked, this, &QAction::trigger);
  updateWidgets(createdWidgets() << button);
  return button;
}
