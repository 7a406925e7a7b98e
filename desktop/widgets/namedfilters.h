// The saved-filter entry points the spec lists call: the menu of named
// filters of one type, the save-filter dialog and the manage-filters
// dialog. Until the filter editor and manager exist these keep only the
// interface: the menu lists nothing of its own, and each launch is recorded
// (the last call and a count) so that a caller's arguments can be seen.
// GUI thread only.

#ifndef QX_DESKTOP_WIDGETS_NAMEDFILTERS_H
#define QX_DESKTOP_WIDGETS_NAMEDFILTERS_H

#include <QMenu>
#include <QPointer>

#include "desktop/core/util/query.h"
#include "desktop/obj/objecttype.h"

namespace Gui {
class Workspace;
}

class NamedFiltersMenu : public QMenu {
  Q_OBJECT
 public:
  NamedFiltersMenu(QWidget* parent, Gui::Workspace* workspace, Obj::ObjectType type);
  static NamedFiltersMenu* CreateNamedFiltersMenu(QWidget* parent, Gui::Workspace* workspace,
                                                   Obj::ObjectType type);

  Gui::Workspace* workspace() const { return space; }
  Obj::ObjectType type() const { return listType; }
  int loadCount() const { return loads; }

 public slots:
  void loadFilters();

 signals:
  void changeFilter(const Query& query);

 private:
  Gui::Workspace* space;
  Obj::ObjectType listType;
  int loads = 0;
};

struct FilterEditorLaunch {
  int count = 0;
  Gui::Workspace* workspace = nullptr;
  Obj::ObjectType type = Obj::UNKNOWN;
  Query query;
  QPointer<QWidget> parent;
  Qt::WindowFlags flags;
};

class EditFilterEditor {
 public:
  static void launchEditFilterEditor(Gui::Workspace* workspace, Obj::ObjectType type, const Query& query,
                                     QWidget* parent, Qt::WindowFlags flags);
  static FilterEditorLaunch& LastLaunch();
};

class FilterContainerEditor {
 public:
  static void launchFilterContainerEditor(Gui::Workspace* workspace, Obj::ObjectType type, QWidget* parent,
                                          Qt::WindowFlags flags);
  static FilterEditorLaunch& LastLaunch();
};

#endif
