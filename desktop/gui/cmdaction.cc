/*
 * Implements a QAction that is also a Targetable: its enabled state, check mark and text come from
 * whichever target answers for its command. validate() resets the action and asks the target;
 * menus call it before they show, and the shortcut choice calls it before it judges an action. A
 * trigger goes to the CmdActionManager, connected in init(). Shortcuts set here pass through
 * applyShortcut(), which also announces the change, and an ambiguous key is settled by event()
 * among the actions of the same parent.
 */
#include "desktop/gui/cmdaction.h"

#include <QCoreApplication>
#include <QMenu>
#include <QShortcutEvent>
#include <QWidget>

#include "desktop/gui/cmdactionmanager.h"
#include "desktop/settings/platform.h"
#include "desktop/settings/prefsvalue.h"

namespace {

// An action shown in no widget can still count through its parent, if that is a widget; one owned
// by an ActionStore counts only through the widgets it was added to.
bool WindowIsActive(const QAction* action) {
  const QList<QWidget*> widgets = action->associatedWidgets();
  for (const QWidget* w : widgets) {
    if (w->window()->isActiveWindow()) return true;
  }
  const QObject* parent = action->parent();
  return parent && parent->isWidgetType() && static_cast<const QWidget*>(parent)->window()->isActiveWindow();
}

}  // namespace

CmdAction::CmdAction(const StringID& command, QObject* parent) : QAction(parent), Targetable(this, command) {
  init();
}

CmdAction::CmdAction(const StringID& command, const CmdTargetDesc& desc, QObject* parent)
    : QAction(parent), Targetable(this, command, desc) {
  init();
}

CmdAction::CmdAction(const StringID& command, QObject* holder, CmdTargetDesc::FocusType focusType, QObject* parent)
    : QAction(parent), Targetable(this, command, CmdTargetDesc(holder, focusType)) {
  init();
}

CmdAction::CmdAction(const StringID& command, const CmdTargetDesc& desc, const QString& text, QObject* parent)
    : QAction(text, parent), Targetable(this, command, desc) {
  init();
}

CmdAction::CmdAction(const StringID& command, const CmdTargetDesc& desc, const QIcon& icon, const QString& text,
                     QObject* parent)
    : QAction(icon, text, parent), Targetable(this, command, desc) {
  init();
}

void CmdAction::init() {
  setCheckable(true);
  setAutoValidated(true);
  // The manager has to exist by now; an action made without one is left unconnected.
  if (CmdActionManager* mgr = CmdActionManager::mgr())
    connect(this, &QAction::triggered, mgr, &CmdActionManager::actionActivated);
}

void CmdAction::setDefaultMenuText(const QString& text) {
  menuText = text;
  if (QAction::text().isNull()) setText(text);
}

QString CmdAction::actionText() const { return cmdActionText.isEmpty() ? menuText : cmdActionText; }

// For one item, menuText1 "Edit %1" with name "a.txt" gives "Edit a.txt"; without a name the
// anonymous text is next. Zero items, or a missing variant, fall back to menuText.
QString CmdAction::defaultMenuText(int count, const QString& name) const {
  if (count == 1) {
    if (!menuText1.isEmpty() && !name.isEmpty()) return menuText1.arg(name);
    if (!menuText1Anon.isEmpty()) return menuText1Anon;
    return menuText;
  }
  if (count >= 2 && !menuTextN.isEmpty()) return menuTextN;
  return menuText;
}

QString CmdAction::ScopeString(CmdActionScope scope) {
  switch (scope) {
    case ScopeCurrentApplication:
      return Platform::ApplicationName();
    case ScopeVisualClient:
      return tr("QXV");
    case ScopeHistoryGraph:
      return tr("Revision Graph");
    case ScopeFolderDiff:
      return tr("Folder Diff");
    case ScopeAnnotatedHistory:
      return tr("Time-lapse View");
    case ScopeAdminTool:
      return tr("QXAdmin");
    case ScopeMergeTool:
      return tr("QXMerge");
    case ScopeGeneral:
      break;
  }
  return tr("General");
}

void CmdAction::setScopeOfRunningApplication() {
  if (Platform::RunningInQXV())
    setActionScope(ScopeVisualClient);
  else if (Platform::RunningInQXAdmin())
    setActionScope(ScopeAdminTool);
}

void CmdAction::setDefaultShortcut(const QKeySequence& sequence) {
  builtInShortcut = sequence;
  // A shortcut already in place, such as the stored one ActionStore applies at creation, wins over
  // the built-in.
  if (shortcut().isEmpty()) applyShortcut(sequence);
}

QKeySequence CmdAction::StoredShortcut(const QString& key) {
  const QString text = Prefs::Value<QString>(Prefs::FQ("ApplicationShortcuts.xml:%1", key), QString());
  const QKeySequence sequence = QKeySequence::fromString(text, QKeySequence::PortableText);
  for (int i = 0; i < sequence.count(); ++i) {
    // Qt reads an unknown key name as Key_unknown. The mask strips the modifiers before the test,
    // and one such key drops the whole sequence.
    if ((sequence[i] & ~Qt::KeyboardModifierMask) == Qt::Key_unknown) return QKeySequence();
  }
  return sequence;
}

