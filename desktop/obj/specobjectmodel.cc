/*
 * Turns the forms of one spec type into cells, tooltips and child rows. data() maps a column to a
 * property and the property to a field definition from the stash, then hands over to displayData
 * for text and sort values or to toolTip. handleUpdateItem picks an updater by list type, which
 * fills an item's children: members of a group, groups of a user, or files, shelved files and jobs
 * of a change. The shelved folder is a Text object marked with a dynamic property; addTextItem
 * makes it, and flags and updateChange recognise it by that mark.
 */
#include "desktop/obj/specobjectmodel.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QLocale>
#include <QSet>
#include <QTime>
#include <iterator>

#include "desktop/core/util/stringutil.h"
#include "desktop/obj/changelist.h"
#include "desktop/obj/filespec.h"
#include "desktop/obj/filerevision.h"
#include "desktop/obj/formlist.h"
#include "desktop/obj/group.h"
#include "desktop/obj/job.h"
#include "desktop/obj/pendingchange.h"
#include "desktop/obj/stash.h"
#include "desktop/obj/text.h"
#include "desktop/obj/user.h"
#include "desktop/op/context.h"

namespace Obj {

const char* const SHELVED_FOLDER_START = QT_TRANSLATE_NOOP("Obj::SpecObjectModel", "Shelved Files (");

namespace {

// Spec field codes of the server's spec definitions.
enum FieldCode {
  kJobName = 101,
  kJobStatus = 102,
  kJobDescription = 105,
  kChangeNumber = 201,
  kChangeDescription = 206,
  kSpecDescription = 306,
  kSpecOptions = 309,
  kGroupName = 401,
  kMaxResults = 402,
  kMaxScanRows = 403,
  kTimeout = 406,
  kMaxLockTime = 407,
  kPasswordTimeout = 409,
  kUserName = 651,
  kUserPassword = 657,
  kStreamOptions = 707
};

// Longest texts shown in a cell or a tooltip.
const int kDescriptionLimit = 1024;
const int kJobDescriptionLimit = 1000;
// Shelved folders exist from this server level on.
const int kShelvingLevel = 28;
// Where limits without a number sort: after every number.
const qulonglong kUnlimitedSort = 9999999998ULL;
const qulonglong kUnsetSort = 9999999999ULL;

const char kShelveFolderProperty[] = "shelveFolder";

// Compared as a whole with a pending change's description, so that the prompt shows as blank in
// cells and tooltips.
QString EnterDescription() { return QStringLiteral("<enter description here>"); }

QString Tr(const char* text) { return QCoreApplication::translate("Obj::SpecObjectModel", text); }

// Numbers sort by size rather than as text, so 900 comes before 5000, then unlimited, then unset.
// An empty or unreadable value converts to 0 and sorts first.
QVariant LimitSortValue(const QString& value) {
  if (value == QLatin1String("unlimited")) return QVariant(kUnlimitedSort);
  if (value == QLatin1String("unset")) return QVariant(kUnsetSort);
  return QVariant(value.toULongLong());
}

bool IsFolder(const ObjectTreeItem* item) {
  const Object* o = item ? item->rawObject() : nullptr;
  return o && o->objectType() == TEXT && o->property(kShelveFolderProperty).isValid();
}

}  // namespace

SpecObjectModel::SpecObjectModel(Stash* stash, ObjectType type, QObject* parent)
    : TreeObjectModel(stash, parent), mListType(type) {
  setDeleteNonExistingObjects(true);
  setPropertyType(type);
}

QString SpecObjectModel::name(bool plural) const { return FormList::Name(mListType, plural); }

QString SpecObjectModel::FormatDescription(const QString& text) {
  // Cutting comes before escaping, so the limit counts characters of the plain text and can't
  // split an escape sequence. Line breaks become markup only after escaping, which would otherwise
  // turn that markup into visible text.
  QString out = CoreStringUtil::Truncate(text, kDescriptionLimit);
  out = CoreStringUtil::TrimNonPrinting(CoreStringUtil::HTMLEscape(out));
  out.replace(QLatin1String("\n"), QLatin1String("<br>"));
  out.remove(QLatin1Char('\r'));
  return QStringLiteral("<desc>") + out + QStringLiteral("</desc>");
}

QString SpecObjectModel::shelvingFolderText(int count) const {
  return Tr(SHELVED_FOLDER_START) + QString::number(count) + QLatin1Char(')');
}

QVariant SpecObjectModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid()) return QVariant();
  if (!stash() ||
      (role != Qt::DisplayRole && role != Qt::DecorationRole && role != Qt::ToolTipRole && role != SortValueRole))
    return BaseObjectModel::data(index, role);
  ObjectTreeItem* item = nullptr;
  const Ptr<Object> o = object(index, &item);
  if (o) {
    const ObjectType t = o->objectType();
    // Submitted and pending changes are both read with the list type's definitions, so either may
    // stand in the other's list. Other foreign rows, such as jobs under a change, are left to the
    // base class.
    const bool changeKin = (mListType == CHANGE && t == PENDING_CHANGE) || (mListType == PENDING_CHANGE && t == CHANGE);
    if (t != mListType && !changeKin) return BaseObjectModel::data(index, role);
  }
  const QString property = findPropertyName(index.column(), mListType);
  const Ptr<Form> form(qobject_cast<Form*>(o.get()));
  if (!item || !form || property.isEmpty()) return QVariant();
  Op::FormDesc::Element element = stash()->formDesc(mListType).element(property);
  // What a column shows goes through propertyValue, so a user's stored
  // password is never read as a cell.
  QVariant value = form->propertyValue(property);
  // The value must be non-null to get past the next test, so that a user without the property
  // reaches displayData and sorts as 0.
  if (value.isNull() && role == SortValueRole && property == QLatin1String("passwordChange"))
    value = QStringLiteral("0");
  if (element.name().isEmpty() && element.code() == 0 && value.isNull())
    return item->columnData(this, index.column(), role);
  // A property outside the spec definition gets an element with code 0 and its own name, which
  // leads displayData into its branch for code 0.
  if (element.code() == 0 && !value.isNull())
    element = Op::FormDesc::Element(QStringLiteral("0 ") + property, QString(), QString(), QString(), QString(),
                                    QStringList());
  switch (role) {
    case Qt::DisplayRole:
    case SortValueRole:
      return displayData(index.column(), role, element, form);
    case Qt::DecorationRole:
      // The test is for "unlocked" because that word also contains "locked". Anything else, an
      // empty value included, gets the check mark; displayData sorts by the same test.
      if ((mListType == BRANCH || mListType == LABEL || mListType == STREAM) &&
          (element.code() == kSpecOptions || element.code() == kStreamOptions))
        return value.toString().contains(QLatin1String("unlocked")) ? QVariant() : CheckMarkImage();
      return BaseObjectModel::data(index, role);
    default:
      return toolTip(index, item, form, property, element, value);
  }
}

