// The saved-filter entry points of the lists and windows: the pop-up menu
// of one object type's named filters (with their folders and separators),
// the save-filter dialog and the filter manager. A bound menu belongs to
// one workspace and reports a pick through changeFilter; its owner clears
// it, adds its own actions and loads it. A following menu reloads itself
// from the active workspace whenever it is about to show and hands a pick
// to the "showTabAndQuery" command through QueryPick. The menu owns the
// entries it loaded until the next load. GUI thread only.

#ifndef QX_DESKTOP_WIDGETS_NAMEDFILTERS_H
#define QX_DESKTOP_WIDGETS_NAMEDFILTERS_H

#include <QList>
#include <QMenu>
#include <QPointer>

#include "desktop/core/util/query.h"
#include "desktop/obj/objecttype.h"
#include "desktop/widgets/editfiltereditor.h"
#include "desktop/widgets/filtercontainereditor.h"

class DefinitionElement;
class DefinitionFolder;
class QueryDef;

namespace Gui {
class Workspace;
}

class NamedFiltersMenu : public QMenu {
  Q_OBJECT
 public:
  // Bound to the workspace: nothing is loaded until loadFilters().
  NamedFiltersMenu(QWidget* parent, Gui::Workspace* workspace, Obj::ObjectType type);
  // Following the active workspace.
  NamedFiltersMenu(QWidget* parent, Obj::ObjectType type);
  ~NamedFiltersMenu() override;

  static NamedFiltersMenu* CreateNamedFiltersMenu(QWidget* parent, Gui::Workspace* workspace,
                                                   Obj::ObjectType type);
  static NamedFiltersMenu* CreateNamedFiltersMenu(QWidget* parent, Obj::ObjectType type);
  static NamedFiltersMenu* CreateFileSearchesMenu(QWidget* parent, Gui::Workspace* workspace);
  static NamedFiltersMenu* CreateFileSearchesMenu(QWidget* parent);

  // The query last picked in a following menu; null before the first pick.
  static Query QueryPick;

  Gui::Workspace* workspace() const { return space; }
  Obj::ObjectType type() const { return listType; }
  bool followsActiveWorkspace() const { return following; }
  QString icon() const { return iconPath; }
  void setIcon(const QString& path) { iconPath = path; }

  // "Job Filters", "Reconcile Filters" and the like: the store's title.
  static QString Title(Obj::ObjectType type);

  // True when at least one saved filter was added.
  bool build();

 public slots:
  void loadFilters();

 signals:
  void changeFilter(const Query& query);

 private slots:
  void querydefClicked();

 private:
  void clearLoaded();
  void buildFolderItems(QMenu* menu, const QList<DefinitionElement*>& elements);
  void buildFolder(QMenu* menu, DefinitionFolder* folder);
  void buildDefinition(QMenu* menu, QueryDef* definition);

  QList<QueryDef*> definitions;
  QList<DefinitionElement*> loaded;
  // Children of the menu, which clear() would leave behind.
  QList<QPointer<QMenu>> subMenus;
  Gui::Workspace* space;
  Obj::ObjectType listType;
  bool following;
  QString iconPath;
};

#endif
