/*
 * Shows submitted changes, fills their jobs column only while it is visible and wanted, and turns
 * change commands into commands on whatever the path filter names. Model updates, column
 * visibility and the stored setting can each start the job computation. The diff, sync, merge and
 * rollback commands and dropped changes meet in launchChangeCommand, which chooses between a
 * folder, no path and a single file. If a file's change has no file list yet, the command is
 * parked in the waiting members, and changeUpdated runs it after the last awaited report.
 */
#include "desktop/shell/views/submittedchangespecview.h"

#include <QDropEvent>

#include "desktop/core/util/path.h"
#include "desktop/core/util/wildcard.h"
#include "desktop/gui/command.h"
#include "desktop/gui/commandhandler.h"
#include "desktop/gui/commandids.h"
#include "desktop/gui/views/qxvmime.h"
#include "desktop/obj/changelistmodel.h"
#include "desktop/obj/directory.h"
#include "desktop/obj/filerevision.h"
#include "desktop/obj/formlist.h"
#include "desktop/obj/formlistfilter.h"
#include "desktop/obj/objecttreeitem.h"
#include "desktop/op/context.h"
#include "desktop/op/map.h"
#include "desktop/settings/prefs.h"
#include "desktop/settings/prefspath.h"
#include "desktop/settings/prefsvalue.h"
#include "desktop/shell/features.h"
#include "desktop/shell/workspace.h"

namespace Gui {
const char* const DISABLE_JOBS_COLUMN = "%:DisableJobsColumn";
}

