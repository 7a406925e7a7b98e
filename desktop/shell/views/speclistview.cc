/*
 * Gives spec lists their header, column titles and default columns, and adds the show,
 * double-click and shelving behaviour of lists that contain files. setModel must run before the
 * columns are configured, because it creates the header and the list type is read from the model.
 * Commands on the selection go either to the selection manager, to the shared command handler or
 * to shelving agents. The agents report back through their done signal, and their errors are then
 * shown in a dialog.
 */
#include "desktop/shell/views/speclistview.h"

#include <QAction>
#include <QHash>
#include <QMouseEvent>
#include <QPixmap>

#include "desktop/agents/shelveagents.h"
#include "desktop/gui/command.h"
#include "desktop/gui/commandhandler.h"
#include "desktop/gui/commandids.h"
#include "desktop/gui/selectionmanager.h"
#include "desktop/gui/shelvingerrordialog.h"
#include "desktop/obj/directory.h"
#include "desktop/obj/filerevision.h"
#include "desktop/obj/filespec.h"
#include "desktop/obj/pendingchange.h"
#include "desktop/obj/specobjectmodel.h"
#include "desktop/obj/stash.h"
#include "desktop/obj/stream.h"
#include "desktop/op/context.h"
#include "desktop/op/filespeclimit.h"
#include "desktop/op/formdesc.h"
#include "desktop/op/qxpath.h"
#include "desktop/settings/prefspath.h"
#include "desktop/settings/prefsvalue.h"
#include "desktop/shell/doubleclicktranslator.h"
#include "desktop/shell/shellworkspace.h"

