/*
 * Enables and titles the diff actions for a selection and turns a triggered command into running
 * diff contexts. Commands arrive through a forwarder in the command registry; handle then has
 * CreateDiffContext make a context, whose sides a set-up or the selection itself supplies, and
 * starts it, after which the context runs and ends on its own. Branch and stream diffs are checked
 * with IsPermitted both when the action is drawn and when it runs, so the two agree. Initialize
 * must run before Instance or the forwarder can reach a handler, and Uninitialize ends that again.
 */
#include "desktop/windows/diff/diffhandler.h"

#include <QAction>
#include <QKeySequence>

#include <google/protobuf/descriptor.h>
#include <google/protobuf/message.h>

#include "desktop/core/util/debuglog.h"
#include "desktop/core/util/globalobjectmanager.h"
#include "desktop/gui/command.h"
#include "desktop/gui/commandids.h"
#include "desktop/obj/directory.h"
#include "desktop/obj/filerevision.h"
#include "desktop/op/context.h"
#include "services/protocol/interfaces/difference.pb.h"
#include "desktop/shell/shellworkspace.h"
#include "desktop/windows/diff/diffcontext.h"
#include "desktop/windows/diff/diffwindows.h"

using Objects = QVector<Ptr<Obj::Object>>;

namespace {

[[maybe_unused]] DebugLog::Category* const category = DebugLog::GetCategory("DiffHandler");

// Initialize registers the forwarder under each of these ids, so a new diff command needs an entry
// here besides its branches in customizeAction and CreateDiffContext.
const StringID* const kCommands[] = {&CMD_DIFF,          &CMD_DIFF_DIALOG,   &CMD_DIFF_AGAINST_FILE,
                                     &CMD_DIFF_AGAINST_HEAD, &CMD_DIFF_AGAINST_WORKSPACE, &CMD_DIFF_BRANCH,
                                     &CMD_DIFF_STREAM,   &CMD_RECONCILE,     &CMD_RECONCILE_FD};

// The file action set's bit of a file that has a have revision to diff.
const quint32 kHaveBit = 1u << 13;

// Null outside the span from Initialize to Uninitialize, which is why the forwarder tests it on
// every call.
std::shared_ptr<DiffHandler> pDiffHandler;
Gui::CommandHandlerMap* registry = nullptr;

// The registry owns what it holds, while the handler is owned by its
// shared pointer (the services keep it too): the registry holds this.
class DiffCommandForwarder : public Gui::CommandHandler {
 public:
  // The handler's own version returns true on every path, so false here means only that no handler
  // exists.
  bool customizeAction(const Gui::Command& command, Gui::Workspace* workspace, QAction* action) override {
    return pDiffHandler && pDiffHandler->customizeAction(command, workspace, action);
  }
  bool handle(const Gui::Command& command, Gui::Workspace* workspace, const QVariant& data) override {
    return pDiffHandler && pDiffHandler->handle(command, workspace, data);
  }
};

// Before any other initialiser that might diff; the settings manager is 3.
[[maybe_unused]] void* const registered =
    GlobalObjectManager::genericRegister(30, &DiffHandler::Initialize, &DiffHandler::Uninitialize);

// A null object gives -1, so callers can compare or switch on the type without a null check of
// their own.
int TypeOf(const Ptr<Obj::Object>& object) { return object ? object->objectType() : -1; }

// A missing workspace, stash or context counts as unavailable, so customizeAction treats it like a
// lost connection.
Op::ConnectionStatus StatusOf(Gui::Workspace* workspace) {
  Obj::Stash* stash = workspace ? workspace->stash() : nullptr;
  Op::Context* context = stash ? stash->context() : nullptr;
  return context ? context->status() : Op::CS_Unavailable;
}

bool IsLocalSpec(const Ptr<Obj::Object>& object) {
  auto* spec = object ? qobject_cast<Obj::FileSpec*>(object.get()) : nullptr;
  return spec && spec->isLocal();
}

// Accepts one object, or a pair that can be matched: two different folders, a non-folder with a
// different file or revision, two changelists or two labels. A folder beside a file falls through
// all the tests and is refused.
bool DiffDialogEnabled(const Objects& selection, bool connected) {
  const int n = selection.size();
  if (n < 1 || n > 2) return false;
  const int t0 = TypeOf(selection[0]);
  // The chooser is the one command that customizeAction lets through without a connection; the
  // first side must then be a local folder or file.
  if (!connected) {
    if ((t0 != Obj::DIRECTORY && t0 != Obj::FILE) || !IsLocalSpec(selection[0])) return false;
  } else if (t0 != Obj::DIRECTORY && t0 != Obj::FILE && t0 != Obj::FILE_REVISION && t0 != Obj::LABEL &&
             t0 != Obj::CHANGE && t0 != Obj::STREAM) {
    return false;
  }
  if (n == 1) return true;
  const int t1 = TypeOf(selection[1]);
  const bool distinct = selection[0] != selection[1];
  if (t0 == Obj::DIRECTORY && t1 == Obj::DIRECTORY) return distinct;
  if (t0 != Obj::DIRECTORY && (t1 == Obj::FILE || t1 == Obj::FILE_REVISION) && distinct) return true;
  return (t0 == Obj::CHANGE && t1 == Obj::CHANGE) || (t0 == Obj::LABEL && t1 == Obj::LABEL);
}

// The first selected object that decides the action of "diffAgainstFile";
// an empty text disables it.
QString DiffAgainstFileText(const Objects& selection, Obj::Stash* stash) {
  const int n = selection.size();
  for (const Ptr<Obj::Object>& object : selection) {
    switch (TypeOf(object)) {
      case Obj::FILE: {
        auto* file = qobject_cast<Obj::File*>(object.get());
        if (file && (file->actions() & kHaveBit)) return DiffHandler::tr("Diff Against Have Revision");
        break;
      }
      case Obj::FILE_REVISION: {
        auto* revision = qobject_cast<Obj::FileRevision*>(object.get());
        // Revision 1 has no predecessor, so it decides nothing and the loop goes on: with
        // revisions 1 and 5 selected, the 5 supplies the text.
        if (revision && revision->revision() >= 2) return DiffHandler::tr("Diff Against Previous Revision");
        break;
      }
      case Obj::SHELVED_FILE: return DiffHandler::tr("Diff Against Source Revision");
      case Obj::PENDING_CHANGE:
        // A changelist counts only when it is the whole selection; beside other objects it is
        // passed over and they decide.
        if (n != 1) break;
        // Have revisions belong to a client, so without a client name there is nothing to compare
        // with and the action is disabled.
        if (!stash || stash->configuration().client().isEmpty()) return QString();
        return DiffHandler::tr("Diff Files Against Have Revisions");
      case Obj::CHANGE:
        if (n == 1) return DiffHandler::tr("Diff Files Against Previous Revisions");
        break;
      default: break;
    }
  }
  return QString();
}

// What the head set-up can compare: a revision, a shelved file, or a file
// that is not open for add, branch or delete.
bool DiffAgainstHeadEnabled(const Objects& selection) {
  // One suitable object is enough to enable the action; the others in the selection are not
  // required to qualify.
  for (const Ptr<Obj::Object>& object : selection) {
    switch (TypeOf(object)) {
      case Obj::FILE_REVISION:
      case Obj::SHELVED_FILE: return true;
      case Obj::FILE: {
        auto* file = qobject_cast<Obj::File*>(object.get());
        // A move/add is tested first and passes whatever the two tests after it would say.
        if (file && (file->openAction() == Op::FileAction_MoveAdd ||
                     (!file->isOpenForDelete() && !file->isOpenForAddOrBranch())))
          return true;
        break;
      }
      default: break;
    }
  }
  return false;
}

}  // namespace

