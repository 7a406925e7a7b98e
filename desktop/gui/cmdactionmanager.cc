#include "desktop/gui/cmdactionmanager.h"

#include <QAction>
#include <QActionEvent>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QTextEdit>
#include <QTimer>

#include "desktop/gui/cmdaction.h"
#include "desktop/gui/cmdwidgetaction.h"
#include "desktop/gui/responderplugin.h"

namespace {

CmdActionManager* instance = nullptr;

// Every targetable whose search starts at the focus; not owned. At
// namespace scope, so it outlives an application made by a function-local
// static.
QHash<Targetable*, Targetable*> followers;

QHash<Targetable*, Targetable*>& FocusFollowers() { return followers; }

bool IsMenuOrMenuBar(const QObject* object) {
  return qobject_cast<const QMenu*>(object) || qobject_cast<const QMenuBar*>(object);
}

// Plain typing revalidates nothing; a key press with a selection may have
// changed what the edit commands can do.
bool KeyPressMayChangeState(QObject* object) {
  if (auto* text = qobject_cast<QTextEdit*>(object)) return text->textCursor().hasSelection();
  if (auto* line = qobject_cast<QLineEdit*>(object)) return line->hasSelectedText();
  if (auto* combo = qobject_cast<QComboBox*>(object)) {
    QLineEdit* line = combo->isEditable() ? combo->lineEdit() : nullptr;
    return line && line->hasSelectedText();
  }
  return true;
}

}  // namespace

QWidget* SafeFocusWidget(const QWidget* widget) {
  if (!widget) return nullptr;
  QWidget* window = widget->window();
  QWidget* focus = window->focusWidget();
  return focus ? focus : window;
}

CmdActionManager* CmdActionManager::mgr() {
  if (instance) return instance;
  QCoreApplication* app = QCoreApplication::instance();
  if (!app) return nullptr;
  instance = new CmdActionManager;
  if (auto* gui = qobject_cast<QApplication*>(app))
    connect(gui, &QApplication::focusChanged, instance, &CmdActionManager::updateFirstResponder);
  app->installEventFilter(instance);
  qAddPostRoutine(&CmdActionManager::Destroy);
  return instance;
}

void CmdActionManager::Destroy() {
  delete instance;
  instance = nullptr;
}

CmdActionManager::CmdActionManager() : validationTimer(new QTimer(this)) {
  validationTimer->setSingleShot(true);
  addResponderPlugin(new ResponderPluginQTextEdit);
  addResponderPlugin(new ResponderPluginQLineEdit);
  addResponderPlugin(new ResponderPluginQComboBox);
  connect(validationTimer, &QTimer::timeout, this, &CmdActionManager::validateActions);
  QCoreApplication* app = QCoreApplication::instance();
  connect(app, &QCoreApplication::aboutToQuit, this, &CmdActionManager::stopFilteringEvents);
  // Qt 5 on X11 sends no clipboard event to the application.
  if (qobject_cast<QGuiApplication*>(app))
    connect(QGuiApplication::clipboard(), &QClipboard::dataChanged, this, &CmdActionManager::validateActionsLater);
}

CmdActionManager::~CmdActionManager() {
  qDeleteAll(plugins);
  plugins.clear();
  if (QCoreApplication* app = QCoreApplication::instance()) app->removeEventFilter(this);
  FocusFollowers().clear();
}

bool CmdActionManager::ApplicationActive() { return instance && instance->applicationActive; }

void CmdActionManager::AddFocusFollower(Targetable* targetable) { FocusFollowers().insert(targetable, targetable); }

void CmdActionManager::RemoveFocusFollower(Targetable* targetable) { FocusFollowers().remove(targetable); }

void CmdActionManager::addResponderPlugin(ResponderPlugin* plugin) { plugins.prepend(plugin); }

void CmdActionManager::stopFilteringEvents() {
  if (QCoreApplication* app = QCoreApplication::instance()) app->removeEventFilter(this);
}

bool CmdActionManager::validationPending() const { return validationTimer->isActive(); }

void CmdActionManager::validateActionsLater() {
  if (openMenuCount > 0) return;
  if (validationTimer->isActive()) return;
  validationTimer->start(kValidationDelayMs);
}

bool CmdActionManager::eventFilter(QObject* watched, QEvent* event) {
  switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
      if (!IsMenuOrMenuBar(watched)) validateActionsLater();
      break;
    case QEvent::KeyPress:
      if (KeyPressMayChangeState(watched)) validateActionsLater();
      break;
    case QEvent::Show:
      if (qobject_cast<QMenu*>(watched)) {
        if (openMenuCount == 0) validationTimer->stop();
        ++openMenuCount;
      }
      break;
    case QEvent::Hide:
      if (qobject_cast<QMenu*>(watched) && openMenuCount > 0 && --openMenuCount == 0) validateActionsLater();
      break;
    case QEvent::WindowActivate:
    case QEvent::WindowDeactivate:
      if (!watched->isWidgetType() || static_cast<QWidget*>(watched)->isWindow()) validateActionsLater();
      break;
    case QEvent::Clipboard:
    case QEvent::Drop:
    case QEvent::TabletPress:
    case QEvent::TabletRelease:
      validateActionsLater();
      break;
    case QEvent::ContextMenu:
      if (watched->isWidgetType()) updateFirstResponder(nullptr, static_cast<QWidget*>(watched));
      break;
    case QEvent::ActionAdded:
    case QEvent::ActionRemoved:
      if (auto* menu = qobject_cast<QMenu*>(watched)) {
        QAction* action = static_cast<QActionEvent*>(event)->action();
        const bool added = event->type() == QEvent::ActionAdded;
        if (auto* cmd = qobject_cast<CmdAction*>(action))
          added ? cmd->addedToQMenu(menu) : cmd->removedFromQMenu(menu);
        else if (auto* widgetAction = qobject_cast<CmdWidgetAction*>(action))
          added ? widgetAction->addedToQMenu(menu) : widgetAction->removedFromQMenu(menu);
      }
      break;
    case QEvent::ApplicationActivate:
      applicationActive = true;
      break;
    case QEvent::ApplicationDeactivate:
      applicationActive = false;
      break;
    default:
      break;
  }
  return QObject::eventFilter(watched, event);
}