namespace Shell {

namespace {

const int kJobsOff = 1;
const int kJobsComputed = 0;

// The first file entry ("path#rev") whose depot path is path.
QString EntryOf(const Ptr<Obj::Change>& change, const QString& path, Qt::CaseSensitivity cs) {
  if (!change) return QString();
  const QStringList entries = change->value(QStringLiteral("Files")).toStringList();
  for (const QString& entry : entries) {
    // For "//depot/a.c#3" the hash is at index 11, so only "//depot/a.c" is compared, while the
    // caller gets the whole entry with its revision. An entry without a hash is compared in full.
    const int hash = entry.indexOf(QLatin1Char('#'));
    const QStringRef depotPath = hash < 0 ? QStringRef(&entry) : entry.leftRef(hash);
    if (depotPath.compare(path, cs) == 0) return entry;
  }
  return QString();
}

// Gives null for a null object and for an object of another type, so callers test the result
// instead of the type.
Ptr<Obj::Change> AsChange(const Ptr<Obj::Object>& object) {
  if (!object || object->objectType() != Obj::CHANGE) return Ptr<Obj::Change>();
  return Ptr<Obj::Change>(qobject_cast<Obj::Change*>(object.get()));
}

}  // namespace

SubmittedChangeSpecView::SubmittedChangeSpecView(QWidget* parent) : SpecListView(parent) {}

SubmittedChangeSpecView::~SubmittedChangeSpecView() { Prefs::RemoveListener(this); }

Obj::ChangeListModel* SubmittedChangeSpecView::changeModel() const {
  return Gui::FindModel<Obj::ChangeListModel>(model());
}

// Without a workspace the answer is -1, the same as for an unset value, so it matches neither
// kJobsOff nor kJobsComputed.
int SubmittedChangeSpecView::jobsSetting() const {
  if (!workspace()) return -1;
  return Prefs::Value<int>(Prefs::WS(workspace()->scopeName(), Gui::DISABLE_JOBS_COLUMN), -1);
}

void SubmittedChangeSpecView::setModel(QAbstractItemModel* model) {
  if (auto* changes = Gui::FindModel<Obj::ChangeListModel>(model)) {
    changes->insertUserColumn(QStringLiteral("Description"), Obj::ChangeListModel::JobProperty(),
                              Obj::FormList::Name(Obj::JOB, true));
    // The unique connection keeps a model that is set a second time from reporting each update
    // twice.
    connect(changes, &Obj::SpecListModel::listUpdated, this, &SubmittedChangeSpecView::handleListUpdated,
            Qt::UniqueConnection);
  }
  SpecListView::setModel(model);
  if (workspace()) {
    // Removing first leaves one registration however often a model is set; the destructor removes
    // the last one.
    Prefs::RemoveListener(this);
    Prefs::AddListener(Prefs::WS(workspace()->scopeName(), Gui::DISABLE_JOBS_COLUMN), this, SLOT(onPrefsChanged()));
  }
}

void SubmittedChangeSpecView::configureColumns(const QStringList& columns,
                                               PreferenceHeaderView::ColumnsTreatment treatment) {
  SpecListView::configureColumns(columns, treatment);
  if (!changeModel() || !preferenceHeader()) return;
  connect(preferenceHeader(), &PreferenceHeaderView::sectionVisibilityChanged, this,
          &SubmittedChangeSpecView::sectionVisibilityChanged, Qt::UniqueConnection);
  // This has to come last: when jobs are off it cuts the connection made just above and hides the
  // column that the base call may have shown.
  checkJobsDisabled();
}

// With a model, a missing workspace or jobs feature is enough to disable the column; without a
// model only the setting counts. With the feature on, a setting of 1 gives true and 0 or -1 gives
// false. The disconnected signals and the hidden section are not restored here when the setting
// changes back.
bool SubmittedChangeSpecView::checkJobsDisabled() {
  Obj::ChangeListModel* m = changeModel();
  const bool jobsFeature = workspace() && workspace()->isFeatureEnabled(Gui::Features::JOBS);
  const bool disabled = (m && !jobsFeature) || jobsSetting() == kJobsOff;
  if (disabled && m) {
    disconnect(m, &Obj::SpecListModel::listUpdated, this, &SubmittedChangeSpecView::handleListUpdated);
    if (PreferenceHeaderView* header = preferenceHeader()) {
      disconnect(header, &PreferenceHeaderView::sectionVisibilityChanged, this,
                 &SubmittedChangeSpecView::sectionVisibilityChanged);
      header->hidePropertyInMenu(Obj::ChangeListModel::JobProperty());
      // A negative index means that the model has no jobs column, so there is no section to hide.
      if (m->jobIndex() >= 0) header->setSectionHidden(m->jobIndex(), true);
    }
  }
  return disabled;
}

bool SubmittedChangeSpecView::jobsColumnShown() const {
  Obj::ChangeListModel* m = changeModel();
  PreferenceHeaderView* header = preferenceHeader();
  return m && header && m->jobIndex() >= 0 && !header->isSectionHidden(m->jobIndex());
}

// Jobs are computed only for a visible column. While it is hidden the work is put off until
// sectionVisibilityChanged reports it shown. jobsColumnShown has already established that the
// model exists.
void SubmittedChangeSpecView::handleListUpdated() {
  if (jobsColumnShown() && jobsSetting() == kJobsComputed) changeModel()->computeJobs();
}

void SubmittedChangeSpecView::sectionVisibilityChanged(int logicalIndex, bool visible) {
  Obj::ChangeListModel* m = changeModel();
  if (visible && m && logicalIndex == m->jobIndex() && jobsSetting() == kJobsComputed) m->computeJobs();
}

// A new value of 1 switches the column off at once; a new value of 0 computes the jobs straight
// away if the column is still visible, without waiting for the next list update.
void SubmittedChangeSpecView::onPrefsChanged() {
  if (!checkJobsDisabled()) handleListUpdated();
}

// ---- Change commands

Op::QXPath SubmittedChangeSpecView::pathFilter() const {
  // An empty path stands for both a model of another kind and a list without a filter;
  // launchChangeCommand treats it as no path at all.
  auto* list = qobject_cast<Obj::SpecListModel*>(specModel());
  const Obj::FormListFilter* filter = list ? list->filter() : nullptr;
  return filter ? filter->path() : Op::QXPath();
}

bool SubmittedChangeSpecView::handleCommand(const StringID& command, const QVariant& data) {
  const bool changeCommand = command == CMD_DIFF || command == CMD_DIFF_DIALOG || command == CMD_SYNC_CUSTOM ||
                             command == CMD_MERGE_DOWN || command == CMD_ROLLBACK;
  if (!changeCommand) return SpecListView::handleCommand(command, data);
  const QVector<Ptr<Obj::Object>> selection = currentSelections();
  // Nothing selected: nothing to run.
  if (selection.isEmpty()) return true;
  // The first selected object decides the route: if it is a change, the whole selection goes to
  // launchChangeCommand.
  if (AsChange(selection.first())) return launchChangeCommand(selection, command, data);
  return SpecListView::handleCommand(command, data);
}

bool SubmittedChangeSpecView::runCommand(const StringID& command, const QVector<Ptr<Obj::Object>>& objects,
                                         const QVariant& data) {
  return Gui::CommandHandler::Handle(Gui::Command(command, objects, 0), workspace(), data);
}

bool SubmittedChangeSpecView::launchChangeCommand(const QVector<Ptr<Obj::Object>>& changes, const StringID& command,
                                                  const QVariant& data) {
  QString base = pathFilter().unescapedBasePath();
  const QString& recurse = Core::Wildcard::Recurse();
  // A folder filter needs no file lists: the changes go out unconverted, followed by the
  // directory. With the base "//depot/main/" and two changes selected, the command gets three
  // objects. The recurse wildcard is cut off first because the directory is created from the plain
  // path.
  if (base.endsWith(recurse) || base.endsWith(QLatin1Char('/')) || base.endsWith(QLatin1Char('\\'))) {
    if (base.endsWith(recurse)) base.chop(recurse.size());
    QVector<Ptr<Obj::Object>> objects = changes;
    if (stash()) objects << Ptr<Obj::Object>(stash()->createDirectory(base).get());
    return runCommand(command, objects, data);
  }
  // With no path there is nothing to narrow the diff to, so a plain diff becomes the diff dialog;
  // the other commands keep their identity.
  if (base.isEmpty()) return runCommand(command == CMD_DIFF ? CMD_DIFF_DIALOG : command, changes, data);
  const Ptr<Obj::Change> c1 = AsChange(changes.value(0));
  if (!c1) return false;
  const Ptr<Obj::Change> c2 = changes.size() >= 2 ? AsChange(changes.at(1)) : Ptr<Obj::Change>();
  if (c1->fetchedLists() && (!c2 || c2->fetchedLists()))
    return runCommand(command, convertChangesToRevs(c1, c2), data);
  // The result is true although the command has not run yet, because changeUpdated runs it later.
  waitFor(c1, c2, command);
  return true;
}

void SubmittedChangeSpecView::waitFor(const Ptr<Obj::Change>& c1, const Ptr<Obj::Change>& c2, const StringID& command) {
  const auto updated = QOverload<Obj::Object*>::of(&Obj::Object::updated);
  // There is room for one parked command, so a new one replaces the old, whose changes must no
  // longer report here.
  for (const Ptr<Obj::Change>& old : {waitingFirst, waitingSecond})
    if (old) disconnect(old.get(), updated, this, &SubmittedChangeSpecView::changeUpdated);
  waitingFirst = c1;
  // The same change given twice is awaited once. It reports only once before being disconnected,
  // so a count of 2 would never reach zero.
  waitingSecond = c2 == c1 ? Ptr<Obj::Change>() : c2;
  awaited = waitingSecond ? 2 : 1;
  waitingCommand = command;
  for (const Ptr<Obj::Change>& c : {waitingFirst, waitingSecond}) {
    if (!c) continue;
    // The connection, the count and the command are all in place before validate is called, so a
    // report that arrives during the call is still handled.
    connect(c.get(), updated, this, &SubmittedChangeSpecView::changeUpdated, Qt::UniqueConnection);
    c->validate(stash(), 0, true);
  }
}

void SubmittedChangeSpecView::changeUpdated(Obj::Object* change) {
  if (!change || (change != waitingFirst.get() && change != waitingSecond.get())) return;
  // Only the report that ends the refresh brings the file list.
  if (change->isUpdating()) return;
  // Each change is counted once, so later updates of it must not lower the count again. With two
  // changes the first report takes awaited from 2 to 1 and returns; the second takes it to 0 and
  // runs the command.
  disconnect(change, QOverload<Obj::Object*>::of(&Obj::Object::updated), this,
             &SubmittedChangeSpecView::changeUpdated);
  if (--awaited > 0) return;
  runCommand(waitingCommand, convertChangesToRevs(waitingFirst, waitingSecond), QVariant());
}

QVector<Ptr<Obj::Object>> SubmittedChangeSpecView::convertChangesToRevs(const Ptr<Obj::Change>& c1,
                                                                        const Ptr<Obj::Change>& c2) {
  QVector<Ptr<Obj::Object>> result;
  Obj::Stash* s = stash();
  if (!s || !c1) return result;
  // The base path: a revision range on the filter is no part of a file's name.
  QString path = pathFilter().unescapedBasePath();
  Op::Context* context = s->context();
  // File entries hold depot paths, so any other path is mapped first. One result is used as it is,
  // several are reduced to their common path, and with none the path stays unchanged.
  if (!Core::Path::IsDepotPath(path) && context) {
    const QStringList mapped = Op::Map::MapFileLocalToDepot(path, context);
    if (mapped.size() == 1)
      path = mapped.first();
    else if (mapped.size() > 1)
      path = Core::Path::CommonPath(mapped);
  }
  // Without a context the comparison is case sensitive.
  const Qt::CaseSensitivity cs =
      context && !context->serverProtocol().isCaseSensitive() ? Qt::CaseInsensitive : Qt::CaseSensitive;
  const QString first = EntryOf(c1, path, cs);
  if (first.isEmpty()) return result;
  const Ptr<Obj::FileRevision> r1 = s->createFileRevision(first);
  if (!r1) return result;
  result << Ptr<Obj::Object>(r1.get());
  const QString second = EntryOf(c2, path, cs);
  const Ptr<Obj::FileRevision> r2 = second.isEmpty() ? Ptr<Obj::FileRevision>() : s->createFileRevision(second);
  // A null second change, or one that does not contain the file, leaves just the first revision.
  if (!r2) return result;
  // The lower revision goes first whatever the order of the changes: with #7 from c1 and #4 from
  // c2 the test fails, #4 is prepended and the result is #4, #7.
  if (r1->revision() < r2->revision())
    result << Ptr<Obj::Object>(r2.get());
  else
    result.prepend(Ptr<Obj::Object>(r2.get()));
  return result;
}

// ---- Drops

void SubmittedChangeSpecView::dropEvent(QDropEvent* event) {
  const auto* mime = qobject_cast<const Gui::QXVMime*>(event->mimeData());
  // Drags that carry no change go to the default tree view's handling, past the spec list view.
  if (specListType() != Obj::CHANGE || !mime || !mime->isChange()) {
    Gui::DefaultTreeView::dropEvent(event);
    return;
  }
  const QModelIndex index = indexAt(event->pos());
  auto* item = qvariant_cast<Obj::ObjectTreeItem*>(index.data(Obj::ObjectTreeItemRole));
  const Ptr<Obj::Change> target = item ? AsChange(item->object()) : Ptr<Obj::Change>();
  const Ptr<Obj::Change> dragged = mime->getChange();
  if (!target || !dragged) {
    event->ignore();
    return;
  }
  QVector<Ptr<Obj::Object>> pair;
  // The lower change number goes first, whichever way the drag went: dropping 120 on 100 and
  // dropping 100 on 120 both give 100, 120.
  if (dragged->changeNum() >= target->changeNum())
    pair = {Ptr<Obj::Object>(target.get()), Ptr<Obj::Object>(dragged.get())};
  else
    pair = {Ptr<Obj::Object>(dragged.get()), Ptr<Obj::Object>(target.get())};
  const bool taken = launchChangeCommand(pair, CMD_DIFF, QVariant::fromValue<QObject*>(workspace()));
  if (taken)
    event->accept();
  else
    event->ignore();
}

}  // namespace Shell