// handle recognises this by comparing values. Since its data argument is a single value, a call
// can ask for this or for PreserveOrder, not for both.
const QVariant& DiffHandler::ForceAdvanced() {
  static const QVariant value(QStringLiteral("DiffHandler::ForceAdvanced"));
  return value;
}

const QVariant& DiffHandler::PreserveOrder() {
  static const QVariant value(QStringLiteral("DiffHandler::PreserveOrder"));
  return value;
}

// Knows three commands and answers false for any other id, so it must not be used as a general
// test for the remaining diff commands.
bool DiffHandler::IsPermitted(const StringID& command, const Objects& selection) {
  // A branch diff runs over its one branch; with more objects every context
  // would end without a word.
  if (command == CMD_DIFF_BRANCH) return selection.size() == 1 && TypeOf(selection.first()) == Obj::BRANCH;
  if (command == CMD_DIFF_STREAM) return selection.size() == 1 && TypeOf(selection.first()) == Obj::STREAM;
  if (command == CMD_DIFF) {
    if (selection.size() != 2) return false;
    // Both sides must have the same type: two files or two revisions pass, while a file with a
    // revision is refused.
    const int t = TypeOf(selection[0]);
    return t == TypeOf(selection[1]) && (t == Obj::FILE || t == Obj::FILE_REVISION);
  }
  return false;
}

