#include "desktop/gui/views/objecttreeitems.h"

#include <QPixmap>

#include "desktop/core/util/stringutil.h"
#include "desktop/core/util/wildcard.h"
#include "desktop/gui/views/iconmanager.h"
#include "desktop/obj/directory.h"
#include "desktop/obj/filerevision.h"
#include "desktop/obj/pendingchange.h"
#include "desktop/obj/stash.h"
#include "desktop/obj/stream.h"
#include "desktop/obj/text.h"
#include "desktop/obj/viewentry.h"

namespace Gui {

namespace {

const char kShelveFolderProperty[] = "shelveFolder";
const char kShelvedFilesImage[] = ":/pending_shelve_container.png";

}  // namespace

bool Object::canShowContextMenu() const {
  const Obj::Object* o = rawObject();
  return o && o->isValid();
}

// Folders.

QString Directory::DisplayPath(const Ptr<Obj::Directory>& directory, bool recursive) {
  if (!directory) return QString();
  const QString path = CoreStringUtil::EnsureTrailingSlash(directory->path());
  return recursive ? path + Core::Wildcard::Recurse() : path;
}

Obj::Directory* Directory::directory() const { return qobject_cast<Obj::Directory*>(rawObject()); }

QString Directory::label() const {
  Obj::Directory* d = directory();
  return d ? d->path() : QString();
}

QVariant Directory::columnData(const QAbstractItemModel* model, int column, int role) const {
  Obj::Directory* d = directory();
  if (!d) return Object::columnData(model, column, role);
  switch (role) {
    case Qt::EditRole:
      return DisplayPath(Ptr<Obj::Directory>(d), false);
    case Qt::ToolTipRole:
      return d->path();
    case Qt::DecorationRole:
      if (column != 0) return QVariant();
      return IconManager::DirectoryIcon(d, stash(), false);
    default:
      return Object::columnData(model, column, role);
  }
}

Obj::ObjectTreeItem* Directory::createItem(Ptr<Obj::Object> object) {
  return object && object->objectType() == Obj::DIRECTORY ? new Directory(stash()) : nullptr;
}

QString DirectoryShortName::label() const {
  Obj::Directory* d = directory();
  if (!d) return QString();
  if (d->isStream(stash())) {
    Ptr<Obj::Stream> stream = d->stream(stash());
    if (stream && stream->exists() && !stream->nickname().isEmpty())
      return d->name() + QStringLiteral(" (") + stream->nickname() + QLatin1Char(')');
  }
  return d->name();
}

Obj::ObjectTreeItem* DirectoryShortName::createItem(Ptr<Obj::Object> object) {
  return object && object->objectType() == Obj::DIRECTORY ? new DirectoryShortName(stash()) : nullptr;
}

// Text rows.

void Text::setObject(Ptr<Obj::Object> object) {
  text = static_cast<Obj::Text*>(object.get());
  Object::setObject(object);
}

QString Text::label() const { return text ? text->text() : QString(); }

QVariant ShelvedFiesText::columnData(const QAbstractItemModel* model, int column, int role) const {
  if (role == Qt::DecorationRole && column == 0) return QPixmap(QLatin1String(kShelvedFilesImage));
  return Text::columnData(model, column, role);
}

void ShelvedFiesText::expand() {
  const QString change = text ? text->property(kShelveFolderProperty).toString() : QString();
  if (change.isEmpty() || !stash()) return;
  auto* pending = qobject_cast<Obj::PendingChange*>(stash()->formForID(Obj::PENDING_CHANGE, change).get());
  if (pending) pending->fstatPendingChange(stash(), Obj::PendingChange::FstatShelvedFiles);
}

// Shelved files.

void ShelvedFile::setObject(Ptr<Obj::Object> object) {
  shelved = qobject_cast<Obj::ShelvedFile*>(object.get());
  Object::setObject(object);
}

QString ShelvedFile::label() const { return shelved ? shelved->path() : QString(); }

QString PendingShelvedFile::label() const { return shelved ? shelved->pathSourceRevType() : QString(); }

QVariant ShelvedFile::columnData(const QAbstractItemModel* model, int column, int role) const {
  if (shelved && role == Qt::DecorationRole && column == 0) return IconManager::ShelvedFileIcon(shelved);
  if (shelved && role == Qt::ToolTipRole) return shelved->path();
  return Object::columnData(model, column, role);
}

Obj::ObjectTreeItem* ShelvedFile::createItem(Ptr<Obj::Object> object) {
  return object && object->objectType() == Obj::SHELVED_FILE ? new ShelvedFile(stash()) : nullptr;
}

// View mapping lines.

void ViewEntry::setObject(Ptr<Obj::Object> object) {
  entry = static_cast<Obj::ViewEntry*>(object.get());
  Object::setObject(object);
}

bool ViewEntry::isDirEntry() const { return entry && entry->mEntryType == Obj::ViewEntry::DirectoryType; }

int ViewEntry::sortPriority() const {
  if (!entry) return 0;
  switch (entry->mEntryType) {
    case Obj::ViewEntry::DirectoryType: return 10;
    case Obj::ViewEntry::ExpressionType: return entry->directoryLevelExpression() ? 5 : 50;
    case Obj::ViewEntry::AllFilesType: return 20;
    case Obj::ViewEntry::ExtensionType: return 30;
    case Obj::ViewEntry::FileType: return 40;
    default: return 0;
  }
}

QString ViewEntry::label() const {
  Ptr<Obj::Directory> d = entry ? entry->directory() : Ptr<Obj::Directory>();
  return d ? d->name() : QString();
}

QVariant ViewEntry::columnData(const QAbstractItemModel* model, int column, int role) const {
  // The mapping line's icon is not composed yet; the row shows none.
  if (entry && (role == Qt::DisplayRole || role == Qt::EditRole || role == Obj::SortValueRole)) {
    if (column == 0) return entry->depotText(false, false);
    if (column == 1) return entry->clientText(false, false);
  }
  return Object::columnData(model, column, role);
}

Obj::ObjectTreeItem* ViewEntry::createItem(Ptr<Obj::Object> object) {
  if (!object) return nullptr;
  if (object->objectType() == Obj::TEXT) return new Text(stash());
  if (object->objectType() == Obj::VIEW_ENTRY) return new ViewEntry(stash());
  return nullptr;
}

bool ViewEntry::canShowContextMenu() const {
  if (!entry) return false;
  Ptr<Obj::Directory> d = entry->directory();
  return !(d && d->isRootDir());
}

}  // namespace Gui
