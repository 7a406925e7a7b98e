/*
 * Mirrors state and triggers between two linked actions, and holds helpers for separators, menu
 * filtering and tool tips. A linker listens to both actions; sender() tells which one spoke, and
 * other() picks the one to change. The two flags stop the echo that a change to the partner sends
 * back.
 */
#include "desktop/gui/actionutil.h"

#include <QAction>
#include <QActionEvent>
#include <QMenu>
#include <QWidget>

ActionLinker::ActionLinker(QAction* first, QAction* second) : QObject(first), first(first), second(second) {
  connect(second, &QObject::destroyed, this, &QObject::deleteLater);
  for (QAction* a : {first, second}) {
    connect(a, &QAction::changed, this, &ActionLinker::update);
    connect(a, &QAction::triggered, this, &ActionLinker::trigger);
  }
}

QAction* ActionLinker::other(QObject* sender) const {
  if (sender == first) return second;
  if (sender == second) return first;
  return nullptr;
}

void ActionLinker::update() {
  if (triggering || updating) return;
  auto* from = qobject_cast<QAction*>(sender());
  QAction* to = other(from);
  if (!from || !to) return;
  updating = true;
  if (to->isCheckable() != from->isCheckable()) to->setCheckable(from->isCheckable());
  if (to->isChecked() != from->isChecked()) to->setChecked(from->isChecked());
  if (to->isEnabled() != from->isEnabled()) to->setEnabled(from->isEnabled());
  if (to->isVisible() != from->isVisible()) to->setVisible(from->isVisible());
  updating = false;
}

void ActionLinker::trigger() {
  if (triggering || updating) return;
  auto* from = qobject_cast<QAction*>(sender());
  QAction* to = other(from);
  // A checkable action has its new checked state copied by update(); triggering the partner as
  // well would toggle it back.
  if (!from || !to || from->isCheckable()) return;
  triggering = true;
  to->activate(QAction::Trigger);
  triggering = false;
}

namespace ActionUtil {

void link(QAction* first, QAction* second) { new ActionLinker(first, second); }

QAction* makeSeparator(QObject* parent) {
  auto* separator = new QAction(parent);
  separator->setSeparator(true);
  return separator;
}

void FilterUnicodeControlCharacterMenu(QObject* object, QEvent* event) {
  if (event->type() != QEvent::ActionAdded || !object->isWidgetType()) return;
  QAction* action = static_cast<QActionEvent*>(event)->action();
  QMenu* submenu = action ? action->menu() : nullptr;
  // Matched by class name because the submenu class is private to Qt.
  if (submenu && submenu->inherits("QUnicodeControlCharacterMenu"))
    static_cast<QWidget*>(object)->removeAction(action);
}

// With no tip set, Qt derives one from the text: "&Save As" gives "Save As", which matches and
// becomes "Save as", then "Save as (Ctrl+S)" with that shortcut. A second call adds nothing, since
// the " (" is found.
void createToolTip(QAction* action) {
  QString text = action->text();
  QString tip = action->toolTip();
  text.remove(QLatin1Char('&'));
  tip.remove(QLatin1Char('&'));
  if (text == tip) {
    const QString current = action->toolTip();
    action->setToolTip(current.left(1).toUpper() + current.mid(1).toLower());
  }
  const QKeySequence shortcut = action->shortcut();
  if (!shortcut.isEmpty() && !action->toolTip().contains(QLatin1String(" (")))
    action->setToolTip(action->toolTip() + QStringLiteral(" (") + shortcut.toString(QKeySequence::NativeText) +
                       QStringLiteral(")"));
}

}  // namespace ActionUtil
