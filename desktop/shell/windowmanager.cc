/*
 * Keeps a workspace's windows in a map from an opaque key to the window, and remembers their
 * geometry or size in the settings. Registration restores the stored placement and hooks up the
 * close events, dialog results and destruction through which placements are saved and entries
 * dropped. Showing, raising and closing all look the window up by key. Disabling, hiding and
 * closing the workspace pass over entries marked keepOpen, and the first two store the previous
 * state per window so that it can be put back.
 */
#include "desktop/shell/windowmanager.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDialog>
#include <QGuiApplication>
#include <QIcon>
#include <QLayout>
#include <QMainWindow>
#include <QMenuBar>
#include <QScreen>
#include <QTimer>
#include <QWidget>
#include <cstdint>

#include "desktop/obj/object.h"
#include "desktop/settings/platform.h"
#include "desktop/settings/prefsvalue.h"

namespace Gui {

namespace {

const char kMainWorkspaceWindow[] = "MainWorkspaceWindow";
const char kGeometryKey[] = "%:Windows/%1/Geometry";
const char kSizeKey[] = "%:Windows/%1/Size";
// The multiplier of the key hash.
const quint32 kKeyHashFactor = 0x7FF986A3u;
const int kGeometryCheckMs = 2;
// The platform without a global application icon.
const int kPlainDesktopID = 0;
const int kMacID = 1;

}  // namespace

// As a child of the workspace object, the manager is deleted with it at the latest.
WindowManager::WindowManager(QObject* workspace, const QString& scopeName, QWidget* workspaceParent)
    : QObject(workspace), scope(scopeName), workspaceParent(workspaceParent) {}

WindowManager::~WindowManager() = default;

// The key is the address of the array; its text is never compared.
const void* WindowManager::MainWorkspaceWindowKey() { return kMainWorkspaceWindow; }

// Equal text and base give the same key, and an empty text gives the base itself. The first
// character is both the seed and the first one mixed in, and the arithmetic wraps at 32 bits. The
// result serves only for comparison and must not be dereferenced.
const void* WindowManager::KeyForString(const QString& text, const void* base) {
  quint32 h = 0;
  if (!text.isEmpty()) {
    h = text.at(0).unicode();
    for (const QChar c : text) h = h * kKeyHashFactor + c.unicode();
  }
  // The full pointer width, so keys of bases far apart never meet.
  return reinterpret_cast<const void*>(reinterpret_cast<std::uintptr_t>(base) + h);
}

// This name is part of the settings key, so windows without an object name share one stored
// placement per class. Renaming a window or its class loses the stored one.
QString WindowManager::WindowName(const QWidget* window) {
  const QString name = window->objectName();
  return (name.isEmpty() ? QString::fromLatin1(window->metaObject()->className()) : name).simplified();
}

void WindowManager::registerEntry(const void* key, QWidget* window, bool keepOpen, bool bySize) {
  // The first window under a key wins; a later one is left entirely untouched, with no connections
  // and no restored placement.
  if (!window || windows.contains(key)) return;
  // A dialog that is accepted or rejected is hidden without a close event, so the event filter
  // would miss it; the finished signal covers that case.
  if (QDialog* dialog = qobject_cast<QDialog*>(window)) {
    if (bySize)
      connect(dialog, &QDialog::finished, this, &WindowManager::saveSizeOnDialogFinished);
    else
      connect(dialog, &QDialog::finished, this, &WindowManager::onDialogFinished);
  }
  windows.insert(key, WindowMapEntry{window, keepOpen});
  connect(window, &QObject::destroyed, this, &WindowManager::handleWindowDestroyed);
  setApplicationIconOnWindow(window);
  // An entry kept by size gets only its size back, and its position stays as it was. An invalid
  // size or empty geometry means that nothing is stored, and the window keeps its own.
  if (bySize) {
    const QSize size = Prefs::Value<QSize>(Prefs::WS(scope, kSizeKey, WindowName(window)), QSize());
    if (size.isValid()) window->resize(size);
  } else {
    const QByteArray geometry =
        Prefs::Value<QByteArray>(Prefs::WS(scope, kGeometryKey, WindowName(window)), QByteArray());
    if (!geometry.isEmpty()) window->restoreGeometry(geometry);
  }
  window->installEventFilter(this);
}

void WindowManager::registerWindow(const void* key, QWidget* window, bool keepOpen) {
  registerEntry(key, window, keepOpen, false);
}

void WindowManager::registerWindow(const Ptr<Obj::Object>& object, QWidget* window) {
  registerWindow(object.get(), window, false);
}

void WindowManager::registerWindowSize(const void* key, QWidget* window, bool keepOpen) {
  registerEntry(key, window, keepOpen, true);
}

// If the key is already taken, the window shown is the one registered earlier, not the one passed
// in.
bool WindowManager::registerAndShowWindow(const void* key, QWidget* window, bool keepOpen) {
  registerWindow(key, window, keepOpen);
  return showWindow(key);
}

bool WindowManager::registerAndShowWindow(const Ptr<Obj::Object>& object, QWidget* window) {
  return registerAndShowWindow(object.get(), window, false);
}

// Undoes the registration but neither closes nor deletes the window. With a null window only the
// map entry goes.
void WindowManager::unregisterWindow(const void* key, QWidget* window) {
  if (window) {
    window->removeEventFilter(this);
    disconnect(window, nullptr, this, nullptr);
    if (QLayout* layout = window->layout()) {
      if (QMenuBar* bar = qobject_cast<QMenuBar*>(layout->menuBar())) {
        // The layout has to let go of the menu bar before it is deleted.
        layout->setMenuBar(nullptr);
        delete bar;
      }
    }
  }
  windows.remove(key);
}

void WindowManager::unregisterWindow(const Ptr<Obj::Object>& object, QWidget* window) {
  unregisterWindow(object.get(), window);
}

QWidget* WindowManager::getWindow(const void* key) const { return windows.value(key).window; }

QWidget* WindowManager::getWindow(const Ptr<Obj::Object>& object) const { return getWindow(object.get()); }

// A linear search by value, as the map is ordered by key; null means that the window is not
// registered.
const void* WindowManager::getKey(QWidget* window) const {
  for (auto it = windows.constBegin(); it != windows.constEnd(); ++it)
    if (it->window == window) return it.key();
  return nullptr;
}

QMainWindow* WindowManager::mainWorkspaceWindow() const {
  return qobject_cast<QMainWindow*>(getWindow(MainWorkspaceWindowKey()));
}

QList<QWidget*> WindowManager::getVisibleWindows() const {
  QList<QWidget*> shown;
  for (const WindowMapEntry& entry : windows)
    if (entry.window->isVisible() || entry.window->isMinimized()) shown.append(entry.window);
  return shown;
}

QWidget* WindowManager::activeWorkspaceWindow() const {
  for (const WindowMapEntry& entry : windows)
    if (entry.window->isActiveWindow()) return entry.window;
  return nullptr;
}

// Keeps a window from exactly covering another of its class. If a visible, unmaximized twin has
// the same position, the offset is the height of the title bar. With a bar of 30 pixels, a window
// 800 wide at 100, 100 on a 1920 by 1040 area moves to 130, 130. Without a twin the offset is 0
// and only the limits of the screen apply.
bool WindowManager::RaiseAndActivateWindow(QWidget* window) {
  if (!window) return false;
  int offset = 0;
  const char* className = window->metaObject()->className();
  for (QWidget* twin : QApplication::topLevelWidgets()) {
    if (twin == window || !twin->inherits(className) || !twin->isVisible() || twin->isMaximized()) continue;
    if (twin->pos() == window->pos()) {
      offset = window->geometry().y() - window->frameGeometry().y();
      break;
    }
  }
  const QRect area = window->screen()->availableGeometry();
  int x = window->pos().x();
  int y = window->pos().y();
  // The sideways step is taken only if the whole frame still fits; otherwise x stays and only y
  // moves.
  if (x + offset + window->frameGeometry().width() <= area.right()) x += offset;
  if (x < area.left() || x >= area.right()) x = area.left();
  int shifted = y + offset;
  if (shifted >= area.height()) shifted = area.top() + offset;
  y = qMax(shifted, area.top());
  window->move(x, y);
  window->show();
  window->activateWindow();
  if (window->isMinimized()) window->showNormal();
  window->raise();
  return true;
}

bool WindowManager::showWindow(QWidget* window) {
  const bool shown = RaiseAndActivateWindow(window);
  emit windowActivated(window);
  return shown;
}

bool WindowManager::showWindow(const void* key) {
  QWidget* window = getWindow(key);
  if (!window) return false;
  // Only the Mac keeps such windows apart from their parent.
  if (Platform::ID() == kMacID) {
    // The flags are passed along because setParent would otherwise reset them. It also hides the
    // window, so it has to come before the show.
    window->setParent(nullptr, window->windowFlags());
    window->setWindowModality(Qt::NonModal);
  }
  return showWindow(window);
}

bool WindowManager::showWindow(const Ptr<Obj::Object>& object) { return showWindow(object.get()); }

// Unlike showWindow this neither moves the window nor makes a hidden one visible; it changes
// stacking, activation and focus.
QWidget* WindowManager::raiseWindow(const void* key) {
  QWidget* window = getWindow(key);
  if (!window) return nullptr;
  window->raise();
  window->activateWindow();
  window->setFocus(Qt::OtherFocusReason);
  return window;
}

bool WindowManager::showMainWorkspaceWindow() {
  raiseWindow(MainWorkspaceWindowKey());
  return true;
}

// An unregistered key counts as closed. False means that the window refused to close.
bool WindowManager::closeWindow(const void* key) {
  QWidget* window = getWindow(key);
  return window ? window->close() : true;
}

bool WindowManager::closeWindow(const Ptr<Obj::Object>& object) { return closeWindow(object.get()); }

bool WindowManager::closeMainWorkspaceWindow() { return closeWindow(MainWorkspaceWindowKey()); }

void WindowManager::enableWindows(bool enable) {
  if (!enable) {
    // Calls nest, and only the outermost pair touches the windows: disable, disable, enable,
    // enable takes the depth through 1, 2, 1, 0. An enable without a matching disable is ignored.
    if (disableDepth++ > 0) return;
    for (const WindowMapEntry& entry : windows) {
      if (entry.keepOpen) continue;
      enabledBefore.insert(entry.window, entry.window->isEnabled());
      entry.window->setEnabled(false);
    }
    return;
  }
  if (disableDepth == 0 || --disableDepth > 0) return;
  for (const WindowMapEntry& entry : windows) {
    if (entry.keepOpen) continue;
    const auto it = enabledBefore.find(entry.window);
    // A window registered while the others were disabled has no remembered state and is left
    // alone. One that was disabled beforehand stays disabled, since only a remembered true
    // enables.
    if (it == enabledBefore.end()) continue;
    if (*it) entry.window->setEnabled(true);
    enabledBefore.erase(it);
  }
}

void WindowManager::workspaceClosed() {
  // The loop runs over a copy, because closing a window can end in handlers that remove entries
  // from the map.
  const QMap<const void*, WindowMapEntry> copy = windows;
  for (const WindowMapEntry& entry : copy) {
    if (entry.keepOpen) continue;
    entry.window->setAttribute(Qt::WA_DeleteOnClose);
    entry.window->close();
  }
}

void WindowManager::hideAll() {
  for (const WindowMapEntry& entry : windows) {
    if (entry.keepOpen) continue;
    QWidget* w = entry.window;
    // The state has to be read before hide(); afterwards isHidden() would be true and restoreAll
    // would leave the window hidden.
    savedStates.insert(w, DWindowState{w->geometry(), w->isHidden(), w->isMinimized(), w->isMaximized()});
    w->hide();
  }
}

// Each saved state is used once and then dropped. Minimized is tested before maximized, so a
// window that was both comes back minimized.
void WindowManager::restoreAll() {
  for (const WindowMapEntry& entry : windows) {
    if (entry.keepOpen) continue;
    QWidget* w = entry.window;
    const auto it = savedStates.find(w);
    if (it == savedStates.end()) continue;
    if (it->hidden) {
      // stays hidden
    } else if (it->minimized) {
      w->showMinimized();
    } else if (it->maximized) {
      w->showMaximized();
    } else {
      PlaceOnScreen(w, it->geometry);
      w->showNormal();
    }
    savedStates.erase(it);
  }
}

void WindowManager::PlaceOnScreen(QWidget* window, QRect geometry) {
  // The offset is the room the frame takes to the left of and above the contents. A geometry that
  // lies on no screen is moved to the primary one by that much, keeping the title bar visible, and
  // then cut to fit: with an offset of 8, 30 and an area of 1920 by 1040, a size of 1920 by 1040
  // becomes 1912 by 1010.
  const QPoint frameOffset = window->geometry().topLeft() - window->frameGeometry().topLeft();
  window->move(geometry.topLeft());
  if (!QGuiApplication::screenAt(window->pos())) {
    const QRect area = QGuiApplication::primaryScreen()->availableGeometry();
    geometry.moveTopLeft(area.topLeft() + frameOffset);
    geometry = geometry.intersected(area);
  }
  window->setGeometry(geometry);
}

void WindowManager::saveGeometry(const QWidget* window) {
  Prefs::SetValue<QByteArray>(Prefs::WS(scope, kGeometryKey, WindowName(window)), window->saveGeometry());
}

void WindowManager::saveSize(const QWidget* window) {
  Prefs::SetValue<QSize>(Prefs::WS(scope, kSizeKey, WindowName(window)), window->size());
}

void WindowManager::setApplicationIconOnWindow(QWidget* window) {
  if (window && Platform::ID() == kPlainDesktopID) window->setWindowIcon(QIcon(appIcon));
}

// Close events are only observed here; returning false lets the window handle them as usual.
bool WindowManager::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::Close && watched->isWidgetType()) saveGeometry(static_cast<QWidget*>(watched));
  return false;
}

