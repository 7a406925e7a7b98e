// The registry of one workspace's top-level windows (spec forms, pickers,
// diff dialogs, floating tabs, the main workspace window), each under a key
// the caller keeps stable, so opening the same thing twice raises the window
// already open. It restores a window's geometry (or size) from the
// workspace's settings when it is registered and stores it when the window
// closes, keeps windows on a screen, and disables, hides, restores and
// closes them as a group. It never owns the windows. GUI thread only.

#ifndef QX_DESKTOP_SHELL_WINDOWMANAGER_H
#define QX_DESKTOP_SHELL_WINDOWMANAGER_H

#include <QHash>
#include <QList>
#include <QMap>
#include <QObject>
#include <QPixmap>
#include <QPointer>
#include <QRect>
#include <QString>

#include "desktop/core/util/ptr.h"

class QMainWindow;
class QWidget;

namespace Obj {
class Object;
}

namespace Gui {

struct WindowMapEntry {
  QWidget* window = nullptr;
  // Left alone by the group operations.
  bool keepOpen = false;
};

// What hideAll keeps of a window for restoreAll.
struct DWindowState {
  QRect geometry;  // the client area
  bool hidden = false;
  bool minimized = false;
  bool maximized = false;
};

class WindowManager : public QObject {
  Q_OBJECT
 public:
  // workspace is the Qt parent; scopeName selects the settings in which
  // window geometry lies.
  WindowManager(QObject* workspace, const QString& scopeName, QWidget* workspaceParent);
  ~WindowManager() override;

  QWidget* getWorkspaceParent() const { return workspaceParent; }
  void setWorkspaceParent(QWidget* parent) { workspaceParent = parent; }
  QString scopeName() const { return scope; }

  // A key already in use is ignored, whatever the window.
  void registerWindow(const void* key, QWidget* window, bool keepOpen = false);
  void registerWindow(const Ptr<Obj::Object>& object, QWidget* window);
  // The same, keeping the window's size rather than its geometry.
  void registerWindowSize(const void* key, QWidget* window, bool keepOpen = false);
  bool registerAndShowWindow(const void* key, QWidget* window, bool keepOpen = false);
  bool registerAndShowWindow(const Ptr<Obj::Object>& object, QWidget* window);
  // Saves nothing.
  void unregisterWindow(const void* key, QWidget* window);
  void unregisterWindow(const Ptr<Obj::Object>& object, QWidget* window);

  QWidget* getWindow(const void* key) const;
  QWidget* getWindow(const Ptr<Obj::Object>& object) const;
  template <class T>
  T* getWindow(const void* key) const {
    return qobject_cast<T*>(getWindow(key));
  }
  const void* getKey(QWidget* window) const;
  bool hasWindows() const { return !windows.isEmpty(); }
  bool hasWindow(QWidget* window) const { return getKey(window) != nullptr; }
  QMainWindow* mainWorkspaceWindow() const;
  // Visible or minimised, in key order.
  QList<QWidget*> getVisibleWindows() const;
  QWidget* activeWorkspaceWindow() const;

  bool showWindow(QWidget* window);
  bool showWindow(const void* key);
  bool showWindow(const Ptr<Obj::Object>& object);
  QWidget* raiseWindow(const void* key);
  bool showMainWorkspaceWindow();
  // True when nothing is registered under the key.
  bool closeWindow(const void* key);
  bool closeWindow(const Ptr<Obj::Object>& object);
  bool closeMainWorkspaceWindow();
  // Shows the window on its screen, moved down and right of a twin of its
  // class that stands at its very position.
  static bool RaiseAndActivateWindow(QWidget* window);

  // Nests: the windows' states are recorded by the outermost disabling and
  // restored by the matching enabling.
  void enableWindows(bool enable);
  void hideAll();
  void restoreAll();
  // Closes (and so deletes) every window not kept open.
  void workspaceClosed();
  virtual void setWorkspaceOpened(bool opened) { workspaceOpened = opened; }
  bool isWorkspaceOpened() const { return workspaceOpened; }

  void saveGeometry(const QWidget* window);
  void saveSize(const QWidget* window);

  // Only the platform without a global application icon shows it per window.
  void setApplicationIcon(const QPixmap& icon) { appIcon = icon; }
  QPixmap applicationIcon() const { return appIcon; }
  void setApplicationIconOnWindow(QWidget* window);

  // The key of the main workspace window.
  static const void* MainWorkspaceWindowKey();
  // One key per text below base: base plus a 32-bit hash of the text.
  static const void* KeyForString(const QString& text, const void* base);
  // A window's settings name: its object name, else its class name.
  static QString WindowName(const QWidget* window);
  // Moves the window to the geometry, or onto the primary screen's available
  // area when the geometry lies on no screen.
  static void PlaceOnScreen(QWidget* window, QRect geometry);

 signals:
  void windowActivated(QWidget* window);

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private slots:
  void handleWindowDestroyed(QObject* object);
  void onDialogFinished();
  void saveSizeOnDialogFinished();

 private:
  void registerEntry(const void* key, QWidget* window, bool keepOpen, bool bySize);

  QString scope;
  QWidget* workspaceParent;
  QMap<const void*, WindowMapEntry> windows;
  QMap<QWidget*, DWindowState> savedStates;
  QHash<QWidget*, bool> enabledBefore;
  int disableDepth = 0;
  bool workspaceOpened = false;
  QPixmap appIcon;
};

// Re-applies a wanted geometry once, 2 ms after a window was placed (the
// window system may have moved it meanwhile), then deletes itself.
class GeometryChecker : public QObject {
  Q_OBJECT
 public:
  GeometryChecker(WindowManager* manager, const void* key, const QRect& wanted);

 private slots:
  void checkGeometry();

 private:
  QPointer<WindowManager> manager;
  const void* key;
  QRect wanted;
};

}  // namespace Gui

#endif
