// Helpers of the view responder's tests: a tree view that hands its events
// to a responder the way the program's object views do, a responder whose
// drags end at once (recording what they carried), a command handler that
// records what it runs, and a workspace over a fake connection with a
// tree model of object rows under a plain sort and filter proxy.

#ifndef QX_TESTS_DESKTOP_GUI_VIEWS_TESTUTIL_RESPONDER_H
#define QX_TESTS_DESKTOP_GUI_VIEWS_TESTUTIL_RESPONDER_H

#include <QContextMenuEvent>
#include <QDrag>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPixmap>
#include <QSortFilterProxyModel>
#include <QStringList>
#include <QTreeView>
#include <memory>

#include "desktop/gui/command.h"
#include "desktop/gui/commandhandler.h"
#include "desktop/gui/views/qxvmime.h"
#include "desktop/gui/views/viewresponder.h"
#include "desktop/obj/objecttreeitem.h"
#include "desktop/obj/treeobjectmodel.h"
#include "desktop/gui/views/objecttreeitems.h"
#include "desktop/shell/workspace.h"
#include "tests/desktop/obj/testutil_forms.h"

namespace ResponderTest {

// What a drag carried when it ran.
struct DragRecord {
  QStringList formats;
  QString text;
  QString html;
  QList<QUrl> urls;
  QVector<Ptr<Obj::Object>> objects;
  bool hasPixmap = false;
  QSize pixmapSize;
};

class RecordingResponder : public Gui::ViewResponder {
 public:
  using Gui::ViewResponder::ViewResponder;
  QList<DragRecord> drags;

 protected:
  void execDrag(QDrag* drag) override {
    DragRecord r;
    auto* payload = qobject_cast<Gui::QXVMime*>(drag->mimeData());
    r.formats = drag->mimeData()->formats();
    // QMimeData answers a text from the URLs too.
    if (r.formats.contains(QStringLiteral("text/plain"))) r.text = drag->mimeData()->text();
    r.html = drag->mimeData()->html();
    r.urls = drag->mimeData()->urls();
    if (payload) r.objects = payload->objects;
    r.hasPixmap = !drag->pixmap().isNull();
    r.pixmapSize = drag->pixmap().size();
    drags << r;
    delete drag;
  }
};

// Hands its events to its responder as the program's object views do.
class View : public QTreeView {
 public:
  View() : responder(new RecordingResponder(this)) {}
  RecordingResponder* responder;

 protected:
  void keyPressEvent(QKeyEvent* e) override {
    if (!responder->handleKeyEvent(e)) QTreeView::keyPressEvent(e);
  }
  void mousePressEvent(QMouseEvent* e) override {
    responder->handleMousePress(e);
    QTreeView::mousePressEvent(e);
  }
  void mouseMoveEvent(QMouseEvent* e) override {
    if (!responder->handleMouseMove(e)) QTreeView::mouseMoveEvent(e);
  }
  void contextMenuEvent(QContextMenuEvent* e) override { responder->contextMenuEvent(e); }
  void dragEnterEvent(QDragEnterEvent* e) override {
    if (!responder->handleDragEnter(e)) QTreeView::dragEnterEvent(e);
  }
  void dragMoveEvent(QDragMoveEvent* e) override {
    QTreeView::dragMoveEvent(e);
    responder->handleDragMove(e);
  }
  void dropEvent(QDropEvent* e) override { responder->handleDrop(e); }
};

// Names its rows after their objects.
class NameNode : public Gui::Object {
 public:
  using Gui::Object::Object;
  QString label() const override { return rawObject() ? rawObject()->name() : QString(); }
  Obj::ObjectTreeItem* createItem(Ptr<Obj::Object>) override { return new NameNode(stash()); }
};

// An object of any type under a name of the test's choosing.
class Named : public Obj::Object {
  Q_OBJECT
 public:
  Named(Obj::ObjectType type, const QString& name, Obj::Stash* stash) : Obj::Object(type, stash), mName(name) {}
  QString name() const override { return mName; }
  QString hashKey() const override { return mName; }

 private:
  QString mName;
};

// Every row may be selected, text rows too, as the lists with rows of
// shelved files allow.
class Model : public Obj::TreeObjectModel {
  Q_OBJECT
 public:
  using Obj::TreeObjectModel::TreeObjectModel;
  Qt::ItemFlags flags(const QModelIndex& index) const override {
    return index.isValid() ? Qt::ItemIsSelectable | Qt::ItemIsEnabled : Qt::NoItemFlags;
  }
  using Obj::TreeObjectModel::beginInsertRows;
  using Obj::TreeObjectModel::endInsertRows;
};

// Records "<command> <object names>" and takes every command.
class RecordingHandler : public Gui::CommandHandler {
 public:
  explicit RecordingHandler(QStringList* runs) : runs(runs) {}
  bool handle(const Gui::Command& command, Gui::Workspace*, const QVariant&) override {
    QStringList names;
    for (const Ptr<Obj::Object>& o : command.getObjects()) names << (o ? o->name() : QStringLiteral("null"));
    *runs << QString::fromUtf8(command.commandID().bytes()) + ' ' + names.join(',');
    return true;
  }
  QStringList* runs;
};

// A workspace on a fake connection whose user is alice in the workspace
// ws, and a view of a tree model of that many columns under a
// QSortFilterProxyModel.
struct Fixture {
  explicit Fixture(int columns = 1) {
    Op::Configuration c = store.context.configuration();
    c.setClient(QStringLiteral("ws"));
    store.context.setConfiguration(c);
    stash = store.stash.get();
    workspace.reset(new Gui::Workspace(QStringLiteral("views"), nullptr));
    workspace->setStash(store.stash.release());
    model.reset(new Model(stash));
    model->appendColumn(QStringLiteral("Name"));
    for (int c = 1; c < columns; ++c) model->appendColumn(QStringLiteral("Column %1").arg(c));
    model->setRootItem(new NameNode(stash));
    proxy.setSourceModel(model.get());
    proxy.setFilterRole(Qt::DisplayRole);
    view.reset(new View);
    view->setModel(&proxy);
    responder()->init(workspace.get());
    responder()->setModel();
  }
  ~Fixture() { view.reset(); }
  RecordingResponder* responder() const { return view->responder; }
  // Appends a top row of the object; the object as the rows hold it.
  template <class T>
  Ptr<Obj::Object> add(const Ptr<T>& object) {
    Ptr<Obj::Object> o(object.get());
    const int n = model->rootItem()->children.count();
    model->beginInsertRows(QModelIndex(), n, n);
    model->createItem(o, model->rootItem(), Obj::TreeObjectModel::AlwaysCreate);
    model->endInsertRows();
    return o;
  }
  QModelIndex at(const Ptr<Obj::Object>& object) const { return proxy.mapFromSource(model->index(object, 0)); }
  Ptr<Obj::Object> named(Obj::ObjectType type, const QString& name) {
    return Ptr<Obj::Object>(new Named(type, name, stash));
  }
  void multi() { view->setSelectionMode(QAbstractItemView::ExtendedSelection); }

  Obj::Testing::FormStore store{true, 31, false};
  Obj::Stash* stash;
  std::unique_ptr<Gui::Workspace> workspace;
  std::unique_ptr<Model> model;
  QSortFilterProxyModel proxy;
  std::unique_ptr<View> view;
};

}  // namespace ResponderTest

#endif