namespace Shell {

namespace {
// Role of the column menu's title (the header's menu reads it).
const int kMenuTitleRole = 37;
const int kServerVersionAccessType = 30;
}  // namespace

SpecListView::SpecListView(QWidget* parent) : Gui::SpecListView(parent) {}

Workspace* SpecListView::shellWorkspace() const { return qobject_cast<Workspace*>(workspace()); }

// -1 also until setModel has created the header.
int SpecListView::columnIndex(const QString& property) const {
  return header ? header->columnIndex(property) : -1;
}

Obj::ObjectType SpecListView::specListType() const {
  return specModel() ? specModel()->listType() : Obj::UNKNOWN;
}

void SpecListView::setModel(QAbstractItemModel* model) {
  // The base takes the model first, since specListType and setColumnTitles below read it through
  // specModel.
  Gui::SpecListView::setModel(model);
  const QString scope = shellWorkspace() ? shellWorkspace()->scopeName() : QString();
  header = new PreferenceHeaderView(this, scope);
  // The header copies the view's name at this moment, so the view must be named before its model
  // is set. The sort menus recognize a pane by this header name, and configureColumns looks up the
  // stored layout under the view's.
  header->setObjectName(objectName());
  // QTreeView deletes the header it replaces when that header is its child, so a pointer to the
  // old one must not be kept across a call to setModel.
  setHeader(header);
  Op::Context* context = workspace() ? workspace()->context() : nullptr;
  const int version = context ? context->serverProtocol().serverVersion() : 0;
  const Obj::ObjectType type = specListType();
  // Jobs and changes default to descending order on the first column, which puts the highest
  // change number on top.
  if (type == Obj::JOB || type == Obj::CHANGE) header->setSortDefaults(0, Qt::DescendingOrder);
  setColumnTitles(type, version);
}

void SpecListView::setColumnTitles(Obj::ObjectType type, int version) {
  Obj::SpecObjectModel* m = specModel();
  if (!m) return;
  // Only header data changes here; a property name that is the key for columns and settings stays
  // as it is.
  auto title = [m](const char* property, const QString& text, int role = Qt::DisplayRole) {
    m->setHeaderData(QLatin1String(property), Qt::Horizontal, text, role);
  };
  // Without a context setModel passes version 0, so the titles that depend on the version are not
  // set.
  const bool accessType = version >= kServerVersionAccessType;
  switch (type) {
    case Obj::BRANCH:
    case Obj::LABEL:
    case Obj::STREAM:
      // The column shows a lock picture with its text blanked, so the words "Locked" are kept
      // under a role of their own, where the header's menu can find them.
      m->setHeaderData(QStringLiteral("Options"), Qt::Horizontal, QPixmap(QStringLiteral(":/lock.png")),
                       Qt::DecorationRole);
      title("Options", tr("Locked"), kMenuTitleRole);
      title("Options", QString());
      if (type == Obj::STREAM) {
        title("Stream", tr("Stream Root"));
        title("Parent", tr("Parent Root"));
      }
      break;
    case Obj::CHANGE:
      title("Change", changeHeaderText());
      title("User", tr("Submitted By"));
      title("Date", tr("Date Submitted"));
      if (accessType) title("Type", tr("Access Type"));
      break;
    case Obj::PENDING_CHANGE:
      if (accessType) title("Type", tr("Access Type"));
      break;
    case Obj::USER:
      title("Update", tr("Date Modified"));
      title("Access", tr("Last Accessed"));
      title("FullName", tr("Full Name"));
      if (accessType) title("passwordChange", tr("Password Changed"));
      break;
    case Obj::GROUP:
      title("MaxResults", tr("Max Results"));
      title("MaxScanRows", tr("Max Scan Rows"));
      title("MaxLockTime", tr("Max Lock Time (msec)"));
      title("Timeout", tr("Login Timeout"));
      if (accessType) title("PasswordTimeout", tr("Password Expiration"));
      break;
    default: break;
  }
}

QString SpecListView::changeHeaderText() const { return tr("Changelist"); }

void SpecListView::configureColumns(const QStringList& columns, PreferenceHeaderView::ColumnsTreatment treatment) {
  if (!header) return;
  const QString scope = shellWorkspace() ? shellWorkspace()->scopeName() : QString();
  // Read before the header is configured, so that a state saved during that step could not pass
  // for one that existed earlier. An unnamed view never counts as having a stored layout.
  const bool stored =
      !objectName().isEmpty() &&
      !Prefs::Value<QByteArray>(Prefs::WS(scope, HEADER_STATE, objectName()), QByteArray()).isEmpty();
  header->configureColumns(columns, treatment);
  if (stored) return;
  // A first showing lays the columns out as listed, not in the spec's order.
  int visual = 0;
  for (const QString& property : columns) {
    const int logical = header->columnIndex(property);
    if (logical < 0) continue;
    // The visual index is asked for again each time because every move shifts other sections. With
    // Change, Date, User at logical 0, 2, 1, Change stays at 0, Date moves from 2 to 1 and pushes
    // User to 2, where it belongs. A property without a column is skipped and uses up no position.
    header->moveSection(header->visualIndex(logical), visual++);
  }
  // The layout is kept under the view's name; an unnamed view has no key for it and is laid out
  // anew on each call.
  if (!objectName().isEmpty()) header->saveHeaderState();
}

void SpecListView::configureDefaultColumns() { configureColumns(defaultColumns(), PreferenceHeaderView::UserColumns); }

QStringList SpecListView::defaultColumns() const { return DefaultColumns(specListType(), stash()); }

// The names are model properties, not titles. The stash matters only for jobs and may be null.
QStringList SpecListView::DefaultColumns(Obj::ObjectType type, Obj::Stash* stash) {
  switch (type) {
    case Obj::BRANCH: return {"Branch", "Access", "Owner"};
    case Obj::CHANGE: return {"Change", "Date", "User", "Description"};
    case Obj::CLIENT: return {"Client", "Access", "Owner", "Host"};
    case Obj::DEPOT: return {"Depot", "Description"};
    case Obj::GROUP: return {"Group", "MaxResults", "MaxScanRows", "MaxLockTime", "Timeout"};
    case Obj::LABEL: return {"Label", "Access", "Owner"};
    case Obj::PENDING_CHANGE: return {"Change", "User", "Description"};
    case Obj::STREAM: return {"StreamName", "Stream", "ParentStreamName", "Description", "Type"};
    case Obj::USER: return {"User", "Email", "FullName", "Access"};
    case Obj::JOB: {
      // Job fields are looked up by code because their names come from the server's spec. If 102
      // is named "Status" and 105 is absent, the columns are the name of 101 and "Status"; 103 and
      // 104 are used only when both 102 and 105 are missing.
      const Op::FormDesc spec = stash ? stash->formDesc(Obj::JOB) : Op::FormDesc();
      QStringList columns{spec.element(101).name()};
      bool statusOrDescription = false;
      for (int code : {102, 105}) {
        const QString name = spec.element(code).name();
        if (name.isEmpty()) continue;
        columns << name;
        statusOrDescription = true;
      }
      if (!statusOrDescription)
        for (int code : {103, 104}) {
          const QString name = spec.element(code).name();
          if (!name.isEmpty()) columns << name;
        }
      return columns;
    }
    default: return {};
  }
}

// ---- Show in depot or workspace

bool SpecListView::recognizesCommand(const StringID& command) {
  if (command == CMD_SHOW_IN_PENDING) return false;
  return Gui::SpecListView::recognizesCommand(command);
}

bool SpecListView::handleCommand(const StringID& command, const QVariant& data) {
  if (command != CMD_SHOW_IN_DEPOT && command != CMD_SHOW_IN_WORKSPACE)
    return Gui::SpecListView::handleCommand(command, data);
  // The command counts as handled even if nothing in the selection can be shown.
  showSelection(command);
  return true;
}

// Turns each selected object into one that a tree can hold, then passes the whole list to the
// selection manager. Objects that have no such counterpart are left out without a message.
void SpecListView::showSelection(const StringID& command) {
  const QVector<Ptr<Obj::Object>> selection = currentSelections();
  if (selection.isEmpty()) return;
  Obj::Stash* s = stash();
  QVector<Ptr<Obj::Object>> specs;
  for (const Ptr<Obj::Object>& o : selection) {
    if (!o) continue;
    Ptr<Obj::Object> spec;
    switch (o->objectType()) {
      case Obj::FILE: spec = o; break;
      case Obj::SHELVED_FILE:
        if (auto* shelved = qobject_cast<Obj::ShelvedFile*>(o.get()); shelved && s)
          spec = s->createFile(shelved->depotPath());
        break;
      case Obj::FILE_REVISION:
        if (auto* rev = qobject_cast<Obj::FileRevision*>(o.get())) spec = rev->file();
        break;
      case Obj::STREAM:
        if (auto* stream = qobject_cast<Obj::Stream*>(o.get())) spec = stream->streamDirectory();
        break;
      default: break;
    }
    if (!spec) continue;
    if (command == CMD_SHOW_IN_WORKSPACE && spec->objectType() == Obj::FILE)
      if (auto* file = qobject_cast<Obj::File*>(spec.get())) spec = file->localFile();
    if (spec) specs << spec;
  }
  Gui::Workspace* ws = workspace();
  if (ws && ws->selectionManager())
    ws->selectionManager()->itemChanged(specs.value(0), this, nullptr, specs);
}

void SpecListView::customizeAction(const StringID& command, QAction* action) {
  // Without a spec model the action is left exactly as it was.
  if (!specModel()) return;
  if (command != CMD_SHOW_IN_DEPOT && command != CMD_SHOW_IN_WORKSPACE) {
    Gui::SpecListView::customizeAction(command, action);
    return;
  }
  enableShowCommand(command, action);
}

void SpecListView::enableShowCommand(const StringID& command, QAction* action) {
  const QVector<Ptr<Obj::Object>> selection = currentSelections();
  const int n = selection.size();
  const Obj::ObjectType type = specListType();
  // Streams are settled first and for both show commands alike: one selected stream is enough, and
  // no shell workspace is required.
  if (type == Obj::STREAM) {
    if (n == 1) action->setText(tr("&Show In Depot Tree"));
    action->setEnabled(n == 1);
    return;
  }
  // The count is tested before first(), which must not be called on an empty selection.
  if ((type != Obj::PENDING_CHANGE && type != Obj::CHANGE) || !shellWorkspace() || n == 0 || !selection.first()) {
    action->setEnabled(false);
    return;
  }
  const bool inDepot = command == CMD_SHOW_IN_DEPOT;
  Obj::Object* first = selection.first().get();
  bool enabled = false;
  switch (first->objectType()) {
    case Obj::FILE: {
      auto* file = qobject_cast<Obj::File*>(first);
      // Only the first object is examined, and only when it is alone. One file open for delete
      // cannot be shown in the workspace, but the same file selected with another leaves the
      // command enabled.
      enabled = inDepot || n != 1 || (file && !file->isOpenForDelete());
      break;
    }
    case Obj::SHELVED_FILE: {
      auto* shelved = qobject_cast<Obj::ShelvedFile*>(first);
      // A single shelved file must also map to a local path before the workspace can show it.
      enabled = inDepot || n != 1 ||
                (shelved && !shelved->localPath(stash()).isEmpty() && !shelved->isOpenForDelete());
      break;
    }
    // Revisions can be shown in the depot only; any other type, such as the pending change itself,
    // keeps the command disabled.
    case Obj::FILE_REVISION: enabled = inDepot; break;
    default: break;
  }
  action->setEnabled(enabled);
}

// ---- Double clicks on a pending change's files

bool SpecListView::runOnSelection(const StringID& command) {
  return Gui::CommandHandler::Handle(Gui::Command(command, currentSelections(), 0), workspace(), QVariant());
}

void SpecListView::mouseDoubleClickEvent(QMouseEvent* event) {
  const QVector<Ptr<Obj::Object>> selection = currentSelections();
  const Obj::Object* first = selection.isEmpty() ? nullptr : selection.first().get();
  // Only a pending list with a selected object has configurable double clicks; everything else
  // behaves as in the base.
  if (!first || specListType() != Obj::PENDING_CHANGE) {
    Gui::DefaultTreeView::mouseDoubleClickEvent(event);
    return;
  }
  using T = DoubleClickTranslator;
  struct Choice {
    T::Key word;
    const StringID* command;  // null: the view's own shelving
  };
  const char* setting = nullptr;
  QList<Choice> choices;
  if (first->objectType() == Obj::FILE) {
    setting = Gui::DOUBLECLICK_PENDING_FILE;
    choices = {{T::SubmitFile, &CMD_SUBMIT},
               {T::ShelveFile, nullptr},
               {T::DiffHave, &CMD_DIFF_AGAINST_FILE},
               {T::DiffLatest, &CMD_DIFF_AGAINST_HEAD},
               {T::RevertUnchanged, &CMD_REVERT_UNCHANGED},
               {T::RevertFile, &CMD_REVERT},
               {T::ShowFileHistory, &CMD_REVISION_HISTORY}};
  } else if (first->objectType() == Obj::SHELVED_FILE) {
    setting = Gui::DOUBLECLICK_SHELVED_FILE;
    choices = {{T::UnshelveFile, nullptr},
               {T::DiffWorkspace, &CMD_DIFF_AGAINST_WORKSPACE},
               {T::DiffSource, &CMD_DIFF_AGAINST_FILE}};
  } else {
    Gui::DefaultTreeView::mouseDoubleClickEvent(event);
    return;
  }
  DoubleClickTranslator words;
  // Open is the fallback word and has no row in either table, so an unset preference ends in the
  // base's double click.
  const QString value = words.storedWord(setting, T::Open);
  for (const Choice& c : choices) {
    // The stored word is compared with untranslated text, so the preference keeps working when the
    // interface language changes.
    if (value != words.UntranslatedString(c.word)) continue;
    if (c.command)
      runOnSelection(*c.command);
    else if (c.word == T::ShelveFile)
      shelveFiles(selection);
    else
      unshelveFiles(selection);
    return;
  }
  Gui::DefaultTreeView::mouseDoubleClickEvent(event);
}

// ---- Shelving

void SpecListView::shelveFiles(const QVector<Ptr<Obj::Object>>& files) {
  auto* first = files.isEmpty() ? nullptr : qobject_cast<Obj::File*>(files.first().get());
  const QString change = first ? first->pendingChange() : QString();
  if (change.isEmpty()) return;
  // Files in the default change go through the ordinary shelve command; those in a numbered change
  // are shelved directly by an agent limited to that change.
  if (change == Obj::PendingChange::DefaultName()) {
    Gui::CommandHandler::Handle(Gui::Command(CMD_SHELVE, files, 0), workspace(), QVariant());
    return;
  }
  if (!stash()) return;
  const Op::QXPathList paths =
      Obj::FileSpec::GenerateQXPathList(files, Op::FileSpecLimit(), Core::Wildcard::RecurseWildcard);
  auto* agent = new Obj::ShelveAgent(stash());
  agent->setShelvingAction(Obj::ShelveForce);
  // The agent disposes of itself, so no pointer to it is kept here.
  agent->setAutoDelete();
  agent->limitToPendingChange(change);
  agent->addPathArguments(paths);
  // Connected before run, so that the signal is not missed if the agent finishes quickly.
  connect(agent, &Obj::ShelveAgent::done, this, &SpecListView::shelveAgentDone);
  agent->run();
}

void SpecListView::unshelveFiles(const QVector<Ptr<Obj::Object>>& objects) {
  if (!stash()) return;
  // An agent takes one source change, so the paths are grouped by change first. Two files shelved
  // in change 12 and one in 15 give two agents, with two paths and one path. Objects that are not
  // shelved files are ignored.
  QHash<QString, Op::QXPathList> byChange;
  for (const Ptr<Obj::Object>& o : objects) {
    auto* shelved = qobject_cast<Obj::ShelvedFile*>(o.get());
    if (!shelved) continue;
    Op::QXPathList& paths = byChange[shelved->pendingChangeString()];
    paths << Op::QXPath::FromUnescapedPathWithLimit(shelved->path());
    // A moved file is shelved under two paths, and both are passed so that the two halves of the
    // move are restored together.
    if (!shelved->movedPath().isEmpty()) paths << Op::QXPath::FromUnescapedPathWithLimit(shelved->movedPath());
  }
  for (auto it = byChange.cbegin(); it != byChange.cend(); ++it) {
    auto* agent = new Obj::UnshelveAgent(stash());
    agent->addPathArguments(it.value());
    agent->setSourcePendingChange(it.key());
    // Source and target are the same, so the files return to the change they were shelved from.
    agent->setTargetPendingChange(it.key());
    connect(agent, &Obj::UnshelveAgent::done, this, &SpecListView::unshelveAgentDone);
    agent->run();
  }
}

void SpecListView::shelveAgentDone(bool) {
  // sender() is set only while a signal is being delivered; called directly, this slot finds no
  // agent and returns. The error list, not the bool argument, decides whether the user is told.
  auto* agent = qobject_cast<Obj::ShelveAgent*>(sender());
  if (!agent || agent->shelveErrors().isEmpty()) return;
  ShelvingErrorDialog dialog(tr("Unable to shelve files:"), agent->shelveErrors(), this);
  dialog.exec();
}

void SpecListView::unshelveAgentDone(bool) {
  auto* agent = qobject_cast<Obj::UnshelveAgent*>(sender());
  // Runs once for each agent, so unshelving from several changes can show one dialog per change
  // that had errors.
  if (!agent || agent->unshelveErrors().isEmpty()) return;
  ShelvingErrorDialog dialog(tr("Unable to unshelve the following files:"), agent->unshelveErrors(), this);
  dialog.exec();
}

}  // namespace Shell
