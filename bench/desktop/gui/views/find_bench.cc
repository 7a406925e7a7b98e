// The tree view's find over 50,000 rows of three visible columns: a
// whole-word search that matches nowhere walks every cell, with its
// expressions compiled once for the search. Wanted: under 0.5 s.

#include <benchmark/benchmark.h>

#include <QApplication>
#include <memory>

#include "bench/desktop/gui/benchapp.h"
#include "desktop/gui/views/defaulttreeview.h"
#include "desktop/obj/objecttreeitem.h"
#include "desktop/obj/stash.h"
#include "desktop/obj/treeobjectmodel.h"

namespace {

// Builds a flat model of generated rows, shows it in a default tree view and times a search that
// must come back empty. Model fills itself in its constructor, wrapping each Line in a Node that
// supplies the cell texts. The benchmark does this setup once, outside the timed loop, so only the
// find calls are measured.
const int kRows = 50000;

class Line : public Obj::Object {
 public:
  Line(int i, Obj::Stash* stash) : Obj::Object(Obj::ALIEN, stash), key(QStringLiteral("file_%1.cc").arg(i)) {}
  QString name() const override { return key; }
  QString hashKey() const override { return key; }
  const QString key;
};

// Three texts per row, none holding the searched word.
class Node : public Obj::ObjectTreeItem {
 public:
  using Obj::ObjectTreeItem::ObjectTreeItem;
  QString label() const override { return rawObject() ? rawObject()->name() : QString(); }
  // Only the display text of columns 1 and 2 is fixed here; column 0 and every other role go to
  // the base class.
  QVariant columnData(const QAbstractItemModel* model, int column, int role) const override {
    if (role == Qt::DisplayRole && column == 1) return QStringLiteral("edit by someone@workspace");
    if (role == Qt::DisplayRole && column == 2) return QStringLiteral("text+k, revision 12 of 14");
    return Obj::ObjectTreeItem::columnData(model, column, role);
  }
  Obj::ObjectTreeItem* createItem(Ptr<Obj::Object>) override { return new Node(stash()); }
};

struct Model : Obj::TreeObjectModel {
  explicit Model(Obj::Stash* stash) : Obj::TreeObjectModel(stash) {
    for (const char* title : {"Name", "Action", "Type"}) appendColumn(QLatin1String(title));
    setRootItem(new Node(stash));
    // The last row is inclusive: 50,000 rows are announced as 0 to 49,999, and the loop must
    // create exactly that many before endInsertRows().
    beginInsertRows(QModelIndex(), 0, kRows - 1);
    for (int i = 0; i < kRows; ++i) createItem(Ptr<Obj::Object>(new Line(i, stash)), rootItem(), AlwaysCreate);
    endInsertRows();
  }
};

void BM_WholeWordFindThatFails(benchmark::State& state) {
  EnsureBenchApp();
  // Locals are destroyed in reverse order, so the view goes before the model and the model before
  // the stash it was built on.
  Obj::Stash stash;
  Model model(&stash);
  Gui::DefaultTreeView view;
  view.init(nullptr);
  view.setModel(&model);
  Findable::Options options;
  options.flags = QTextDocument::FindWholeWords;
  options.wrapFlags = Findable::WrapAround;
  // Starts as true so that a loop that never ran cannot pass for a failed search.
  bool found = true;
  for (auto _ : state) found = view.find(QStringLiteral("nowhere"), options);
  if (found || model.columnCount() != 3) state.SkipWithError("the search found something");
  // Computed, not counted: 3 columns times 50,000 rows gives 150,000, which is why the column
  // count is checked above.
  state.counters["cells"] = 3.0 * kRows;
}
BENCHMARK(BM_WholeWordFindThatFails)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
