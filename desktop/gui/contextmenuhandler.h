// The context menus of server objects: the ordered action list of an
// object's kind, built from an action store, which receivers of
// customizeActionList may edit before the menu is filled with the entries
// that validation leaves enabled and run; also the "Show In" and "Open With"
// submenus. A list owns nothing: when shown, its separators and submenu
// entries go to the menu and die with it, the store keeps its actions.
// One handler instance lives from GetHandler to the end of the program.
// GUI thread only; running a menu enters a modal loop.

#ifndef QX_DESKTOP_GUI_CONTEXTMENUHANDLER_H
#define QX_DESKTOP_GUI_CONTEXTMENUHANDLER_H

#include <QAction>
#include <QList>
#include <QObject>
#include <QPoint>

#include "desktop/core/util/ptr.h"
#include "desktop/obj/object.h"

class ActionStore;
class CmdAction;
class QMenu;

namespace Gui {

class Workspace;

// A submenu entry that deletes its menu with itself.
class ActionOwnsMenu : public QAction {
  Q_OBJECT
 public:
  ActionOwnsMenu(QMenu* menu, const QString& text);
  ~ActionOwnsMenu() override;
};

class ContextMenuHandler : public QObject {
  Q_OBJECT

 public:
  typedef QList<QAction*> ActionList;
  typedef ActionList (*ListFunction)(Workspace*, ActionStore&, const Ptr<Obj::Object>&, QObject*);

  static ContextMenuHandler* GetHandler();

  // On the Mac, on the menus it runs: a press on a tree view's rows closes
  // the menu and reaches the tree.
  bool eventFilter(QObject* watched, QEvent* event) override;

  // The list of the object's kind; workspace may be null.
  static ActionList actionList(Workspace* workspace, ActionStore& store, const Ptr<Obj::Object>& object,
                               QObject* receiver);
  // Each returns whether a menu was shown.
  static bool ExecContextMenu(Workspace* workspace, const Ptr<Obj::Object>& object, QObject* receiver,
                              const QPoint& globalPos);
  static bool ExecContextMenu(const ActionList& list, const Ptr<Obj::Object>& object, const QPoint& globalPos);
  static bool ExecContextMenu(QMenu& menu, const ActionList& list, const Ptr<Obj::Object>& object,
                              const QPoint& globalPos);

  // Null when nothing is left to show in.
  static QAction* createShowInSubMenuAction(const Ptr<Obj::Object>& object, QObject* receiver);
  static QAction* createShowInSubMenuAction(const QList<CmdAction*>& actions, QObject* receiver);
  // One action per application registered for the object's extension,
  // owned by parent.
  static QList<QAction*> openWithActions(const Ptr<Obj::Object>& object, QObject* parent);
  static QAction* createOpenWithSubMenuAction(const Ptr<Obj::Object>& object, QObject* parent);
  static void loadOpenWithPopupMenu(QMenu* menu, const Ptr<Obj::Object>& object, QObject* parent);

  // The lists of the object kinds.
  static ActionList streamActionList(Workspace* w, ActionStore& s, const Ptr<Obj::Object>& o, QObject* r);
  static ActionList jobActionList(Workspace* w, ActionStore& s, const Ptr<Obj::Object>& o, QObject* r);
  static ActionList labelActionList(Workspace* w, ActionStore& s, const Ptr<Obj::Object>& o, QObject* r);
  static ActionList branchActionList(Workspace* w, ActionStore& s, const Ptr<Obj::Object>& o, QObject* r);
  static ActionList clientActionList(Workspace* w, ActionStore& s, const Ptr<Obj::Object>& o, QObject* r);
  static ActionList pendingchangeActionList(Workspace* w, ActionStore& s, const Ptr<Obj::Object>& o, QObject* r);
  static ActionList changeActionList(Workspace* w, ActionStore& s, const Ptr<Obj::Object>& o, QObject* r);
  static ActionList groupActionList(Workspace* w, ActionStore& s, const Ptr<Obj::Object>& o, QObject* r);
  static ActionList userActionList(Workspace* w, ActionStore& s, const Ptr<Obj::Object>& o, QObject* r);
  static ActionList textActionList(Workspace* w, ActionStore& s, const Ptr<Obj::Object>& o, QObject* r);
  static ActionList viewentryActionList(Workspace* w, ActionStore& s, const Ptr<Obj::Object>& o, QObject* r);
  static ActionList directoryActionList(Workspace* w, ActionStore& s, const Ptr<Obj::Object>& o, QObject* r);
  static ActionList fileActionList(Workspace* w, ActionStore& s, const Ptr<Obj::Object>& o, QObject* r);
  static ActionList filerevisionActionList(Workspace* w, ActionStore& s, const Ptr<Obj::Object>& o, QObject* r);
  static ActionList shelvedFileActionList(Workspace* w, ActionStore& s, const Ptr<Obj::Object>& o, QObject* r);

  // A view entry's list from its type (a folder's or another), its state
  // and validity.
  static ActionList ViewEntryList(ActionStore& store, int entryType, int entryState, bool valid);

 signals:
  // Before the menu is filled; receivers may edit the list.
  void customizeActionList(QWidget* menu, QList<QAction*>& list);

 private:
  ContextMenuHandler() = default;
};

}  // namespace Gui

#endif
