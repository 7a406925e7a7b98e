// The hub of one workspace's selections: views report what they selected,
// the other views hear of it (never the reporting one) and read it while
// they are told; and the commands that show an object in the depot, the
// workspace or the pending changes, or open its spec, are routed from
// here. GUI thread only.

#ifndef QX_DESKTOP_GUI_SELECTIONMANAGER_H
#define QX_DESKTOP_GUI_SELECTIONMANAGER_H

#include <QObject>
#include <QPointer>
#include <QVector>

#include "desktop/core/util/ptr.h"
#include "desktop/core/util/stringid.h"
#include "desktop/obj/object.h"

class QItemSelectionModel;

namespace Gui {

class SelectionManager : public QObject {
  Q_OBJECT
 public:
  explicit SelectionManager(QObject* parent = nullptr);

  // A report made while one is being delivered is ignored.
  void itemChanged(const Ptr<Obj::Object>& object, QObject* source, QItemSelectionModel* selectionModel,
                   const QVector<Ptr<Obj::Object>>& objects);
  Ptr<Obj::Object> selectedObject() const { return selected; }
  // Filled only while itemSelected is delivered.
  QVector<Ptr<Obj::Object>> currentObjects() const { return current; }
  QItemSelectionModel* selectionModel() const { return model; }
  void reset() { selected.reset(); }

  void requestItemChange(Obj::Object* object) { emit itemChangeRequested(object); }
  void requestPendingSelection(Obj::Object* object) { emit pendingSelectionRequested(object); }

  // "showInPending", "showInDepot", "showInWorkspace" and "openSpec"; any
  // other command is ignored.
  void handleObjectCommand(const StringID& command, const Ptr<Obj::Object>& object);
  void handleFileSpecCommand(const StringID& command, const Ptr<Obj::Object>& object);
  void handleSpecCommand(const StringID& command, const Ptr<Obj::Object>& object);

 signals:
  void itemSelected();
  void itemChangeRequested(Obj::Object* object);
  void pendingSelectionRequested(Obj::Object* object);

 private:
  Ptr<Obj::Object> selected;
  QVector<Ptr<Obj::Object>> current;
  QItemSelectionModel* model = nullptr;
  bool busy = false;
};

}  // namespace Gui

#endif
