/*
 * Adds parent, name and submit access columns to the stream list model found behind the given
 * model, then hands that given model to the base view; without a stream list model nothing is
 * added.
 */
#include "desktop/shell/views/streamspecview.h"

#include "desktop/obj/streamlistmodel.h"

namespace Shell {

StreamSpecView::StreamSpecView(QWidget* parent) : SpecListView(parent) {}

void StreamSpecView::setModel(QAbstractItemModel* model) {
  if (auto* streams = Gui::FindModel<Obj::StreamListModel>(model)) {
    streams->insertUserColumn(1, Obj::StreamListModel::StreamParentProperty(), tr("Parent"));
    streams->prependUserColumn(Obj::StreamListModel::StreamNameProperty(), tr("Stream"));
    streams->insertUserColumn(streams->columnCount() - 1, Obj::StreamListModel::StreamOptionProperty(),
                              tr("Submit Access"));
  }
  SpecListView::setModel(model);
}

}  // namespace Shell
