/*
 * Turns path strings into rows in two stages: addFiles wraps each path in a Text, and a
 * FetchObjectRole request through data() swaps that text for the store's File, after which the
 * base model answers for the row. For a change or label, setForm picks the source and fetchFiles
 * starts the load; the routes through changelistUpdated, addFilesFromRevs and appendText meet in
 * finishList, which adds the rows and emits done(). finishList only appends, so fetchFiles or
 * changelistUpdated clears the old rows beforehand.
 */
#include "desktop/agents/filemodel.h"

#include <QCoreApplication>
#include <QDir>

#include "desktop/agents/fstatrevisionagent.h"
#include "desktop/core/util/path.h"
#include "desktop/core/util/wildcard.h"
#include "desktop/obj/changelist.h"
#include "desktop/obj/filespec.h"
#include "desktop/obj/stash.h"
#include "desktop/obj/text.h"
#include "desktop/op/qxpath.h"

namespace Obj {

const char* const MaxFilesMessage = "MaxFilesMessage";

namespace {

// A path's name, folder and kind, split at its last separator: "/" for a
// depot path, the platform's otherwise.
struct PathParts {
  // //depot/main/a.tar.gz gives name a.tar.gz, folder //depot/main and kind gz. A path without a
  // separator is all name, and hasSeparator stays false so that data() can tell such a row apart.
  explicit PathParts(const QString& path) {
    const QChar sep =
        path.startsWith(Core::Path::DepotRootPath()) ? QLatin1Char('/') : QDir::separator();
    const int at = path.lastIndexOf(sep);
    hasSeparator = at >= 0;
    name = hasSeparator ? path.mid(at + 1) : path;
    folder = hasSeparator ? path.left(at) : QString();
    const int dot = name.lastIndexOf(QLatin1Char('.'));
    kind = dot >= 0 ? name.mid(dot + 1) : QString();
  }
  bool hasSeparator = false;
  QString name;
  QString folder;
  QString kind;
};

}  // namespace

FileModel::FileModel(Stash* stash, QObject* parent) : BaseObjectModel(stash, parent) { setObjectTypeSort(false); }

void FileModel::passEvents() {
  if (passTimer.elapsed() < kEventPassMs) return;
  QCoreApplication::processEvents();
  passTimer.restart();
}

void FileModel::addFiles(const QStringList& paths) {
  if (paths.isEmpty()) return;
  const int n = rowCount();
  beginInsertRows(QModelIndex(), n, n + paths.size() - 1);
  for (const QString& path : paths) {
    Ptr<Text> text(new Text(stash()));
    text->setText(path);
    text->setProperty("enableText", true);
    text->setProperty("checkableText", true);
    // Each row is a new text: two equal paths make two rows, as announced.
    insertObjectMulti(Ptr<Object>(text.get()));
    passEvents();
  }
  endInsertRows();
}

bool FileModel::isEmptyMessageRow(int row) const {
  if (rowCount() != 1 || row != 0) return false;
  const auto* text = dynamic_cast<const Text*>(object(0).get());
  return text && !emptyModelString().isEmpty() && text->text() == emptyModelString();
}

QModelIndex FileModel::index(int row, int column, const QModelIndex& parent) const {
  if (row < 0 || column < 0 || parent.column() > 0) return QModelIndex();
  if (row >= rowCount(parent)) return BaseObjectModel::index(row, column, parent);
  const Ptr<Object> o = object(row);
  // A text row's index carries no object pointer, because data() may replace the text with a file
  // while a view still holds the index. Other objects are carried by pointer.
  return createIndex(row, column, o && o->objectType() != TEXT ? o.get() : nullptr);
}

QVariant FileModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid()) return QVariant();
  const Ptr<Object> o = rowCount() > 0 ? object(index.row()) : Ptr<Object>();
  auto* text = dynamic_cast<Text*>(o.get());
  if (!text) return BaseObjectModel::data(index, role);
  ObjectTreeItem* handler = objectHandler(TEXT);
  // The handler is looked up by type, not by row, so it must be pointed at this row's object
  // before it is used or handed out.
  if (handler) handler->setObject(o);
  if (role == ObjectTreeItemRole) return handler ? QVariant::fromValue(handler) : QVariant();
  const QString property = findPropertyName(index.column());
  // Decided before FetchObjectRole, so the message text is not handed to createFile as if it were
  // a path.
  if (isEmptyMessageRow(index.row())) {
    if ((role == Qt::DisplayRole || role == SortValueRole) && property == QLatin1String("name"))
      return text->text();
    return QVariant();
  }
  // Without a store, or when it yields no file, the row stays a text. After the swap the cast to
  // Text above fails, so later calls for the row go to the base model.
  if (role == FetchObjectRole) {
    Stash* s = stash();
    const Ptr<File> file = s ? s->createFile(text->text()) : Ptr<File>();
    if (!file) return QVariant();
    file->dirty(s);
    // A painted row becomes its file in place; the row keeps its index.
    const_cast<FileModel*>(this)->replaceObject(o, Ptr<Object>(file.get()));
    ObjectTreeItem* fileHandler = objectHandler(FILE);
    if (!fileHandler) return QVariant();
    fileHandler->setObject(Ptr<Object>(file.get()));
    return fileHandler->columnData(this, index.column(), role);
  }
  const PathParts parts(text->text());
  if (role == Qt::DisplayRole) {
    if (property == QLatin1String("name")) return parts.name;
    if (property == QLatin1String("directoryPath")) return parts.folder;
    if (property == QLatin1String("localKind")) return parts.kind;
    return QString();
  }
  if (role == SortValueRole) {
    // A text without a separator sorts by itself in every column. Otherwise the revision column
    // falls back to the folder and the icon column to the name, as a path holds no values for
    // them.
    if (!parts.hasSeparator) return text->text();
    if (property == QLatin1String("name") || property == QLatin1String("Icon")) return parts.name;
    if (property == QLatin1String("directoryPath") || property == QLatin1String("haveHeadRevision"))
      return parts.folder;
    if (property == QLatin1String("localKind")) return parts.kind;
    return QVariant();
  }
  return handler ? handler->columnData(this, index.column(), role) : QVariant();
}