// Goes from the most specific case down: the number of a submitted change, then description fields
// in whatever list, then the rules for jobs, users and pending changes, and last the base class.
QVariant SpecObjectModel::toolTip(const QModelIndex& index, ObjectTreeItem*, const Ptr<Form>& form, const QString&,
                                  const Op::FormDesc::Element& element, const QVariant& value) const {
  const int code = element.code();
  if (mListType == CHANGE && code == kChangeNumber) {
    auto* change = qobject_cast<Changelist*>(form.get());
    if (change) {
      const QLocale locale;
      const QString format = locale.dateFormat(QLocale::ShortFormat) + QStringLiteral("  ") +
                             locale.timeFormat(QLocale::ShortFormat);
      const QString date = QDateTime::fromSecsSinceEpoch(change->date().toLongLong()).toString(format);
      // Every server text is escaped: a user or workspace name may hold
      // markup.
      return QStringLiteral(
                 "<table><tr><td><b>%1</b>@%2</td><td align=\"right\">%3</td></tr>"
                 "<tr><td colspan=\"2\"><hr>%4</td></tr></table>")
          .arg(CoreStringUtil::HTMLEscape(change->user()),
               CoreStringUtil::HTMLEscape(change->value(QStringLiteral("Client")).toString()),
               CoreStringUtil::HTMLEscape(date), FormatDescription(change->description()));
    }
  }
  if (code == kChangeDescription || code == kSpecDescription) {
    const QString text = value.toString();
    if (mListType == PENDING_CHANGE && text == EnterDescription()) return QString();
    return QStringLiteral("<html>") + FormatDescription(text) + QStringLiteral("</html>");
  }
  if (mListType == JOB) {
    auto* job = qobject_cast<Job*>(form.get());
    if (code == kJobDescription && job) {
      QString text = CoreStringUtil::HTMLEscape(CoreStringUtil::Truncate(job->description(), kJobDescriptionLimit));
      text.replace(QLatin1String("\n"), QLatin1String(" <br>"));
      return QStringLiteral("<html>%1</html>").arg(text);
    }
    if ((code == kJobName || code == kJobStatus) && job)
      return CoreStringUtil::HTMLEscape(job->name() + QLatin1Char(' ') + job->status());
    return displayData(index.column(), Qt::DisplayRole, element, form);
  }
  if (mListType == USER) {
    auto* user = qobject_cast<User*>(form.get());
    if (user) {
      const QVariant super = user->property("isSuperUser");
      if (super.isValid() && super.toBool()) return Tr("super user");
      const QString type = user->type();
      if (type == QLatin1String("service")) return Tr("service user");
      if (type == QLatin1String("operator")) return Tr("operator user");
    }
    return BaseObjectModel::data(index, Qt::ToolTipRole);
  }
  if (mListType == PENDING_CHANGE) {
    auto* change = qobject_cast<PendingChange*>(form.get());
    if (!change || (!change->hasUnresolvedFiles() && !change->hasShelvedFiles())) return QString();
    QString out = QStringLiteral("<table style=\"vertical-align:center;white-space:nowrap\">");
    if (change->hasUnresolvedFiles())
      out += QStringLiteral("<tr><td><img src=\":/") + QStringLiteral("pending_resolve_tooltip.png\"></td><td>") +
             Tr("contains files needing resolve") + QStringLiteral("</td></tr>");
    if (change->hasShelvedFiles())
      out += QStringLiteral("<tr><td><img src=\":/") + QStringLiteral("shelved_tooltip.png\"></td><td>") +
             Tr("contains shelved files") + QStringLiteral("</td></tr>");
    return out + QStringLiteral("</table>");
  }
  return BaseObjectModel::data(index, Qt::ToolTipRole);
}

