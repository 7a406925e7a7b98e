/*
 * Supplies the rows of the object trees and the rules for who may edit or delete a spec form. A
 * row's createItem picks a child's row class from the object's type, or returns null for a type it
 * does not show. The new row is given only the stash; setObject then hands it its object, and
 * label, columnData and the sort and expand hooks read from that, falling back to an empty value
 * or the base row without one. Tool tips for files are HTML assembled by the free helpers here.
 * Form's static functions work without a row, on a context, a form or a list of files.
 */
#include "desktop/gui/views/objecttreeitems.h"

#include <QAbstractItemModel>
#include <QPixmap>
#include <QRegularExpression>
#include <QTextDocument>
#include <QTextStream>

#include "desktop/core/util/debuglog.h"
#include "desktop/core/util/stringutil.h"
#include "desktop/core/util/wildcard.h"
#include "desktop/gui/iconmanager.h"
#include "desktop/obj/directory.h"
#include "desktop/gui/command.h"
#include "desktop/gui/commandhandler.h"
#include "desktop/gui/commandids.h"
#include "desktop/gui/formtitles.h"
#include "desktop/gui/utilimageutil.h"
#include "desktop/obj/branch.h"
#include "desktop/obj/filerevision.h"
#include "desktop/obj/filespec.h"
#include "desktop/obj/filestate.h"
#include "desktop/obj/form.h"
#include "desktop/obj/group.h"
#include "desktop/obj/imageinfo.h"
#include "desktop/obj/label.h"
#include "desktop/obj/pendingchange.h"
#include "desktop/obj/stash.h"
#include "desktop/obj/stream.h"
#include "desktop/obj/text.h"
#include "desktop/obj/variantformatter.h"
#include "desktop/obj/viewentry.h"
#include "desktop/op/context.h"
#include "desktop/settings/prefsvalue.h"
#include "desktop/shell/workspace.h"