// Returns true even for a null action; the verdict lies in the action's enabled state, not in the
// result.
bool DiffHandler::customizeAction(const Gui::Command& command, Gui::Workspace* workspace, QAction* action) {
  DebugLog::Indent indent;
  if (!action) return true;
  const StringID& id = command.commandID();
  const bool connected = StatusOf(workspace) == Op::CS_Normal;
  if (!connected && id != CMD_DIFF_DIALOG) {
    action->setEnabled(false);
    return true;
  }
  Obj::Stash* stash = workspace ? workspace->stash() : nullptr;
  const Objects selection = command.getObjects();
  const int n = selection.size();
  bool enabled = false;
  if (id == CMD_RECONCILE || id == CMD_RECONCILE_FD) {
    // Stays null unless exactly one folder is selected, and the test below relies on that to keep
    // its two calls off a null pointer.
    auto* dir = n == 1 && TypeOf(selection[0]) == Obj::DIRECTORY ? qobject_cast<Obj::Directory*>(selection[0].get())
                                                                   : nullptr;
    enabled = dir && dir->isInLocal(stash) && dir->underRootPath(stash);
  } else if (id == CMD_DIFF_DIALOG) {
    enabled = DiffDialogEnabled(selection, connected);
  } else if (id == CMD_DIFF_AGAINST_FILE) {
    const QString text = DiffAgainstFileText(selection, stash);
    enabled = !text.isEmpty();
    // The text is set only when there is one, so a disabled action keeps its former title instead
    // of going blank.
    if (enabled) action->setText(text);
  } else if (id == CMD_DIFF_AGAINST_HEAD) {
    enabled = DiffAgainstHeadEnabled(selection);
  } else if (id == CMD_DIFF_AGAINST_WORKSPACE) {
    for (const Ptr<Obj::Object>& object : selection)
      if (TypeOf(object) == Obj::FILE_REVISION || TypeOf(object) == Obj::SHELVED_FILE) enabled = true;
  } else if (id == CMD_DIFF) {
    enabled = IsPermitted(id, selection);
    if (enabled) {
      action->setText(tr("Diff Selected"));
      action->setShortcut(QKeySequence());
    }
  } else if (id == CMD_DIFF_BRANCH) {
    enabled = IsPermitted(id, selection);
    // first() can be used unchecked because IsPermitted has just established that there is exactly
    // one object and that it is a branch.
    if (enabled) action->setText(tr("Diff Using Mapping '%1'").arg(selection.first()->name()));
  } else if (id == CMD_DIFF_STREAM) {
    enabled = IsPermitted(id, selection);
  }
  action->setEnabled(enabled);
  return true;
}

// Starts the diffs and returns without waiting for them. The result is true on every path, also
// when the workspace is of another kind and nothing is started.
bool DiffHandler::handle(const Gui::Command& command, Gui::Workspace* workspace, const QVariant& data) {
  DebugLog::Indent indent;
  auto* shell = qobject_cast<Shell::Workspace*>(workspace);
  if (!shell) return true;
  const bool preserveOrder = data == PreserveOrder();
  const bool forceAdvanced = data == ForceAdvanced();
  const StringID& id = command.commandID();
  const Objects selection = command.getObjects();
  // These commands treat the selection as one diff, so the loop runs once, even for an empty
  // selection; the others run once per object. Two files under "diff" give one context, while
  // three revisions under "diffAgainstHead" give up to three.
  const bool single = id == CMD_DIFF || id == CMD_DIFF_DIALOG || id == CMD_RECONCILE || id == CMD_RECONCILE_FD;
  const int count = single ? 1 : selection.size();
  for (int i = 0; i < count; ++i) {
    // value() yields a null object past the end, which an empty selection needs here since the
    // loop still makes one pass; indexing would be out of range.
    const int type = TypeOf(selection.value(i));
    // A changelist goes to its agent as a whole and ends the loop, so objects after it are not
    // diffed.
    if (id == CMD_DIFF_AGAINST_FILE && (type == Obj::PENDING_CHANGE || type == Obj::CHANGE)) {
      startGetChangelist(selection[i], shell, data);
      break;
    }
    DiffContext* context = CreateDiffContext(command, i, shell, preserveOrder, forceAdvanced);
    // Null means this object has nothing to compare; the objects after it still get their turn.
    if (!context) continue;
    // Must be set before the start below, because verification is what consults the list.
    if (id == CMD_DIFF_AGAINST_FILE) context->mQuietStatusCodes << Obj::Diff::ERROR_DIFF_OPEN_FOR_ADD_OR_BRANCH;
    // Everything that configures the context has to come before these calls: once started it may
    // end and delete itself, so the pointer is not touched again.
    if (id == CMD_DIFF_BRANCH)
      context->startBranchDiff();
    else if (id == CMD_DIFF_STREAM)
      context->startStreamDiff();
    else if (id == CMD_DIFF_DIALOG)
      context->displayDiffDialog();
    else
      context->startVerification(false);
  }
  return true;
}