void CmdActionManager::updateFirstResponder(QWidget*, QWidget* now) {
  if (IsMenuOrMenuBar(now)) return;
  if (now && first == now) return;
  QObject* previous = first.data();
  QObject* next = SafeFocusWidget(now);
  if (!next) next = QApplication::focusWidget();
  if (!next) next = QApplication::activeWindow();
  if (!next) {
    if (Responder* last = Responder::LastResponder()) next = last->qobject_ptr();
  }
  if (previous != next) {
    if (previous) disconnect(previous, &QObject::destroyed, this, &CmdActionManager::handleFocusDestroyed);
    if (next) connect(next, &QObject::destroyed, this, &CmdActionManager::handleFocusDestroyed);
  }
  first = next;
  const QList<Targetable*> followers = FocusFollowers().values();
  for (Targetable* t : followers) {
    if (FocusFollowers().contains(t)) findTargetForTargetable(t);
  }
  validateActionsLater();
}

void CmdActionManager::handleFocusDestroyed(QObject*) {
  first = nullptr;
  updateFirstResponder(nullptr, nullptr);
}

QObject* CmdActionManager::targetForTargetDesc(const CmdTargetDesc& desc) const {
  QObject* holder = desc.holder.data();
  if (desc.focusType != CmdTargetDesc::FocusWidget) return holder;
  if (!holder || holder == QCoreApplication::instance()) return first.data();
  if (holder->isWidgetType()) return SafeFocusWidget(static_cast<QWidget*>(holder));
  qWarning("HolderIsTheTarget '%s' is not a QWidget (it is a %s), yet focusType == FocusWidget",
           qPrintable(holder->objectName()), holder->metaObject()->className());
  return nullptr;
}

void CmdActionManager::findTargetForTargetable(Targetable* t) const {
  const CmdTargetDesc& desc = t->targetDescription();
  QObject* start = targetForTargetDesc(desc);
  t->wipeFoundTargets();
  const StringID& command = t->commandID();
  for (QObject* o = start; o;) {
    Responder* responder = dynamic_cast<Responder*>(o);
    if (responder && responder->recognizesCommand(command)) {
      t->setFound(o, nullptr);
      return;
    }
    for (ResponderPlugin* plugin : plugins) {
      if (plugin->canHandleObject(o) && plugin->recognizesCommand(o, command)) {
        t->setFound(o, plugin);
        return;
      }
    }
    if (desc.focusType == CmdTargetDesc::HolderIsTheTarget) break;
    o = Responder::NextInChain(o);
  }
  if (desc.focusType != CmdTargetDesc::HolderIsTheTarget) return;
  QObject* holder = desc.holder.data();
  const QByteArray signature = t->slotSignature().toUtf8();
  if (!holder) {
    qDebug("target is NULL for Targetable with command slot: \"%s\"", signature.constData());
  } else if (!dynamic_cast<Responder*>(holder)) {
    qDebug("Object \"%s\" of class %s does NOT inherit Responder", qPrintable(holder->objectName()),
           holder->metaObject()->className());
  } else {
    qDebug("Object \"%s\" of class %s does not have the slot or cannot handle the command: \"%s\"",
           qPrintable(holder->objectName()), holder->metaObject()->className(), signature.constData());
  }
}

void CmdActionManager::printResponderChain() const { Responder::PrintResponderChain(first.data()); }

void CmdActionManager::actionActivated() {
  QObject* s = sender();
  if (!s) return;
  Targetable* t = dynamic_cast<Targetable*>(s);
  if (!t) {
    qDebug("CmdActionManager::actionActivated(): Sender is not a Targetable!\n");
    return;
  }
  t->validate();
  const QByteArray name = t->commandID().bytes();
  auto* action = qobject_cast<QAction*>(s);
  if (action && !action->isEnabled()) {
    qDebug("CmdActionManager::actionActivated(): Action '%s' is not enabled!\n", name.constData());
    return;
  }
  QObject* target = t->foundTarget();
  if (!target) {
    qDebug("CmdActionManager::actionActivated(): Action '%s' has no target!\n", name.constData());
    return;
  }
  if (ResponderPlugin* plugin = t->foundPlugin()) {
    plugin->handleCommand(target, t->commandID(), t->data());
  } else if (Responder* responder = dynamic_cast<Responder*>(target)) {
    responder->handleCommand(t->commandID(), t->data());
  } else {
    qDebug("target not a responder!\n");
    return;
  }
  emit validateActions();
}