namespace Gui {

namespace {

// Dynamic property on a text object that marks it as a shelved-files folder and holds the change's
// ID. Form::createItem tests that it exists to pick the row class, and ShelvedFiesText::expand
// reads its value, so both must use this one name.
const char kShelveFolderProperty[] = "shelveFolder";
const char kShelvedFilesImage[] = ":/pending_shelve_container.png";
// Read with a default of false, so image details for scene files stay out of the tool tip until
// the setting is turned on.
const char kRenderSceneFilesSetting[] = "ApplicationSettings.xml:Thumbnails/RenderMaya";

[[maybe_unused]] DebugLog::Category* const fileLog = DebugLog::GetCategory("Gui.File");

// Free functions have no tr() of their own, so this borrows the one of Obj::File and the strings
// are looked up under that class's translation context. The default n of -1 means no plural form;
// OtherUserString passes a real count for its %n.
QString FileTr(const char* text, const char* disambiguation = nullptr, int n = -1) {
  return Obj::File::staticMetaObject.tr(text, disambiguation, n);
}

// Both cells go in as HTML. Plain text such as a path or a user name must pass through Esc first,
// while the results of Img and redfont go in as they are.
QString Row(const QString& a, const QString& b) {
  return QStringLiteral("<tr><td>") + a + QStringLiteral("</td><td>") + b + QStringLiteral("</td></tr>");
}

QString Img(const QString& path) { return QStringLiteral("<img src=\"") + path + QStringLiteral("\">"); }

QString Esc(const QString& text) { return CoreStringUtil::HTMLEscape(text); }

// Other users' actions are listed in this order.
const QList<Op::FileOpenAction>& ActionOrder() {
  // Built once, on first use, and returned by reference from then on. FileToolTip walks this list
  // to show what other users are doing, so an action that is left out of it never gets a row
  // there.
  static const QList<Op::FileOpenAction> order{
      Op::FileAction_Edit,    Op::FileAction_Add,       Op::FileAction_Delete,     Op::FileAction_Branch,
      Op::FileAction_Copy,    Op::FileAction_Integrate, Op::FileAction_Merge,      Op::FileAction_Import,
      Op::FileAction_MoveAdd, Op::FileAction_MoveDelete, Op::FileAction_Purge,     Op::FileAction_Archive,
      Op::FileAction_Ignore};
  return order;
}

// Builds a resource path from a base name, with an O added for other users' actions: edit gives
// ":/edit_tooltip.png" for the user and ":/editO_tooltip.png" for others. Related actions share
// one picture, as copy, integrate and merge do. An action with no picture gives an empty string.
QString ActionImage(int action, bool others) {
  const char* name = nullptr;
  switch (action) {
    case Op::FileAction_Add:
    case Op::FileAction_Import: name = "add"; break;
    case Op::FileAction_Archive:
    case Op::FileAction_Delete:
    case Op::FileAction_Purge: name = "delete"; break;
    case Op::FileAction_Branch: name = "branch"; break;
    case Op::FileAction_Copy:
    case Op::FileAction_Integrate:
    case Op::FileAction_Merge: name = "integrate"; break;
    case Op::FileAction_Edit: name = "edit"; break;
    case Op::FileAction_MoveAdd: name = "add_move"; break;
    case Op::FileAction_MoveDelete: name = "delete_move"; break;
    default: return QString();
  }
  return QStringLiteral(":/%1%2_tooltip.png").arg(QLatin1String(name), others ? QStringLiteral("O") : QString());
}

// ExtendedToolTip uses this to drop image text entries that consist only of punctuation, spaces or
// control characters. Empty text gives false.
bool HasLetterOrNumber(const QString& text) {
  for (QChar c : text)
    if (IsLetterOrNumber(c)) return true;
  return false;
}

// Gives an empty string when the property is missing or blank, so the caller can append the result
// without a test and no label appears without a value. The value is escaped here.
QString PropertyRow(Obj::File* file, const char* name) {
  const QVariant v = file->property(name);
  if (!v.isValid() || v.toString().isEmpty()) return QString();
  return Row(CoreStringUtil::EnsureColon(Obj::Object::DisplayName(Obj::FILE, QLatin1String(name))), Esc(v.toString()));
}

// The pattern is anchored at the end and ignores case: "a/b.MB" matches, "a/b.mb.txt" does not. It
// is static so that the expression is compiled only once.
bool IsSceneFile(const QString& path) {
  static const QRegularExpression scene(QStringLiteral("\\.(ma|mb)$"), QRegularExpression::CaseInsensitiveOption);
  return scene.match(path).hasMatch();
}

}  // namespace

bool Object::canShowContextMenu() const {
  const Obj::Object* o = rawObject();
  return o && o->isValid();
}

// Folders.

QString Directory::DisplayPath(const Ptr<Obj::Directory>& directory, bool recursive) {
  // The wildcard is appended straight after the path, which is why the trailing slash is ensured
  // first: "//depot/a" becomes "//depot/a/", with the wildcard following when recursive is set. A
  // null directory gives an empty string.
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
    // The edit text ends in a slash, unlike the label and the tool tip, which show the bare path.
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
  // A stream's folder shows its nickname too, such as "main (Mainline)". The plain name is used
  // when the stream can't be found, does not exist or has no nickname.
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
  // The cast is unchecked, so the object must be an Obj::Text. The createItem methods here keep to
  // that by making text rows for objects of type TEXT only.
  text = static_cast<Obj::Text*>(object.get());
  Object::setObject(object);
}

QString Text::label() const { return text ? text->text() : QString(); }

QVariant ShelvedFiesText::columnData(const QAbstractItemModel* model, int column, int role) const {
  if (role == Qt::DecorationRole && column == 0) return QPixmap(QLatin1String(kShelvedFilesImage));
  return Text::columnData(model, column, role);
}

// Requests the status of the change's shelved files when the folder is opened. The change ID comes
// from the text object's property; with no ID, no stash or no such pending change, nothing is
// requested.
void ShelvedFiesText::expand() {
  const QString change = text ? text->property(kShelveFolderProperty).toString() : QString();
  if (change.isEmpty() || !stash()) return;
  auto* pending = qobject_cast<Obj::PendingChange*>(stash()->formForID(Obj::PENDING_CHANGE, change).get());
  if (pending) pending->fstatPendingChange(stash(), Obj::PendingChange::FstatShelvedFiles);
}

// Shelved files.

void ShelvedFile::setObject(Ptr<Obj::Object> object) {
  // The checked cast leaves the pointer null for any other kind of object, and each method that
  // uses it tests for that.
  shelved = qobject_cast<Obj::ShelvedFile*>(object.get());
  Object::setObject(object);
}

QString ShelvedFile::label() const { return shelved ? shelved->path() : QString(); }

// Rows below a pending change show the revision and type details with the path, where the plain
// shelved file row shows the path alone. Form::createItem is what chooses this class.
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
  // An unchecked cast, as for text rows: createItem makes this row only for objects of type
  // VIEW_ENTRY.
  entry = static_cast<Obj::ViewEntry*>(object.get());
  Object::setObject(object);
}

bool ViewEntry::isDirEntry() const { return entry && entry->mEntryType == Obj::ViewEntry::DirectoryType; }

// Ranks mapping lines by kind so that each kind stays together. An expression is ranked by its
// reach: one at directory level gets 5, next to the directories' 10, and any other gets 50, beyond
// the single files' 40. The gaps leave room for further kinds.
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

// Only an entry that has a directory gets a name from here. The text of the two mapping columns
// comes from columnData instead.
QString ViewEntry::label() const {
  Ptr<Obj::Directory> d = entry ? entry->directory() : Ptr<Obj::Directory>();
  return d ? d->name() : QString();
}