// The caller owes a returned context one of the start calls, since that is what leads it to its
// own deletion. A context that is not returned has not been started, so both failing exits delete
// it here.
DiffContext* DiffHandler::CreateDiffContext(const Gui::Command& command, int index, Shell::Workspace* workspace,
                                            bool preserveOrder, bool forceAdvanced) {
  DebugLog::Indent indent;
  auto* context = new DiffContext(workspace);
  context->constructAgent();
  context->setPreservesOrder(preserveOrder);
  context->mForceAdvanced = forceAdvanced;
  Obj::Stash* stash = workspace ? workspace->stash() : nullptr;
  const Objects selection = command.getObjects();
  const StringID& id = command.commandID();
  if (id == CMD_RECONCILE || id == CMD_RECONCILE_FD) {
    SetupReconcile(context, command);
  } else if (id == CMD_DIFF) {
    context->mObjects = selection;
  } else if (id == CMD_DIFF_DIALOG) {
    SetupDiffDialog(context, selection);
  } else if (id == CMD_DIFF_AGAINST_FILE || id == CMD_DIFF_AGAINST_HEAD) {
    SetupDiffAgainstFile(context, stash, command, index);
  } else if (id == CMD_DIFF_AGAINST_WORKSPACE) {
    SetupDiffAgainstWorkspace(context, stash, selection.value(index));
  } else if (id == CMD_DIFF_BRANCH || id == CMD_DIFF_STREAM) {
    if (selection.isEmpty() || !IsPermitted(id, selection)) {
      delete context;
      return nullptr;
    }
    context->mObjects = selection;
  }
  // The chooser may open with no sides, as the user picks them there; for every other command,
  // empty objects mean that the set-up found no pair.
  if (context->mObjects.isEmpty() && id != CMD_DIFF_DIALOG) {
    delete context;
    return nullptr;
  }
  // Set after the failing exits, so a context deleted above tells nobody. Each context made for a
  // command gets the same receiver, which is therefore told once per context.
  if (command.receiver() && command.slot()) {
    context->mDoneReceiver = command.receiver();
    context->mDoneMember = command.slot();
  }
  return context;
}

void DiffHandler::startGetChangelist(const Ptr<Obj::Object>& changelist, Shell::Workspace* workspace,
                                     const QVariant& data) {
  DiffChangelistAgentFactory::Instance()->start(changelist, data, workspace, workspace ? workspace->stash() : nullptr,
                                                this);
}

// Answers notInterested for a null request or another message type, and leaves the response
// untouched in either case.
qx::ECode DiffHandler::received(Shell::Workspace* workspace, const PBMessagePtr& request,
                                const qxv::services::IMessageChannelPtr&, PBMessagePtr&) {
  DebugLog::Indent indent;
  const std::string& wanted = services::protocol::interfaces::DifferenceHandshakeRequest::descriptor()->full_name();
  if (!request || request->GetDescriptor()->full_name() != wanted) {
    qx::setError(qx::notInterested, __PRETTY_FUNCTION__, "windows/diff/DiffHandler", QX_ERROR_STR(__LINE__), nullptr);
    return qx::notInterested;
  }
  // The empty selection suits this command: handle makes one pass for it, and CreateDiffContext
  // accepts a chooser without sides.
  Gui::CommandHandler::Handle(Gui::Command(CMD_DIFF_DIALOG, Objects(), 0), workspace, QVariant());
  return qx::ok;
}

// The pointer is borrowed: callers must neither delete it nor keep it beyond Uninitialize.
DiffHandler* DiffHandler::Instance() { return pDiffHandler.get(); }

// Uses the aliasing constructor: the result points to the listener base but shares the handler's
// reference count, so a holder keeps the whole handler alive. Without a handler it is null.
std::shared_ptr<Shell::services::IHandshakeListener> DiffHandler::HandshakeListener() {
  return std::shared_ptr<Shell::services::IHandshakeListener>(pDiffHandler, pDiffHandler.get());
}

qx::ECode DiffHandler::Initialize() {
  // A repeated call does nothing, which prevents a second registry and a second subscription.
  if (pDiffHandler) return qx::ok;
  pDiffHandler = std::make_shared<DiffHandler>();
  registry = new Gui::CommandHandlerMap;
  auto* forwarder = new DiffCommandForwarder;
  // One forwarder can serve all ids because it has no state and looks the handler up at each call.
  for (const StringID* id : kCommands) registry->registerHandler(*id, forwarder);
  // The server holds it weakly: the subscription lapses with Uninitialize.
  return Shell::services::Server::subscribeListener(HandshakeListener());
}

// The registry goes first, so the forwarder is no longer registered when the handler is released.
// Without an earlier Initialize both steps do nothing.
qx::ECode DiffHandler::Uninitialize() {
  delete registry;
  registry = nullptr;
  pDiffHandler.reset();
  return qx::ok;
}