void WindowManager::handleWindowDestroyed(QObject* object) {
  for (auto it = windows.begin(); it != windows.end(); ++it) {
    if (it->window == object) {
      windows.erase(it);
      // The erase invalidates the iterator, so the loop must end here.
      break;
    }
  }
  // No stale window may be touched by a later restore or enable.
  // The object is past its widget part here, so it is only compared.
  for (auto it = savedStates.begin(); it != savedStates.end();) {
    if (static_cast<QObject*>(it.key()) == object)
      it = savedStates.erase(it);
    else
      ++it;
  }
  for (auto it = enabledBefore.begin(); it != enabledBefore.end();) {
    if (static_cast<QObject*>(it.key()) == object)
      it = enabledBefore.erase(it);
    else
      ++it;
  }
}

// The dialog comes from sender(), so this works only as a slot called by a signal; a direct call
// finds no sender and saves nothing.
void WindowManager::onDialogFinished() {
  if (QWidget* window = qobject_cast<QWidget*>(sender())) saveGeometry(window);
}

void WindowManager::saveSizeOnDialogFinished() {
  if (QWidget* window = qobject_cast<QWidget*>(sender())) saveSize(window);
}

// The object deletes itself after its single check, so it must be created with new and not be
// deleted by its creator.
GeometryChecker::GeometryChecker(WindowManager* manager, const void* key, const QRect& wanted)
    : manager(manager), key(key), wanted(wanted) {
  QTimer::singleShot(kGeometryCheckMs, this, &GeometryChecker::checkGeometry);
}

void GeometryChecker::checkGeometry() {
  if (manager) {
    // The window is looked up again when the timer fires, so one that has left the map meanwhile
    // is skipped.
    QWidget* window = manager->getWindow(key);
    if (window && window->geometry() != wanted) WindowManager::PlaceOnScreen(window, wanted);
  }
  delete this;
}

}  // namespace Gui