// The value is read afresh from the form by the element's name. The field's type is tried first,
// then properties with code 0, then the cases of each list type; what none of them claims is
// returned as the plain string. Sort values are numbers where text order would mislead.
QVariant SpecObjectModel::displayData(int column, int role, const Op::FormDesc::Element& element,
                                      Ptr<Form> form) const {
  if (!form) return QVariant();
  QString value = form->propertyValue(element.name()).toString();
  const int code = element.code();
  switch (element.type()) {
    case Op::FormDesc::Text:
      if (value.length() > kDescriptionLimit) value = CoreStringUtil::TrimNonPrinting(value.left(kDescriptionLimit));
      if (mListType == PENDING_CHANGE && value == EnterDescription()) return QString();
      // Folds line breaks and runs of spaces into single spaces, so a description stays on one
      // line.
      return value.simplified();
    case Op::FormDesc::Date:
      // An empty date would convert to 0 and show as the epoch.
      if (value.isEmpty()) return QString();
      return QDateTime::fromSecsSinceEpoch(static_cast<qint64>(value.toULongLong()));
    default:
      break;
  }
  if (element.type() == Op::FormDesc::None && code == 0) {
    bool ok = false;
    const bool passwordChange = element.name() == QLatin1String("passwordChange");
    if (passwordChange && value.isEmpty() && role == SortValueRole) value = QStringLiteral("0");
    // An empty passwordChange fails to convert, so for display it falls through as an empty
    // string; a readable one shows as local time and sorts by its seconds.
    const qulonglong seconds = value.toULongLong(&ok);
    if (passwordChange && ok) {
      if (role == SortValueRole) return QVariant(seconds);
      return QDateTime::fromSecsSinceEpoch(static_cast<qint64>(seconds)).toString(QStringLiteral("yyyy/MM/dd hh:mm:ss"));
    }
    return value;
  }
  switch (mListType) {
    case CHANGE:
    case PENDING_CHANGE:
      if (code == kChangeNumber) {
        auto* change = qobject_cast<Changelist*>(form.get());
        // As text, change 1000 would sort before 999.
        if (role == SortValueRole && change) return QVariant(static_cast<qint64>(change->changeNum()));
        if (mListType == CHANGE) return value;
        const QString name = form->name();
        // A name that merely begins with the default name is cut to it, so the rest of such a name
        // isn't shown.
        return name.startsWith(PendingChange::DefaultName()) ? PendingChange::DefaultName() : name;
      }
      break;
    case BRANCH:
    case LABEL:
    case STREAM:
      if (code == kSpecOptions || code == kStreamOptions) {
        if (role == Qt::DisplayRole) return QVariant();
        if (role == SortValueRole) return value.contains(QLatin1String("unlocked")) ? 0 : 1;
        return value;
      }
      break;
    case USER:
      if (code == kUserName && value.isEmpty()) return form->name();
      if (code == kUserPassword) {
        auto* user = qobject_cast<User*>(form.get());
        return user ? user->password() : QString();
      }
      break;
    case GROUP: {
      auto* group = qobject_cast<Group*>(form.get());
      // A group without content shows its first column only.
      if (group && group->isEmpty() && column >= 1) return QVariant();
      if (code == kGroupName && value.isEmpty()) return form->name();
      if (code == kMaxResults || code == kMaxScanRows || code == kMaxLockTime) {
        if (role == SortValueRole) return LimitSortValue(value);
        return value;
      }
      if (code == kTimeout || code == kPasswordTimeout) {
        if (value.isEmpty() || value.at(0).isLetter()) return role == SortValueRole ? LimitSortValue(value) : value;
        const qulonglong seconds = value.toULongLong();
        if (role == SortValueRole) return QVariant(seconds);
        // 90000 seconds make 1 day and a rest of 3600, shown as "1 day, 01:00:00 hrs"; 43200 gives
        // "0 days, 12:00:00 hrs". The rest stays below 86400, so the cast to int loses nothing and
        // QTime doesn't wrap.
        const qulonglong days = seconds / 86400;
        const QString dayText = days == 1 ? Tr("1 day,") : Tr("%1 days,").arg(days);
        const QString time = QTime(0, 0).addSecs(static_cast<int>(seconds % 86400)).toString(QStringLiteral(" hh:mm:ss "));
        return dayText + time + Tr("hrs");
      }
      break;
    }
    default:
      break;
  }
  return value;
}