QVariant ViewEntry::columnData(const QAbstractItemModel* model, int column, int role) const {
  if (entry && role == Qt::DecorationRole) return column == 0 ? IconManager::ViewEntryIcon(entry, stash()) : QVariant();
  // Display, edit and sort roles share one text, so the rows sort by exactly what is shown. Column
  // 0 is the depot side and column 1 the client side; further columns are left to the base row.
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

// Narrower than the base rule: the row of the root directory offers no menu. An entry without a
// directory still does.
bool ViewEntry::canShowContextMenu() const {
  if (!entry) return false;
  Ptr<Obj::Directory> d = entry->directory();
  return !(d && d->isRootDir());
}

// Files.

QString ActionString(int action) {
  // These phrases are for the user and translated, unlike the words from Obj::File::ActionString
  // that CopyMatchingAction compares. An action without a phrase gives an empty string.
  switch (action) {
    case Op::FileAction_Add: return FileTr("marked for add");
    case Op::FileAction_Archive: return FileTr("archived");
    case Op::FileAction_Branch: return FileTr("marked for branch");
    case Op::FileAction_Copy:
    case Op::FileAction_Integrate:
    case Op::FileAction_Merge: return FileTr("marked for integrate");
    case Op::FileAction_Delete: return FileTr("marked for delete");
    case Op::FileAction_Edit: return FileTr("checked out");
    case Op::FileAction_Import: return FileTr("marked for import");
    case Op::FileAction_MoveAdd: return FileTr("marked for move/add");
    case Op::FileAction_MoveDelete: return FileTr("marked for move/delete");
    case Op::FileAction_Purge: return FileTr("purged");
    default: return QString();
  }
}

// Takes HTML, not plain text: a name placed in the message has to be escaped before the call, as
// the lock rows do.
QString redfont(const QString& text) { return QStringLiteral("<font color=\"red\">%1</font>").arg(text); }

// Returns HTML ready for a tool tip row. The default changelist has no number to show, so it gets
// a phrase of its own.
QString ChangelistString(const Obj::File* file) {
  const QString change = file ? file->pendingChange() : QString();
  if (change == Obj::PendingChange::DefaultName()) return FileTr("default changelist");
  return FileTr("changelist %1").arg(Esc(change));
}

// Gives the line below the file name, or an empty string when there is nothing to say. The states
// are relative to a workspace, so without a valid client none is shown. The result may hold markup
// from redfont and must not be escaped again.
QString DispString(int disposition, Obj::File* file, Obj::Stash* stash) {
  if (!stash || !stash->isClientValid()) return QString();
  switch (disposition) {
    case 0: return FileTr("status unknown, fetching...");
    case 1:
      // Only a file with no synced revision gets this text. One that has an older revision is
      // reported by the out-of-sync row of FileToolTip instead.
      return file && file->needsSync() && file->haveRevision() == 0 ? FileTr("not synced in your workspace")
                                                                     : QString();
    case 2: return FileTr("not in depot");
    case 3: return FileTr("not mapped to workspace view");
    case 4: return FileTr("not under workspace root");
    case 6: return redfont(FileTr("modified"));
    default: return QString();
  }
}

QStringList ToUser(const QList<Obj::FileOtherOpen>& records) {
  QStringList out;
  for (const Obj::FileOtherOpen& r : records) out << r.owner;
  return out;
}

// One user gives just the name; several give a translated count followed by a nested table with
// one name to a row. Each name is escaped before the join, since escaping afterwards would destroy
// the table's own tags.
QString OtherUserString(const QList<Obj::FileOtherOpen>& records) {
  QStringList users = ToUser(records);
  for (QString& u : users) u = Esc(u);
  if (users.size() > 1)
    return FileTr("%n users:", "", users.size()) + QStringLiteral("<table><tr><td>&nbsp;&nbsp;") +
           users.join(QStringLiteral("</td></tr><tr><td>&nbsp;&nbsp;")) + QStringLiteral("</td></tr></table>");
  return users.isEmpty() ? QString() : users.first();
}

// The records carry their action as a word, so the wanted action is turned into its word first and
// the strings are compared exactly. Matches keep the order of the records, and none gives an empty
// list.
QList<Obj::FileOtherOpen> CopyMatchingAction(Op::FileOpenAction action, const std::vector<Obj::FileOtherOpen>& records) {
  const QString word = Obj::File::ActionString(action);
  QList<Obj::FileOtherOpen> out;
  for (const Obj::FileOtherOpen& r : records)
    if (r.action == word) out << r;
  return out;
}

bool IsLetterOrNumber(QChar c) { return c.isLetterOrNumber(); }

void File::setObject(Ptr<Obj::Object> object) {
  // An object that is not a file leaves the pointer null. The labels are then empty and columnData
  // falls back to the base row.
  file = qobject_cast<Obj::File*>(object.get());
  Object::setObject(object);
}

QString File::label() const { return file ? file->path() : QString(); }

QString FileShortName::label() const { return file ? file->name() : QString(); }

QString FilePendingItem::label() const { return pathHaveHeadType(RevisionAndType); }

Obj::ObjectTreeItem* File::createItem(Ptr<Obj::Object> object) {
  return object && object->objectType() == Obj::FILE ? new File(stash()) : nullptr;
}

Obj::ObjectTreeItem* FileShortName::createItem(Ptr<Obj::Object> object) {
  return object && object->objectType() == Obj::FILE ? new FileShortName(stash()) : nullptr;
}

QVariant File::columnData(const QAbstractItemModel* model, int column, int role) const {
  if (!file) return Object::columnData(model, column, role);
  switch (role) {
    case Qt::EditRole:
      return pathHaveHeadType(RevisionAndType);
    case Qt::ToolTipRole:
      return FileToolTip(file, stash());
    case Qt::DecorationRole:
      if (column != 0) return QVariant();
      return IconManager::FileIcon(file, stash());
    default:
      return Object::columnData(model, column, role);
  }
}

// Returns plain text, not markup: the angle brackets around the type are literal, as in "<text>".
// The type part brings its own leading space to stand apart from the revision.
QString File::haveHeadType(haveHeadInstruction instruction) const {
  QString out;
  if (!file) return out;
  const int disposition = file->disposition();
  // Revision and type are given only for files in the depot, whether or not the workspace maps
  // them. In any other state the result is empty, and the callers then leave out the separating
  // space as well.
  if (disposition != Op::FileDisp_InDepot && disposition != Op::FileDisp_NotMapped) return out;
  // The have revision exists only relative to a workspace, so without a valid client the head
  // revision is shown alone.
  if (instruction == RevisionAndType || instruction == RevisionOnly)
    out += stash() && stash()->isClientValid() ? file->haveHeadRevision() : file->headRevisionDisplayString();
  const QString type = file->fileType();
  if ((instruction == RevisionAndType || instruction == TypeOnly) && !type.isEmpty())
    out += QStringLiteral(" <") + type + QLatin1Char('>');
  return out;
}

QString File::pathHaveHeadType(haveHeadInstruction instruction) const {
  if (!file) return QString();
  const QString suffix = haveHeadType(instruction);
  return suffix.isEmpty() ? file->path() : file->path() + QLatin1Char(' ') + suffix;
}

QString File::nameHaveHeadType(haveHeadInstruction instruction) const {
  if (!file) return QString();
  const QString suffix = haveHeadType(instruction);
  return suffix.isEmpty() ? file->name() : file->name() + QLatin1Char(' ') + suffix;
}

// Builds one HTML table from top to bottom: icon, name and state, the user's own action, other
// users' actions, link and deletion, revision state, lock, import. The rows of ExtendedToolTip
// follow in a second table. Names, paths and users are escaped on the way in, because the view
// shows the result as rich text.
QString File::FileToolTip(Obj::File* file, Obj::Stash* stash) {
  if (!file) return QString();
  InitImageResources();  // the rows' images are named by resource path
  QString text;
  QTextStream out(&text);
  out << "<table style=\"vertical-align:center;white-space:nowrap\">";
  out << "<tr><td>" << Img(IconManager::FileBaseIconPath(file, stash)) << "</td><td>" << Esc(file->name());
  const QString disp = DispString(file->disposition(), file, stash);
  if (!disp.isEmpty()) out << QStringLiteral("<table><tr><td>%1</td></tr></table>").arg(disp);
  out << "</td></tr>";

  const Op::FileOpenAction open = file->openAction();
  if (open != Op::FileAction_None) {
    out << Row(Img(ActionImage(open, false)),
               FileTr("%1 in %2", "$ACTION in $CHANGELIST").arg(ActionString(open), ChangelistString(file)));
    // movedPath names the other half of a move, so the wording depends on which half this file is:
    // the added one came from there, the deleted one went there.
    if (open == Op::FileAction_MoveAdd)
      out << "<tr><td></td><td>" << FileTr("moved from: ") << Esc(file->movedPath()) << "</td></tr>";
    else if (open == Op::FileAction_MoveDelete)
      out << "<tr><td></td><td>" << FileTr("moved to: ") << Esc(file->movedPath()) << "</td></tr>";
  }

  if (file->otherAction() != Op::FileAction_None) {
    const std::vector<Obj::FileOtherOpen> others = file->otherOpenList(1);
    // Groups the other users by action, so that three people editing one file share a single row.
    // Actions nobody has open are skipped.
    for (Op::FileOpenAction action : ActionOrder()) {
      const QList<Obj::FileOtherOpen> matching = CopyMatchingAction(action, others);
      if (matching.isEmpty()) continue;
      out << Row(Img(ActionImage(action, true)),
                 FileTr("%1 by %2", "$ACTION by $USER(s)").arg(ActionString(action), OtherUserString(matching)));
    }
  }

  if (file->isSymLink()) out << Row(Img(QStringLiteral(":/symlink_tooltip.png")), FileTr("link/alias/shortcut"));
  if (file->isDeletedAtHead()) {
    if (file->headAction() == Op::FileAction_MoveDelete)
      out << Row(Img(QStringLiteral(":/delete_move_center_tooltip.png")), FileTr("deleted and moved to new location"));
    else
      out << Row(Img(QStringLiteral(":/delete_center_tooltip.png")), FileTr("deleted at head revision"));
  }

  const uint have = file->haveRevision();
  const uint head = file->headRevision();
  // The counts are added only when both revisions are known: have 3 and head 5 gives " (#3 of 5)".
  // With either at 0 the text is empty and the row's message stands alone.
  const QString rev = have && head ? QStringLiteral(" (#%1 of %2)").arg(have).arg(head) : QString();
  if (have && file->needsSync())
    out << Row(Img(QStringLiteral(":/out_of_sync_tooltip.png")), FileTr("not latest revision of file") + rev);
  if (file->needsResolve()) out << Row(Img(QStringLiteral(":/resolve_tooltip.png")), redfont(FileTr("needs resolve")));
  // Shown only when a synced file neither needs a sync nor a resolve, so it never contradicts the
  // two rows above. Those two can appear together.
  if (have && !file->needsSync() && !file->needsResolve())
    out << Row(Img(QStringLiteral(":/head_dot_tooltip.png")), FileTr("latest revision of file") + rev);

  const QString lockImage = QStringLiteral(":/lock_tooltip.png");
  // At most one lock row is written. An actual lock, the user's own before another's, takes
  // precedence over the exclusive file type, which by itself only says that one person at a time
  // may open the file.
  if (file->isLockedByUser()) {
    out << Row(Img(lockImage), redfont(FileTr("locked")));
  } else if (file->isLockedByOther()) {
    if (file->lockedBy().isEmpty())
      out << Row(Img(lockImage), redfont(FileTr("locked by other user")));
    else
      out << Row(Img(QStringLiteral(":/lock_other_tooltip.png")),
                 redfont(FileTr("locked by %1").arg(Esc(file->lockedBy()))));
  } else if (file->vostrellFiletype().attributes() & Op::VostrellFiletype::Exclusive) {
    if (file->isOpenByUser() || file->actionOwner().isEmpty())
      out << Row(Img(lockImage), redfont(FileTr("exclusive checkout")));
    else
      out << Row(Img(lockImage), redfont(FileTr("exclusive checkout by %1").arg(Esc(file->actionOwner()))));
  }

  if (file->isImported(stash))
    out << Row(Img(QStringLiteral(":/virtual_tooltip.png")), FileTr("imported from another depot location"));
  out << "</table>" << ExtendedToolTip(file);
  // The stream writes to the string through a buffer, so it must be flushed before text is
  // returned or the end of the tool tip could be lost.
  out.flush();
  return text;
}

// Adds facts about the file's content: kind, size and, for images, dimensions, format, resolution,
// depth and embedded text. Returns an empty string rather than an empty table when none of them is
// known.
QString File::ExtendedToolTip(Obj::File* file) {
  if (!file) return QString();
  QString rows = PropertyRow(file, "localKind");

  const QVariant size = file->property("size");
  bool isInt = false;
  const qlonglong bytes = size.toLongLong(&isInt);
  // A size of 0 is left out. The test needs isInt as well, because toLongLong also returns 0 for a
  // value that is no number; such a value still goes to the formatter, which may give an empty
  // text.
  if (size.isValid() && !(isInt && bytes == 0) && !size.toString().isEmpty()) {
    const QString formatted = Obj::VariantFormatter::ByteFormatter(size);
    if (!formatted.isEmpty())
      rows += Row(CoreStringUtil::EnsureColon(Obj::Object::DisplayName(Obj::FILE, QStringLiteral("size"))), formatted);
  }

  // The setting is read only for scene files, since other paths satisfy the first test. When this
  // is false, neither isImage nor imgInfo is called.
  const bool images = !IsSceneFile(file->path()) || Prefs::Value<bool>(Prefs::FQ(kRenderSceneFilesSetting), false);
  if (images && file->isImage()) {
    const Obj::ImageInfo info = file->imgInfo();
    rows += Row(CoreStringUtil::EnsureColon(FileTr("Dimensions")), Obj::VariantFormatter::DimensionFormatter(info.size));
    rows += Row(CoreStringUtil::EnsureColon(FileTr("Format")), UtilImageUtil::FormatToName(info.format));
    rows += Row(CoreStringUtil::EnsureColon(FileTr("Resolution")),
                Obj::VariantFormatter::DPIFormatter(info.resolution));
    rows += Row(CoreStringUtil::EnsureColon(FileTr("Depth")),
                Obj::VariantFormatter::StringArgFormatter(FileTr("%1-bit"))(info.depth));
    for (const QString& key : info.textKeys) {
      const QString value = info.text.value(key);
      // An entry is dropped only if both sides lack a letter or digit. A key "--" with the value
      // "12" is kept.
      if (!HasLetterOrNumber(key) && !HasLetterOrNumber(value)) continue;
      rows += Row(CoreStringUtil::EnsureColon(Esc(key)), Esc(value));
    }
  }
  return rows.isEmpty() ? QString() : QStringLiteral("<br><table>") + rows + QStringLiteral("</table>");
}

// File revisions.

void FileRevision::setObject(Ptr<Obj::Object> object) {
  revision = qobject_cast<Obj::FileRevision*>(object.get());
  Object::setObject(object);
}

QString FileRevision::label() const { return revision ? revision->nameRevision() : QString(); }

QString FileRevisionShortName::label() const {
  if (!revision) return QString();
  const QString name = nameOnly ? revision->name() : revision->nameRevision();
  // Takes the part after the last slash, so "//depot/a/b.c" becomes "b.c". A name without a slash
  // is returned whole.
  return name.section(QLatin1Char('/'), -1, -1);
}

Obj::ObjectTreeItem* FileRevision::createItem(Ptr<Obj::Object> object) {
  return object && object->objectType() == Obj::FILE_REVISION ? new FileRevision(stash()) : nullptr;
}

Obj::ObjectTreeItem* FileRevisionShortName::createItem(Ptr<Obj::Object> object) {
  return object && object->objectType() == Obj::FILE_REVISION ? new FileRevisionShortName(stash()) : nullptr;
}

QVariant FileRevision::columnData(const QAbstractItemModel* model, int column, int role) const {
  if (!revision) return Object::columnData(model, column, role);
  switch (role) {
    case Qt::EditRole:
      return revision->nameRevision();
    case Qt::ToolTipRole:
      // Users and branch paths come from the server: never rendered as markup.
      return Qt::convertFromPlainText(RevToolTip(revision));
    case Qt::DecorationRole:
      if (column != 0) return QVariant();
      return IconManager::FileRevisionIcon(revision, false);
    default:
      return Object::columnData(model, column, role);
  }
}

// Returns plain text with nothing escaped. Whoever shows it as a tool tip must convert it first,
// as columnData does.
QString FileRevision::RevToolTip(Obj::FileRevision* revision) {
  if (!revision) return QString();
  const QMetaObject& mo = Obj::FileRevision::staticMetaObject;
  QString tip;
  // All values go into a single arg call, which replaces the markers in one pass. With chained
  // calls, a user name that contains "%1" would itself be taken for a marker.
  if (revision->user().isEmpty())
    tip = mo.tr("#%1 %2 @%3", "#%1=revision_number %2=action @%3=changelist_number")
              .arg(revision->revisionString(), revision->action(), revision->changeString());
  else
    tip = mo.tr("#%1 %2 @%3 by %4", "#%1=revision_number %2=action @%3=changelist_number by %4=user")
              .arg(revision->revisionString(), revision->action(), revision->changeString(), revision->user());
  if (revision->revAction() == Op::FileAction_Branch) tip += QLatin1Char('\n') + revision->branchInfo();
  return tip;
}

// Each state is a single bit. Branch and import share 0x40, and an action not listed, such as
// edit, gives 0.
int FileRevision::RevisionActionToState(int action) {
  switch (action) {
    case Op::FileAction_Add: return 0x10;
    case Op::FileAction_Delete: return 0x20;
    case Op::FileAction_Branch:
    case Op::FileAction_Import: return 0x40;
    case Op::FileAction_Integrate: return 0x80;
    case Op::FileAction_MoveAdd: return 0x100;
    case Op::FileAction_MoveDelete: return 0x200;
    default: return 0;
  }
}

// Spec forms.

const char SETTINGS_BRANCH_PANE[] = "Branch";
const char SETTINGS_CHANGE_PANE[] = "Change";
const char SETTINGS_CLIENT_PANE[] = "Client";
const char SETTINGS_GROUP_PANE[] = "Group";
const char SETTINGS_JOB_PANE[] = "Job";
const char SETTINGS_LABEL_PANE[] = "Label";
const char SETTINGS_PENDING_PANE[] = "PendingChange";
const char SETTINGS_STREAM_PANE[] = "Stream";
const char SETTINGS_USER_PANE[] = "User";

Ptr<Obj::Form> Form::form() const { return Ptr<Obj::Form>(qobject_cast<Obj::Form*>(rawObject())); }

// Chooses the rows for forms and for what is listed below them. Files get the row that shows
// revision and type, and shelved files the pending variant. A text object becomes a shelved-files
// folder as soon as it has the folder property, even an empty one; expand then does nothing.
Obj::ObjectTreeItem* Form::createItem(Ptr<Obj::Object> object) {
  if (!object) return nullptr;
  switch (object->objectType()) {
    case Obj::BRANCH:
    case Obj::CHANGE:
    case Obj::CLIENT:
    case Obj::DEPOT:
    case Obj::GROUP:
    case Obj::JOB:
    case Obj::LABEL:
    case Obj::PENDING_CHANGE:
    case Obj::STREAM:
    case Obj::USER: return new Form(stash());
    case Obj::FILE: return new FilePendingItem(stash());
    case Obj::FILE_REVISION: return new FileRevision(stash());
    case Obj::SHELVED_FILE: return new PendingShelvedFile(stash());
    case Obj::TEXT:
      if (object->property(kShelveFolderProperty).isValid()) return new ShelvedFiesText(stash());
      return new Text(stash());
    default: return nullptr;
  }
}

QString Form::label() const {
  const Obj::Object* o = rawObject();
  return o ? o->name() : QString();
}

// Only submitted and pending changes can be opened in the tree; other forms are leaves.
bool Form::isExpandable() const {
  const Obj::Object* o = rawObject();
  return o && (o->objectType() == Obj::CHANGE || o->objectType() == Obj::PENDING_CHANGE);
}

// Groups rank at 40 and jobs at 60, on either side of the 50 that all other forms share, a row
// without an object included.
int Form::sortPriority() const {
  const Obj::Object* o = rawObject();
  if (o && o->objectType() == Obj::GROUP) return 40;
  if (o && o->objectType() == Obj::JOB) return 60;
  return 50;
}

QVariant Form::columnData(const QAbstractItemModel* model, int column, int role) const {
  auto* f = qobject_cast<Obj::Form*>(rawObject());
  if (!f) return Object::columnData(model, column, role);
  switch (role) {
    case Qt::DisplayRole:
      if (f->objectType() == Obj::CLIENT && model) {
        // For a workspace, the column's header data holds the name of the property to show, so the
        // model decides which field a column displays. A column without a name, or a property
        // without a value, falls through to the base row.
        const QString name = model->headerData(column, Qt::Horizontal, Qt::UserRole + 4).toString();
        if (!name.isEmpty()) {
          const QVariant value = f->property(name.toLatin1().constData());
          if (!value.isNull()) return value;
        }
      }
      return Object::columnData(model, column, role);
    case Qt::DecorationRole:
      if (column != 0) return QVariant();
      return IconManager::FormIcon(f);
    case Qt::EditRole: {
      const QString description = f->description();
      return description.isEmpty() ? f->name() : f->name() + QLatin1Char(' ') + description;
    }
    default:
      return Object::columnData(model, column, role);
  }
}

// Without a stash the context is null, and CanEdit then answers false. The same holds for
// canDelete below.
bool Form::canEdit() const { return CanEdit(stash() ? stash()->context() : nullptr, form()); }
bool Form::canDelete() const { return CanDelete(stash() ? stash()->context() : nullptr, form()); }

QString Form::formTitle() const {
  const Obj::Object* o = rawObject();
  return o ? FormTitle(o->objectType()) : QString();
}

// The constant is a bit mask indexed by the type's number, with bits 0, 2, 3, 5, 6, 7 and 9 set.
// Type 3 gives 0x2ED >> 3 = 0x5D, which is odd, so true; type 4 gives 0x2E, even, so false. The
// range test comes first because a negative shift is undefined. Renumbering the object types would
// change the answers.
bool Form::CanCreate(Obj::ObjectType type) { return type >= 0 && type <= 9 && (0x2ED >> type) & 1; }

// A type without a pane, such as a depot, gives an empty key, so callers need to allow for that.
QString Form::FormSettingKey(Obj::ObjectType type) {
  switch (type) {
    case Obj::BRANCH: return QLatin1String(SETTINGS_BRANCH_PANE);
    case Obj::CHANGE: return QLatin1String(SETTINGS_CHANGE_PANE);
    case Obj::CLIENT: return QLatin1String(SETTINGS_CLIENT_PANE);
    case Obj::GROUP: return QLatin1String(SETTINGS_GROUP_PANE);
    case Obj::JOB: return QLatin1String(SETTINGS_JOB_PANE);
    case Obj::LABEL: return QLatin1String(SETTINGS_LABEL_PANE);
    case Obj::PENDING_CHANGE: return QLatin1String(SETTINGS_PENDING_PANE);
    case Obj::STREAM: return QLatin1String(SETTINGS_STREAM_PANE);
    case Obj::USER: return QLatin1String(SETTINGS_USER_PANE);
    default: return QString();
  }
}

// Gives "name: user@client", for example "1234: u@ws". GetObjectFromDescriptiveLabel reads the
// name back from this text, so it must stay the first word, followed by the colon and a space.
QString Form::DescriptiveLabel(const Ptr<Obj::PendingChange>& change) {
  if (!change) return QString();
  return change->name() + QStringLiteral(": ") + change->user() + QLatin1Char('@') +
         change->value("Client").toString();
}

Ptr<Obj::PendingChange> Form::GetObjectFromDescriptiveLabel(const QString& text, Obj::Stash* stash) {
  if (!stash) return Ptr<Obj::PendingChange>();
  QString word = text;
  // The stream needs a string it can modify, hence the copy. Reading one word skips leading spaces
  // and stops at the next: "1234: u@ws" yields "1234:", and without the colon "1234". A bare
  // "1234" works as well.
  QTextStream in(&word, QIODevice::ReadOnly);
  QString first;
  in >> first;
  if (first.endsWith(QLatin1Char(':'))) first.chop(1);
  if (first.isEmpty()) return Ptr<Obj::PendingChange>();
  return Ptr<Obj::PendingChange>(qobject_cast<Obj::PendingChange*>(stash->formForID(Obj::PENDING_CHANGE, first).get()));
}

// Sorts the files into those to reopen, add or edit and runs one command for each group. Returns
// true once any file was put into a group; this does not tell whether the commands succeeded. It
// is false when all files were null, unmapped or already in the change.
bool Form::AddFilesToChange(const Ptr<Obj::PendingChange>& change, const QVector<Ptr<Obj::File>>& files,
                            Workspace* workspace) {
  if (!change || !workspace) return false;
  Obj::Stash* stash = workspace->stash();
  const QString name = change->name();
  const QString defaultName = Obj::PendingChange::DefaultName();
  QVector<Ptr<Obj::Object>> reopen, add, edit;
  bool taken = false;
  for (const Ptr<Obj::File>& file : files) {
    if (!file || !file->isMapped(stash)) continue;
    // For the default change the name alone does not count as membership: the file must also be
    // open by the user. For any other change a matching name is enough to skip the file.
    if (name == defaultName) {
      if (file->pendingChange() == defaultName && file->isOpenByUser()) continue;
    } else if (file->pendingChange() == name) {
      continue;
    }
    const quint32 actions = file->actions();
    // The order of the tests matters: a file that has both bits, 0x41, is reopened and not added.
    // A file with neither goes to edit.
    if (actions & 0x40) {
      reopen << Ptr<Obj::Object>(file.get());
      // The other half of a move goes along, so that the two stay in the same change. It is left
      // out when the stash does not find it.
      if (!file->movedPath().isEmpty() && stash)
        if (Ptr<Obj::File> moved = stash->findFile(file->movedPath())) reopen << Ptr<Obj::Object>(moved.get());
    } else if (actions & 0x1) {
      add << Ptr<Obj::Object>(file.get());
    } else {
      edit << Ptr<Obj::Object>(file.get());
    }
    taken = true;
  }
  const struct {
    const StringID* id;
    QVector<Ptr<Obj::Object>>* list;
  } commands[] = {{&CMD_REOPEN, &reopen}, {&CMD_ADD, &add}, {&CMD_EDIT, &edit}};
  for (const auto& c : commands) {
    // This test has to precede the append below, since the change itself goes into the list as its
    // last object. Otherwise an empty group would send a command with a change and no files.
    if (c.list->isEmpty()) continue;
    *c.list << Ptr<Obj::Object>(change.get());
    CommandHandler::Handle(Command(*c.id, *c.list, 0), workspace, QVariant());
  }
  return taken;
}

namespace {

struct Rights {
  QString user;
  bool privileged = false;  // super or admin
  bool super = false;
  Op::Context* context = nullptr;
  // Names are equal when the context's own comparison returns 0, so its rules decide rather than a
  // plain string match. The context must be set, which RightsOf does.
  bool same(const QString& a) const { return context->compareSpecNames(a, user) == 0; }
};

// The context must not be null; CanEdit and CanDelete check that before they call. A super user
// counts as privileged too, so the rules test super only where admin is not enough.
Rights RightsOf(Op::Context* context) {
  Rights r;
  r.context = context;
  r.user = context->configuration().user();
  const Op::MaxPerm perm = context->maximumPermission();
  r.super = perm == Op::MaxPermSuper;
  r.privileged = r.super || perm == Op::MaxPermAdmin;
  return r;
}

// Branches, workspaces, labels and streams alike.
bool OwnerMayEdit(const Rights& r, Obj::Form* form) {
  if (r.privileged) return true;
  const QString owner = form->owner();
  // A form without an owner is open to everyone, and so is one whose options contain "unlocked".
  // Plain "locked" does not contain that word, so it leaves only the owner.
  return owner.isEmpty() || form->value("Options").toString().contains(QLatin1String("unlocked")) || r.same(owner);
}

// Despite the name, this answers whether the user may go ahead: true for privileged users and for
// anything not locked, otherwise only for the owner.
bool LockedByOwner(const Rights& r, Obj::Form* form, bool locked) {
  if (r.privileged || !locked) return true;
  return r.same(form->owner());
}

}  // namespace

// Groups and pending changes decide for themselves; the other types follow the user's rights. An
// admin is not enough for a depot or another user's form, which take a super user. A null form, a
// null context or an unknown type gives false.
bool Form::CanEdit(Op::Context* context, const Ptr<Obj::Form>& form) {
  if (!form || !context) return false;
  const Rights r = RightsOf(context);
  switch (form->objectType()) {
    case Obj::BRANCH:
    case Obj::CLIENT:
    case Obj::LABEL:
    case Obj::STREAM: return OwnerMayEdit(r, form.get());
    case Obj::CHANGE:
    case Obj::JOB: return true;
    case Obj::DEPOT: return r.super;
    case Obj::GROUP: {
      auto* group = qobject_cast<Obj::Group*>(form.get());
      return group && group->currentUserCanEdit();
    }
    case Obj::PENDING_CHANGE: {
      auto* change = qobject_cast<Obj::PendingChange*>(form.get());
      return change && change->canEdit();
    }
    case Obj::USER: return r.super || r.same(form->user());
    default: return false;
  }
}

// Stricter than CanEdit in places: submitted changes, which anyone may edit, can be deleted only
// by privileged users, and a workspace marked as unlocked still only by its owner or a privileged
// user.
bool Form::CanDelete(Op::Context* context, const Ptr<Obj::Form>& form) {
  if (!form || !context) return false;
  const Rights r = RightsOf(context);
  switch (form->objectType()) {
    case Obj::BRANCH: {
      auto* branch = qobject_cast<Obj::Branch*>(form.get());
      // A lock on a branch stops its owner as well, unlike labels and streams, where LockedByOwner
      // lets the owner through.
      return r.privileged || !(branch && branch->isLocked());
    }
    case Obj::CHANGE: return r.privileged;
    case Obj::CLIENT: return r.privileged || r.same(form->owner());
    case Obj::DEPOT:
    case Obj::USER: return r.super;
    case Obj::GROUP: {
      auto* group = qobject_cast<Obj::Group*>(form.get());
      return group && group->currentUserCanEdit();
    }
    case Obj::JOB: return true;
    case Obj::LABEL: {
      auto* label = qobject_cast<Obj::Label*>(form.get());
      return LockedByOwner(r, form.get(), label && label->isLocked());
    }
    case Obj::STREAM: {
      auto* stream = qobject_cast<Obj::Stream*>(form.get());
      return LockedByOwner(r, form.get(), stream && stream->isLocked());
    }
    case Obj::PENDING_CHANGE: {
      auto* change = qobject_cast<Obj::PendingChange*>(form.get());
      if (!change) return false;
      const int number = change->changeNum();
      if (number == -1 || number == -2) return false;
      // Other users must own the change and be in the workspace it belongs to. The user is
      // compared by the context's rules, the workspace name exactly.
      if (!r.privileged && (!r.same(change->user()) ||
                            change->value("Client").toString() != context->configuration().client()))
        return false;
      // Applies to privileged users too: a change that still holds files or jobs cannot be deleted
      // until it is emptied.
      return change->fileCount() == 0 && change->jobCount() == 0;
    }
    default: return false;
  }
}

QString Form::FormTitle(Obj::ObjectType type) { return SpecTypeTitle(type); }

QString Form::FormCaption(Obj::ObjectType type, const QString& name) {
  return SpecTypeCaption(type, name);
}

}  // namespace Gui