void CmdAction::applyShortcut(const QKeySequence& sequence) {
  setShortcut(sequence);
  emit shortcutChanged(sequence);
}

CmdAction* CmdAction::cloneWithParent(QObject* parent) const {
  auto* c = new CmdAction(commandID(), parent);
  CopyActionLook(*this, c);
  c->setDefaultShortcut(builtInShortcut);
  // setDefaultShortcut has just applied the built-in keys to the empty clone; clearing them keeps
  // builtInShortcut but stops the clone from competing with the original for the same key.
  c->applyShortcut(QKeySequence());
  c->setCheckable(true);
  c->setChecked(isChecked());
  c->setVisible(isVisible());
  c->setMenuRole(menuRole());
  c->setDefaultMenuText(menuText);
  c->menuText1Anon = menuText1Anon;
  c->menuText1 = menuText1;
  c->menuTextN = menuTextN;
  c->specialText = specialText;
  c->cmdActionText = actionText();
  c->setTargetDescription(targetDescription());
  c->setAutoValidated(autoValidated());
  return c;
}

void CmdAction::addedToQMenu(QMenu* menu) {
  connect(menu, &QMenu::aboutToShow, this, &CmdAction::validate, Qt::UniqueConnection);
  validate();
}

void CmdAction::removedFromQMenu(QMenu* menu) { disconnect(menu, &QMenu::aboutToShow, this, &CmdAction::validate); }

void CmdAction::ValidateAllOnSignal(QObject* sender, const char* signal) {
  if (CmdActionManager* mgr = CmdActionManager::mgr()) connect(sender, signal, mgr, SLOT(validateActionsLater()));
}

bool CmdAction::addToWidget(QWidget* widget) {
  widget->addAction(this);
  return true;
}

void CmdAction::validate() {
  // Back to a neutral state first, so that what a former target set here does not survive when
  // another one, or none, answers.
  setEnabled(true);
  setCheckable(true);
  setChecked(false);
  if (!menuText.isNull()) setText(menuText);
  if (!letTargetCustomize(this, "CmdAction")) {
    if (!menuText.isEmpty()) setText(menuText);
    setEnabled(false);
  }
  Targetable::validate();
}

bool CmdAction::event(QEvent* e) {
  if (e->type() != QEvent::Shortcut || !static_cast<QShortcutEvent*>(e)->isAmbiguous()) return QAction::event(e);
  const QKeySequence key = static_cast<QShortcutEvent*>(e)->key();
  // Qt hands an ambiguous key to one of the actions that carry it; the
  // command actions of one store that share it agree on which one runs.
  QList<QAction*> candidates;
  if (QObject* store = parent()) {
    for (QObject* child : store->children()) {
      auto* action = qobject_cast<QAction*>(child);
      if (action && dynamic_cast<Targetable*>(action) && action->shortcuts().contains(key)) candidates.append(action);
    }
  }
  // Covers an action without a parent, whose candidate list would otherwise be empty.
  if (!candidates.contains(this)) candidates.prepend(this);
  if (QAction* chosen = ChooseAmbiguousShortcutAction(candidates)) {
    chosen->activate(QAction::Trigger);
  } else {
    qWarning("CmdAction::event: Ambiguous shortcut overload: %s. Ignoring Qt::ApplicationShortcut contexts",
             qPrintable(key.toString()));
  }
  return true;
}

// Leaves the shortcut and the checked and visible states alone; cloneWithParent() sets those
// itself.
void CopyActionLook(const QAction& from, QAction* to) {
  to->setSeparator(from.isSeparator());
  to->setData(from.data());
  to->setIcon(from.icon());
  to->setIconText(from.iconText());
  to->setText(from.text());
  to->setToolTip(from.toolTip());
  to->setStatusTip(from.statusTip());
  to->setWhatsThis(from.whatsThis());
}

// The first enabled and visible action in the active window wins at once; an application-wide one
// is only the fallback, so [application A, window B] gives B if B's window is active and A if not.
// Null when neither kind qualifies.
QAction* ChooseAmbiguousShortcutAction(const QList<QAction*>& candidates) {
  QAction* application = nullptr;
  for (QAction* action : candidates) {
    // Enabled and visible may be stale since the last menu showing, so they are refreshed before
    // the test.
    if (auto* t = dynamic_cast<Targetable*>(action)) t->validate();
    if (!action->isEnabled() || !action->isVisible()) continue;
    if (action->shortcutContext() == Qt::ApplicationShortcut) {
      if (!application) application = action;
    } else if (WindowIsActive(action)) {
      return action;
    }
  }
  return application;
}
