// The one object that ties command actions to the objects that carry them
// out: it tracks the application's first responder, finds and caches each
// targetable's target along the responder chain, coalesces validation of
// the auto-validated actions and runs a triggered command. Created by the
// first mgr() call once an application object exists, deleted when the
// application goes. GUI thread only.

#ifndef QX_DESKTOP_GUI_CMDACTIONMANAGER_H
#define QX_DESKTOP_GUI_CMDACTIONMANAGER_H

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>

#include "desktop/gui/targetable.h"

class QTimer;
class QWidget;
class ResponderPlugin;

// The focus widget of the widget's window, else that window; null for null.
QWidget* SafeFocusWidget(const QWidget* widget);

class CmdActionManager : public QObject {
  Q_OBJECT

 public:
  // Null while there is no application object.
  static CmdActionManager* mgr();
  // False when there is no manager.
  static bool ApplicationActive();
  static void AddFocusFollower(Targetable* targetable);
  static void RemoveFocusFollower(Targetable* targetable);

  ~CmdActionManager() override;

  // Asked before the plug-ins added earlier; the manager owns it.
  void addResponderPlugin(ResponderPlugin* plugin);
  QObject* targetForTargetDesc(const CmdTargetDesc& description) const;
  void findTargetForTargetable(Targetable* targetable) const;
  void printResponderChain() const;
  QObject* firstResponder() const { return first.data(); }
  bool validationPending() const;

  // The interval of the validation that follows a burst of events.
  static const int kValidationDelayMs = 60;

 signals:
  // Every auto-validated targetable validates itself.
  void validateActions();

 public slots:
  void validateActionsLater();

 private slots:
  void actionActivated();
  void handleFocusDestroyed(QObject* object);
  void updateFirstResponder(QWidget* old, QWidget* now);
  void stopFilteringEvents();

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  CmdActionManager();
  friend class CmdAction;
  friend class CmdWidgetAction;
  friend class CmdActionGroup;
  static void Destroy();

  QPointer<QObject> first;
  bool applicationActive = true;
  int openMenuCount = 0;
  QTimer* validationTimer;
  QList<ResponderPlugin*> plugins;
};

#endif