Qt::ItemFlags SpecObjectModel::flags(const QModelIndex& index) const {
  if (mListType == PENDING_CHANGE && index.isValid()) {
    ObjectTreeItem* item = itemForIndex(index);
    // Plain text rows such as file counts can't be selected; the shelved folder can.
    if (item && item->objectType() == TEXT)
      return IsFolder(item) ? Qt::ItemIsSelectable | Qt::ItemIsEnabled : Qt::NoItemFlags;
  }
  return BaseObjectModel::flags(index);
}

void SpecObjectModel::addTextItem(ObjectTreeItem* item) {
  auto* change = item && mListType == PENDING_CHANGE ? qobject_cast<PendingChange*>(item->rawObject()) : nullptr;
  // The folder needs a change number of at least 1 and a server that knows shelving; everything
  // else goes to the base class.
  if (!change || !stash() || stash()->serverVersion() < kShelvingLevel || change->changeNum() < 1) {
    TreeObjectModel::addTextItem(item);
    return;
  }
  Ptr<Text> folder(new Text(stash()));
  // A key of its own: the text changes with the count.
  folder->setHashKey(QStringLiteral("shelveFolder:") + change->name());
  // Starts at 0; updateChange writes the real count.
  folder->setText(shelvingFolderText(0));
  folder->setProperty(kShelveFolderProperty, change->name());
  createItem(folder, item, ReuseExisting);
}

