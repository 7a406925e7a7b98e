// A workspace's or branch's view as a tree of depot folders: include or
// exclude a folder, its tree or its files, add a hand-written line, remove
// a line. The spec dialog fills it with readView, reads it back with
// formatView and re-reads on viewChanged. Read-only for a stream's
// workspace. GUI thread only.

#ifndef QX_DESKTOP_GUI_VIEWS_MAPPINGVIEW_H
#define QX_DESKTOP_GUI_VIEWS_MAPPINGVIEW_H

#include <QStringList>

#include "desktop/gui/views/defaulttreeview.h"
#include "desktop/obj/filemanager.h"
#include "desktop/obj/objecttype.h"
#include "desktop/obj/viewentry.h"

namespace Obj {
class MappingModel;
class Stash;
}  // namespace Obj

namespace Gui {

class MappingView : public DefaultTreeView {
  Q_OBJECT
 public:
  explicit MappingView(QWidget* parent = nullptr);

  // The set-up is the stash and type form's.
  void init(Workspace*) override {}
  void init(Obj::Stash* stash, Obj::ObjectType type);
  // Keeps the folders that were expanded.
  void readView(const QStringList& lines);
  QStringList formatView() const;
  void setClientName(const QString& name);
  void setRestrictType(Obj::DirsRestrictType type, const QString& path);
  bool isClientView() const;
  void ignoreMappingChangesFromNowOn();
  void clear() override;
  QString dirPath(const QModelIndex& index) const override;
  bool findStarEntry(const QModelIndex& index) const;
  Obj::MappingModel* mappingModel() const { return mModel; }
  bool isRestricted() const { return mRestricted; }

  bool recognizesCommand(const StringID& command) override;
  void customizeAction(const StringID& command, QAction* action) override;
  bool handleCommand(const StringID& command, const QVariant& data) override;

 signals:
  void viewChanged();

 protected slots:
  void dataChanged(const QModelIndex& topLeft, const QModelIndex& bottomRight,
                   const QVector<int>& roles = QVector<int>()) override;

 protected:
  void contextMenuEvent(QContextMenuEvent* event) override;

 private slots:
  void itemExpanded(const QModelIndex& index);
  void itemCollapsed(const QModelIndex& index);
  void handleDoubleClicked(const QModelIndex& index);

 private:
  // The model's new entry at the index, edited by the user; false when the
  // model offers none. accepted tells whether it was added.
  bool specialEntry(const QModelIndex& index, Obj::ViewEntry::State state, bool* accepted);
  QModelIndex sourceCurrent() const;

  Obj::MappingModel* mModel = nullptr;
  bool mRestricted = false;
};

}  // namespace Gui

#endif