Qt::ItemFlags FileModel::flags(const QModelIndex& index) const {
  if (!index.isValid() || isEmptyMessageRow(index.row())) return Qt::NoItemFlags;
  return Qt::ItemIsSelectable | Qt::ItemIsEnabled;
}

// ---- spec files

SpecFileModel::SpecFileModel(Stash* stash, QObject* parent) : FileModel(stash, parent) {}

// A change is listened to, a label is only held, and null or any other type leaves the model
// without a form. Rows and files() stay as they are until a fetch replaces them.
void SpecFileModel::setForm(Ptr<Form> form) {
  if (mForm) disconnect(mForm.get(), qOverload<>(&Object::updated), this, &SpecFileModel::changelistUpdated);
  mForm = Ptr<Form>();
  if (!form) return;
  switch (form->objectType()) {
    case CHANGE:
    case PENDING_CHANGE:
      mForm = form;
      connect(mForm.get(), qOverload<>(&Object::updated), this, &SpecFileModel::changelistUpdated,
              Qt::UniqueConnection);
      break;
    case LABEL: mForm = form; break;
    default: break;
  }
}

// For a change whose lists are already fetched, done() is emitted before this returns, so
// listeners must connect first. Otherwise the change is validated, and its updated() signal leads
// to changelistUpdated().
void SpecFileModel::fetchFiles() {
  if (!mForm) return;
  mFetchingFiles = true;
  mFiles.clear();
  Stash* s = stash();
  if (mForm->objectType() == LABEL) {
    // A change's fetch starts from no rows; a label's does too.
    clear();
    if (!s) {
      finishList();
      return;
    }
    Op::QXPath all = Op::QXPath::FromQXEscapedPath(Core::Path::DepotRootPath() + Core::Wildcard::Recurse());
    all.setSpecLimit(Op::FileSpecLimit(Op::LabelLimit, mForm->name(), Op::OperatorNone));
    auto* agent = new FstatRevisionAgent(s);
    agent->addPathArgument(all);
    connect(agent, &FstatRevisionAgent::fileListed, this, &SpecFileModel::appendText);
    connect(agent, &FstatRevisionAgent::done, this, &SpecFileModel::finishList);
    agent->run();
    return;
  }
  auto* change = qobject_cast<Changelist*>(mForm.get());
  if (change && change->fetchedLists())
    changelistUpdated();
  else
    mForm->validate(s, 0, true);
}

// Runs on each update of the change, not only after fetchFiles(), so a later update rebuilds the
// rows and emits done() again.
void SpecFileModel::changelistUpdated() {
  clear();
  mFiles.clear();
  auto* change = qobject_cast<Changelist*>(mForm.get());
  if (!change) return;
  // The change keeps its files as a set; sorted, the list is stable.
  QStringList list = change->fileList();
  list.sort();
  if (change->objectType() == CHANGE) {
    addFilesFromRevs(list);
    return;
  }
  mFiles = list;
  finishList();
}

void SpecFileModel::addFilesFromRevs(const QStringList& revs) {
  mFiles.clear();
  for (const QString& rev : revs) {
    const int hash = rev.lastIndexOf(QLatin1Char('#'));
    // //depot/a.c#3 becomes //depot/a.c; an entry without a # is kept whole.
    mFiles << (hash > 0 ? rev.left(hash) : rev);
    passEvents();
  }
  finishList();
}

void SpecFileModel::appendText(const QString& path, const QString&, int) { mFiles << path; }

// A count equal to the limit is still shown: with a limit of 1000, 1000 files give 1000 rows,
// while 1001 give the one message row, or no row when no text is set. mFiles keeps the full list
// either way. Without a store the limit is 0.
void SpecFileModel::finishList() {
  const int n = mFiles.size();
  Stash* s = stash();
  const int max = s ? s->maxChangelistFileCount() : 0;
  if (n <= max) {
    if (n > 0) addFiles(mFiles);
  } else if (!maxFilesText.isEmpty()) {
    Ptr<Text> text(new Text(s));
    text->setText(QString(maxFilesText).replace(QLatin1String("%1"), QString::number(n)));
    text->setProperty(MaxFilesMessage, true);
    addObjectToRoot(Ptr<Object>(text.get()));
  }
  mFetchingFiles = false;
  emit done();
}

bool SpecFileModel::isOnlyMessageRow(const QModelIndex& index) const {
  if (!index.isValid() || rowCount() != 1) return false;
  const Ptr<Object> o = object(index.row());
  return o && o->property(MaxFilesMessage).toBool();
}

Qt::ItemFlags SpecFileModel::flags(const QModelIndex& index) const {
  if (!index.isValid() || isOnlyMessageRow(index)) return Qt::NoItemFlags;
  return FileModel::flags(index);
}

QVariant SpecFileModel::data(const QModelIndex& index, int role) const {
  // Must come before FileModel::data, which would split the message like a path and, on
  // FetchObjectRole, try to make a file of it.
  if (isOnlyMessageRow(index)) {
    if ((role == Qt::DisplayRole || role == SortValueRole) && findPropertyName(index.column()) == QLatin1String("name"))
      return static_cast<const Text*>(object(index.row()).get())->text();
    return QVariant();
  }
  return FileModel::data(index, role);
}

}  // namespace Obj