// Both ends are inclusive. An empty or out-of-range span is ignored without a signal, and
// updateChange relies on this: with the folder as sole child it asks for 1 to 0. Items go from the
// back so that the remaining positions hold.
void SpecObjectModel::removeChildRows(ObjectTreeItem* item, int first, int last) {
  if (!item || first > last || first < 0 || last >= item->children.count()) return;
  beginRemoveRows(index(item, 0), first, last);
  for (int r = last; r >= first; --r) removeItem(item->children.at(r));
  endRemoveRows();
}

void SpecObjectModel::handleUpdateItem(ObjectTreeItem* item) {
  if (!item) return;
  switch (mListType) {
    case GROUP:
      updateGroup(item);
      return;
    case USER:
      updateUser(item);
      return;
    case PENDING_CHANGE:
      // An item is either a file or a change: checkFile acts on the one, and updateChange returns
      // for anything that is no change, including a file just replaced by text.
      checkFile(item);
      updateChange(item);
      return;
    case CHANGE:
      updateChange(item);
      return;
    default:
      TreeObjectModel::handleUpdateItem(item);
  }
}

void SpecObjectModel::updateGroup(ObjectTreeItem* item) {
  auto* group = qobject_cast<Group*>(item->rawObject());
  if (!group) return;
  if (isParentOfText(item)) removeChildRows(item, 0, 0);
  QHash<QString, Ptr<Object>> wanted;
  if (!group->isEmpty()) {
    wanted = group->subgroupsList();
    // Leaves out each subgroup that is this group or one of its ancestors in the tree. Without
    // this, A holding B and B holding A could nest without end; here B below A doesn't list A
    // again.
    for (auto it = wanted.begin(); it != wanted.end();) {
      const QString name = it.value()->name();
      bool inside = false;
      for (const ObjectTreeItem* up = item; up && !inside; up = up->parent()) {
        auto* g = qobject_cast<Group*>(up->rawObject());
        inside = g && g->name() == name;
      }
      it = inside ? wanted.erase(it) : std::next(it);
    }
    const QHash<QString, Ptr<Object>> users = group->usersList();
    for (auto it = users.cbegin(); it != users.cend(); ++it) wanted.insert(it.key(), it.value());
    const QHash<QString, Ptr<Object>> owners = group->ownersList();
    // Owners are keyed by their object's hash key, not by the key in ownersList; an entry already
    // under that key is replaced.
    for (auto it = owners.cbegin(); it != owners.cend(); ++it) wanted.insert(it.value()->hashKey(), it.value());
  }
  reconcileItem<Object>(index(item, 0), wanted);
}

void SpecObjectModel::updateUser(ObjectTreeItem* item) {
  auto* user = qobject_cast<User*>(item->rawObject());
  // Until the group list is there, the item's children stay as they are.
  if (!user || !user->hasGroupList()) return;
  if (isParentOfText(item)) removeChildRows(item, 0, 0);
  QHash<QString, Ptr<Group>> groups = user->groupHash();
  reconcileItem<Group>(index(item, 0), groups);
}

