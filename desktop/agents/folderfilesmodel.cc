/*
 * Lists the revisions of a change or label in two steps: findRevisions has the "path#rev" lines
 * gathered in mFileLines, and renderFiles turns them into rows through createRevisions and
 * handleRevisionsUpdate. A change delivers its lines together through handleChangeUpdated, which
 * also runs when it is updated later; a label delivers them one by one through appendText. done()
 * is emitted between the two steps, so its receivers can read revisionPaths() but not yet the new
 * rows.
 */
#include "desktop/agents/folderfilesmodel.h"

#include <QColor>
#include <QSet>

#include "desktop/agents/fstatrevisionagent.h"
#include "desktop/core/util/path.h"
#include "desktop/core/util/wildcard.h"
#include "desktop/obj/change.h"
#include "desktop/obj/label.h"
#include "desktop/obj/stash.h"
#include "desktop/obj/text.h"
#include "desktop/op/qxpath.h"

namespace Obj {

namespace {

// Specifications after which the first batch is inserted; the b-th later
// one comes b * b times this many after it.
const int kFirstBatch = 100;
const int kBatchBase = 1000;

}  // namespace

FolderFilesModel::FolderFilesModel(Stash* stash, QObject* parent) : TreeObjectModel(stash, parent) {}

FolderFilesModel::~FolderFilesModel() = default;

void FolderFilesModel::setForm(Ptr<Form> form) {
  if (!form) return;
  switch (form->objectType()) {
    case CHANGE:
      if (mConnected)
        disconnect(mConnected.get(), qOverload<>(&Object::updated), this, &FolderFilesModel::handleChangeUpdated);
      mForm = form;
      mConnected = form;
      connect(mForm.get(), qOverload<>(&Object::updated), this, &FolderFilesModel::handleChangeUpdated,
              Qt::UniqueConnection);
      break;
    // The connected change may still signal after this; handleChangeUpdated ignores it while the
    // form is a label.
    case LABEL: mForm = form; break;
    default: mForm = Ptr<Form>(); break;
  }
}

void FolderFilesModel::setFilterPaths(const QStringList& paths) {
  // No row goes away; the reset makes views ask again for the colours that data() derives from the
  // paths.
  beginResetModel();
  mFilterPaths = paths;
  endResetModel();
}

void FolderFilesModel::findRevisions() {
  clear();
  if (!mForm) return;
  mLoading = true;
  mFileLines.clear();
  Stash* s = stash();
  if (mForm->objectType() == CHANGE) {
    auto* change = qobject_cast<Change*>(mForm.get());
    if (change && !change->fetchedLists())
      change->validate(s, 0, true);
    else
      handleChangeUpdated();
    return;
  }
  if (!s) return;
  Op::QXPath all = Op::QXPath::FromQXEscapedPath(Core::Path::DepotRootPath() + Core::Wildcard::Recurse());
  all.setSpecLimit(Op::FileSpecLimit(Op::LabelLimit, mForm->name(), Op::OperatorNone));
  auto* agent = new FstatRevisionAgent(s);
  agent->addPathArgument(all);
  connect(agent, &FstatRevisionAgent::fileListed, this, &FolderFilesModel::appendText);
  connect(agent, &FstatRevisionAgent::done, this, &FolderFilesModel::renderFiles);
  agent->run();
}

void FolderFilesModel::appendText(const QString& depotPath, const QString& revision, int) {
  // //depot/a.c and 3 give //depot/a.c#3, the same form in which a change's files reach
  // createFileRevision.
  mFileLines << depotPath + QLatin1Char('#') + revision;
}

void FolderFilesModel::handleChangeUpdated() {
  if (!mForm || mForm->objectType() != CHANGE) return;
  // renderFiles only appends, so the old rows must go first.
  clear();
  mFileLines = mForm->value(QStringLiteral("Files")).toStringList();
  renderFiles();
}

void FolderFilesModel::renderFiles() {
  const int n = mFileLines.size();
  // Lowered before the signal, so a slot on done() already reads loading() as false.
  mLoading = false;
  emit done();
  if (n == 0) return;
  Stash* s = stash();
  if (!s) return;
  if (n <= s->maxChangelistFileCount()) {
    createRevisions(mFileLines);
    return;
  }
  if (mOverLimitText.isEmpty()) return;
  Ptr<Text> text(new Text(s));
  text->setText(QString(mOverLimitText).replace(QLatin1String("%1"), QString::number(n)));
  addObjectToRoot(text);
}

void FolderFilesModel::createRevisions(const QStringList& specs) {
  Stash* s = stash();
  if (!s) return;
  QVector<Ptr<FileRevision>> batch;
  int countdown = kFirstBatch;
  int batchNumber = 0;
  for (const QString& spec : specs) {
    if (Ptr<FileRevision> r = s->createFileRevision(spec)) batch << r;
    if (--countdown == 0) {
      handleRevisionsUpdate(batch);
      batch.clear();
      ++batchNumber;
      // Batches end after specifications 100, 1100, 5100 and 14100. The countdown counts
      // specifications, so one that yields no revision still uses up its place.
      countdown = batchNumber * batchNumber * kBatchBase;
    }
  }
  if (!batch.isEmpty()) handleRevisionsUpdate(batch);
}

void FolderFilesModel::handleRevisionsUpdate(const QVector<Ptr<FileRevision>>& batch) {
  // The announced rows must be the rows added: a revision already shown,
  // or twice in the batch, is left out before the announcement.
  QVector<Ptr<FileRevision>> fresh;
  QSet<Object*> seen;
  for (const Ptr<FileRevision>& r : batch) {
    if (!r || isShown(r.get()) || seen.contains(r.get())) continue;
    seen.insert(r.get());
    fresh << r;
  }
  if (!fresh.isEmpty()) {
    const int c = rowCount();
    // With 100 rows shown and a batch of 100 that holds one repeat, 99 are fresh and rows 100 to
    // 198 are announced.
    beginInsertRows(QModelIndex(), c, c + fresh.size() - 1);
    for (const Ptr<FileRevision>& r : qAsConst(fresh)) {
      createItem(Ptr<Object>(r.get()));
      if (!r->isValid()) r->validate(stash(), 0, true);
    }
    endInsertRows();
  }
  mLoading = false;
}

QVariant FolderFilesModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid()) return QVariant();
  if (role == Qt::ForegroundRole && !mFilterPaths.isEmpty()) {
    // The row number alone finds the object, which works because the list is flat. The over-limit
    // text is no FileRevision and keeps its normal colour.
    const Ptr<Object> o = object(index.row());
    if (auto* r = qobject_cast<FileRevision*>(o.get())) {
      for (const QString& pattern : mFilterPaths)
        if (Core::Wildcard::PathMatch(r->depotPath(), pattern, Qt::CaseSensitive))
          return TreeObjectModel::data(index, role);
      return QColor(Qt::gray);
    }
  }
  return TreeObjectModel::data(index, role);
}

}  // namespace Obj
