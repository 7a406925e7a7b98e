#include "desktop/widgets/namedfilters.h"

NamedFiltersMenu::NamedFiltersMenu(QWidget* parent, Gui::Workspace* workspace, Obj::ObjectType type)
    : QMenu(parent), space(workspace), listType(type) {
  setObjectName(QStringLiteral("namedFilters"));
}

NamedFiltersMenu* NamedFiltersMenu::CreateNamedFiltersMenu(QWidget* parent, Gui::Workspace* workspace,
                                                           Obj::ObjectType type) {
  return new NamedFiltersMenu(parent, workspace, type);
}

void NamedFiltersMenu::loadFilters() { ++loads; }

static void Record(FilterEditorLaunch& launch, Gui::Workspace* workspace, Obj::ObjectType type,
                   const Query& query, QWidget* parent, Qt::WindowFlags flags) {
  ++launch.count;
  launch.workspace = workspace;
  launch.type = type;
  launch.query = query;
  launch.parent = parent;
  launch.flags = flags;
}

void EditFilterEditor::launchEditFilterEditor(Gui::Workspace* workspace, Obj::ObjectType type, const Query& query,
                                              QWidget* parent, Qt::WindowFlags flags) {
  Record(LastLaunch(), workspace, type, query, parent, flags);
}

FilterEditorLaunch& EditFilterEditor::LastLaunch() {
  static FilterEditorLaunch launch;
  return launch;
}

void FilterContainerEditor::launchFilterContainerEditor(Gui::Workspace* workspace, Obj::ObjectType type,
                                                        QWidget* parent, Qt::WindowFlags flags) {
  Record(LastLaunch(), workspace, type, Query(), parent, flags);
}

FilterEditorLaunch& FilterContainerEditor::LastLaunch() {
  static FilterEditorLaunch launch;
  return launch;
}