// Brings a change's children in line with its state, and does nothing until its lists are fetched.
// The shelved folder, if there is one, is looked for at row 0; a text row found there instead is a
// placeholder, to be reused or removed. The other rows are either those of objectList or one text
// row followed by jobs.
void SpecObjectModel::updateChange(ObjectTreeItem* item) {
  auto* change = qobject_cast<Changelist*>(item->rawObject());
  if (!change || !change->fetchedLists()) return;
  const QModelIndex at = index(item, 0);
  ObjectTreeItem* first = item->children.value(0);
  ObjectTreeItem* folder = IsFolder(first) ? first : nullptr;
  ObjectTreeItem* placeholder = !folder && first && first->objectType() == TEXT ? first : nullptr;
  // Cleared on the path that reconciles against objectList; the other two leave a single text row
  // and need the jobs added separately.
  bool jobStep = true;
  if (change->showFiles()) {
    if (placeholder && change->objectType() == CHANGE && change->fileCount() == 0) {
      Ptr<Text> none(new Text(stash()));
      none->setText(noFilesText);
      placeholder->setObject(none);
      emit dataChanged(index(placeholder, 0), index(placeholder, columnCount() - 1));
    } else {
      if (placeholder) removeChildRows(item, 0, 0);
      ObjectHash wanted = change->objectList(stash());
      if (folder) wanted.insert(folder->rawObject()->hashKey(), folder->object());
      reconcileItem<Object>(at, wanted);
      jobStep = false;
    }
  } else {
    // Takes out files and jobs but spares the folder; the job step below puts the jobs back.
    // Folder, three files and a job become folder, count, job.
    removeChildRows(item, folder ? 1 : 0, item->children.count() - 1);
    Ptr<Text> count(new Text(stash()));
    count->setText(fileCountText.arg(change->fileCount()));
    const int row = item->children.count();
    beginInsertRows(at, row, row);
    createItem(count, item, ReuseExisting);
    endInsertRows();
  }
  auto* pending = qobject_cast<PendingChange*>(change);
  if (folder && pending && dynamic_cast<Text*>(folder->rawObject())) {
    auto* text = dynamic_cast<Text*>(folder->rawObject());
    const int n = pending->shelveFileCount();
    // Stays empty while the shelved files are hidden, so the folder is reconciled against no rows
    // and its text gives the count in another wording.
    QHash<QString, Ptr<ShelvedFile>> shelved;
    if (pending->showShevledFiles()) {
      text->setText(shelvingFolderText(n));
      shelved = pending->shelveFileHash();
    } else {
      text->setText(fileCountText.arg(Tr("%1 shelved").arg(n)));
    }
    reconcileItem<ShelvedFile>(index(folder, 0), shelved);
    emit itemUpdated(index(folder, 0));
  }
  if (jobStep) {
    QHash<QString, Ptr<Job>> jobs = change->jobHash(stash());
    for (int r = item->children.count() - 1; r >= 0; --r) {
      Object* o = item->children.at(r)->rawObject();
      if (!o || o->objectType() != JOB) continue;
      const QString key = o->hashKey();
      // remove() both tests and strikes off: a job already shown leaves the hash, so what remains
      // is what must be added. With rows A and B and jobs B and C, A is removed, B stays and C is
      // added. Walking backwards keeps the rows still to be visited in place.
      if (jobs.remove(key) == 0 && !key.isEmpty()) removeChildRows(item, r, r);
    }
    if (!jobs.isEmpty()) {
      const int row = item->children.count();
      beginInsertRows(at, row, row + jobs.count() - 1);
      for (auto it = jobs.cbegin(); it != jobs.cend(); ++it) createItem(it.value(), item, ReuseExisting);
      endInsertRows();
    }
  }
  emit itemUpdated(at);
}

// Acts on a file that no longer exists. removeEntry runs while the item still holds the file;
// then, if either action is non-zero, the row stays but turns into a text naming the depot path.
void SpecObjectModel::checkFile(ObjectTreeItem* item) {
  auto* file = item ? qobject_cast<File*>(item->rawObject()) : nullptr;
  if (!file || file->exists()) return;
  removeEntry(item);
  if (file->otherAction() == 0 && file->openAction() == 0) return;
  Ptr<Text> gone(new Text(stash()));
  gone->setText(notInDepotText.arg(file->depotPath()));
  item->setObject(gone);
}

}  // namespace Obj
