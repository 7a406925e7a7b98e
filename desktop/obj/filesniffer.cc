/*
 * Each followed command is added to a pending set by connectOperation, which picks by command type
 * whether its text messages, its tagged rows or both are read. The message and taggedData slots
 * then sort what they read into two cases: a file whose content or state changed, and a file that
 * appeared or vanished, where the folders above it matter too. Paths collect in one shared list
 * and one shared map for all commands running at the time. When the pending set becomes empty,
 * finish sends the signals and clears the collections for the next batch. The adapter passes
 * operations in and signals out, and sets the root and the sandbox flag that the gathering depends
 * on.
 */
#include "desktop/obj/filesniffer.h"

#include <QDir>

#include "desktop/core/util/path.h"
#include "desktop/core/util/platform.h"
#include "desktop/op/context.h"
#include "desktop/op/operation.h"
#include "support/msgdm.h"

namespace Obj {

namespace {

// More dirty files than this turn a batch into one full refresh.
const int kMaxDirtyFiles = 500;

bool IsOneOf(const Op::Message& m, std::initializer_list<const ErrorId*> ids) {
  for (const ErrorId* id : ids)
    if (m.checkId(*id)) return true;
  return false;
}

// Delete and edit share this list, both in the sandbox test and in message(), so a change here
// affects both. Add tests OpenSuccess alone.
const std::initializer_list<const ErrorId*> kOpenIds = {&MsgDm::OpenSuccess, &MsgDm::OpenUpToDate,
                                                        &MsgDm::OpenBadAction, &MsgDm::OpenXOpened};
const std::initializer_list<const ErrorId*> kIntegIds = {&MsgDm::IntegSyncBranch, &MsgDm::IntegSyncDelete,
                                                         &MsgDm::IntegSyncIntegBase, &MsgDm::IntegOpenOkay,
                                                         &MsgDm::IntegOpenOkayBase};

}  // namespace

FileSniffer::FileSniffer(QObject* parent) : QObject(parent) {}

QString FileSniffer::FixDriveLetter(const QString& path) {
  // Only Windows paths with a drive letter are converted. Depot paths and network paths that start
  // with two backslashes have no drive letter and pass unchanged.
  if (Platform::ID() != Platform::WindowsID) return path;
  if (path.startsWith(Core::Path::DepotRootPath()) || path.startsWith(QLatin1String("\\\\"))) return path;
  return Platform::ConvertDriveLetter(path);
}

QString FileSniffer::ParentDir(const QString& path, QChar separator) {
  const QString& root = Core::Path::DepotRootPath();
  if (path == root) return QString();
  const int last = path.lastIndexOf(separator);
  if (last < 0) return QString();
  // For "//depot" the last slash is at index 1, and a plain left(1) would give "/". Returning the
  // root instead lets an upward walk meet the value it stops at.
  if (path.startsWith(root) && last == 1) return root;
  return path.left(last);
}

void FileSniffer::connectOperation(const Op::Operation& operation) {
  const Op::OperationType type = operation.type();
  const auto* op = &operation;
  bool followMessage = false, followTagged = false;
  // A type that is not listed, or a preview, returns before anything is connected, so it never
  // enters the pending set and cannot hold a batch open.
  switch (type) {
    case Op::OP_ADD:
    case Op::OP_DELETE:
    case Op::OP_EDIT:
    case Op::OP_RESOLVE:
    case Op::OP_REVERT:
      if (operation.isPreview()) return;
      followMessage = true;
      break;
    case Op::OP_REOPEN: followMessage = true; break;
    case Op::OP_COPY:
    case Op::OP_MERGE:
    case Op::OP_MOVE:
    case Op::OP_SUBMIT:
    case Op::OP_UNSHELVE:
      if (operation.isPreview()) return;
      followTagged = true;
      break;
    case Op::OP_INTEGRATE:
    case Op::OP_SYNC:
      if (operation.isPreview()) return;
      followMessage = followTagged = true;
      break;
    case Op::OP_OBLITERATE:
      if (operation.isPreview()) return;
      // No output is read for this command. The flag is set when it starts, so whatever else runs
      // in the same batch also ends in a full refresh.
      refreshAllFlag = true;
      break;
    default: return;
  }
  if (followMessage) connect(op, &Op::Operation::message, this, &FileSniffer::message);
  if (followTagged) connect(op, &Op::Operation::taggedData, this, &FileSniffer::taggedData);
  connect(op, &Op::Operation::done, this, &FileSniffer::done);
  // A cancelled or deleted operation may never say done.
  connect(op, &QObject::destroyed, this, &FileSniffer::operationGone);
  pending.insert(op);
}

// Besides testing, this latches the flag. The callers ask before they add a path: with 501 entries
// in the list the next path is dropped and the full refresh is set. Duplicates count, since the
// list is not a set.
bool FileSniffer::isRefreshMaxedOut() {
  if (refreshAllFlag) return true;
  if (files.size() > kMaxDirtyFiles) {
    refreshAllFlag = true;
    return true;
  }
  return false;
}

void FileSniffer::sniffedFile(const QString& path) {
  if (path.isEmpty() || isRefreshMaxedOut()) return;
  files << FixDriveLetter(path);
}

void FileSniffer::sniffedFileAddDelete(const QString& depotPath, const QString& localPath) {
  if ((depotPath.isEmpty() && localPath.isEmpty()) || isRefreshMaxedOut()) return;
  sniffDepotFileAndAncestors(depotPath);
  if (!localPath.isEmpty()) sniffLocalFileAncestors(localPath);
}

void FileSniffer::sniffDepotFileAndAncestors(const QString& depotPath) {
  if (depotPath.isEmpty()) return;
  files << depotPath;
  const QString& root = Core::Path::DepotRootPath();
  // "//depot/dir/a.c" marks "//depot/dir" and "//depot", then stops at the root, which is not
  // marked itself. A folder already in the map keeps its action.
  for (QString parent = ParentDir(depotPath, QLatin1Char('/')); !parent.isEmpty() && parent != root;
       parent = ParentDir(parent, QLatin1Char('/'))) {
    if (!directories.contains(parent)) directories.insert(parent, SniffDirty);
  }
}

void FileSniffer::sniffLocalFileAncestors(const QString& localPath) {
  if (localPath.isEmpty()) return;
  const QChar separator = QDir::separator();
  QString parent = ParentDir(FixDriveLetter(localPath), separator);
  if (parent.isEmpty()) return;
  directories.insert(parent, SniffRefresh);
  // Without a known root there is nothing to end the climb at, so the file's own folder is the one
  // entry made.
  if (rootDirectory.isEmpty() || parent == rootDirectory) return;
  for (;;) {
    parent = ParentDir(parent, separator);
    // With the root "/ws", the file "/ws/a/b/f.c" adds "/ws/a/b", "/ws/a" and "/ws". A folder
    // already in the map ends the climb, because the walk that added it went on upwards under the
    // same root.
    if (parent.isEmpty() || directories.contains(parent)) return;
    directories.insert(parent, SniffRefresh);
    if (parent == rootDirectory) return;
  }
}

void FileSniffer::checkForSandboxRefresh(const Op::Operation& op, const Op::Message& msg) {
  // The cases below assign the flag rather than or-ing into it. Without this test a later message
  // with another id would clear a full refresh already decided.
  if (refreshAllFlag) return;
  switch (op.type()) {
    case Op::OP_ADD: refreshAllFlag = msg.checkId(MsgDm::OpenSuccess); break;
    case Op::OP_DELETE: refreshAllFlag = IsOneOf(msg, kOpenIds); break;
    case Op::OP_EDIT: refreshAllFlag = IsOneOf(msg, kOpenIds) || msg.checkId(MsgDm::OpenReOpen); break;
    case Op::OP_INTEGRATE: refreshAllFlag = IsOneOf(msg, kIntegIds); break;
    default: break;
  }
}

void FileSniffer::message(const Op::Operation& op, const Op::Message& msg) {
  // This comes before the paths are recorded: once it sets the flag, the sniffed calls below
  // return at once.
  if (sandbox) checkForSandboxRefresh(op, msg);
  const QHash<QString, QString> args = msg.args();
  const QString depotFile = args.value(QStringLiteral("depotFile"));
  const QString localPath = args.value(QStringLiteral("localPath"));
  switch (op.type()) {
    case Op::OP_ADD:
      if (msg.checkId(MsgDm::OpenSuccess)) sniffedFileAddDelete(depotFile, QString());
      break;
    case Op::OP_DELETE:
      if (IsOneOf(msg, kOpenIds)) sniffedFileAddDelete(depotFile, QString());
      break;
    case Op::OP_EDIT:
      if (IsOneOf(msg, kOpenIds) || msg.checkId(MsgDm::OpenReOpen)) sniffedFile(depotFile);
      break;
    case Op::OP_INTEGRATE: {
      if (IsOneOf(msg, kIntegIds)) sniffedFileAddDelete(depotFile, QString());
      // The source path is recorded whatever the message id is. A remapped source wins over a
      // moved one when both are present.
      QString from = args.value(QStringLiteral("remappedFrom"));
      if (from.isEmpty()) from = args.value(QStringLiteral("movedFrom"));
      if (!from.isEmpty()) sniffedFileAddDelete(from, QString());
      break;
    }
    case Op::OP_REOPEN:
      if (msg.checkId(MsgDm::ReopenData)) sniffedFile(depotFile);
      break;
    case Op::OP_RESOLVE: sniffedFile(localPath); break;
    case Op::OP_REVERT:
      if (IsOneOf(msg, {&MsgDm::ReleaseRevert, &MsgDm::ReleaseUnlockRevert, &MsgDm::ReleaseAbandon,
                        &MsgDm::ReleaseUnlockAbandon, &MsgDm::ReleaseClear, &MsgDm::ReleaseUnlockClear,
                        &MsgDm::ReleaseDelete, &MsgDm::ReleaseUnlockDelete})) {
        // Reverting an add or a delete changes what a folder lists, so the folders are marked too.
        // For "edit", or when no action is given, the file alone is enough.
        const QString action = args.value(QStringLiteral("action"));
        if (!action.isEmpty() && action != QLatin1String("edit"))
          sniffedFileAddDelete(depotFile, QString());
        else
          sniffedFile(depotFile);
      }
      break;
    case Op::OP_SYNC:
      // Updates keep the folder listing as it is and record one path. Adds, refreshes and deletes
      // need both paths, because depot folders and local folders are marked separately; a message
      // that lacks one is skipped.
      if (IsOneOf(msg, {&MsgDm::SyncUpdate, &MsgDm::SyncIntegUpdate, &MsgDm::SyncIntegDelete}))
        sniffedFile(depotFile);
      else if (msg.checkId(MsgDm::SyncReplace))
        sniffedFile(localPath);
      else if (IsOneOf(msg, {&MsgDm::SyncAdd, &MsgDm::SyncRefresh, &MsgDm::SyncDelete}) &&
               !depotFile.isEmpty() && !localPath.isEmpty())
        sniffedFileAddDelete(depotFile, localPath);
      break;
    default: break;
  }
}

void FileSniffer::taggedData(const Op::Operation& op, const Op::TagDict& data) {
  const QString depotFile = data.value(QStringLiteral("depotFile"));
  switch (op.type()) {
    case Op::OP_COPY:
    case Op::OP_INTEGRATE:
    case Op::OP_MERGE:
    case Op::OP_UNSHELVE: sniffedFileAddDelete(depotFile, QString()); break;
    case Op::OP_MOVE:
      sniffedFileAddDelete(depotFile, QString());
      sniffedFile(data.value(QStringLiteral("fromFile")));
      break;
    case Op::OP_SYNC: {
      const QString action = data.value(QStringLiteral("action"));
      const QString clientFile = data.value(QStringLiteral("clientFile"));
      // An action other than "updated" and "replaced", for instance "added", is handled as a file
      // that appears or vanishes, provided both paths are there.
      if (action == QLatin1String("updated"))
        sniffedFile(depotFile);
      else if (action == QLatin1String("replaced"))
        sniffedFile(clientFile);
      else if (!depotFile.isEmpty() && !clientFile.isEmpty())
        sniffedFileAddDelete(depotFile, clientFile);
      break;
    }
    case Op::OP_SUBMIT: {
      // These five actions change which files a folder holds. Any other, such as "edit", marks the
      // file alone.
      static const QStringList kAddDelete = {"add", "move/add", "branch", "delete", "move/delete"};
      if (kAddDelete.contains(data.value(QStringLiteral("action"))))
        sniffedFileAddDelete(depotFile, QString());
      else
        sniffedFile(depotFile);
      break;
    }
    default: break;
  }
}

void FileSniffer::done(const Op::Operation& op) { finish(&op, op.type() == Op::OP_SUBMIT); }

// When destroyed is emitted the Operation part of the object is already gone, so the pointer may
// serve as a key for the set but must not be cast back and used.
void FileSniffer::operationGone(QObject* op) { finish(op, false); }

void FileSniffer::finish(const QObject* op, bool submit) {
  // An operation that was already closed is no longer in the set, so a second call for it does
  // nothing and cannot close a batch twice.
  if (!pending.remove(op)) return;
  disconnect(op, &QObject::destroyed, this, &FileSniffer::operationGone);
  if (!pending.isEmpty()) return;
  if (!refreshAllFlag) {
    // The map held one action for each folder, which kept folders unique; here they are split into
    // the two lists that dirtyDirs carries.
    for (auto it = directories.cbegin(); it != directories.cend(); ++it)
      (it.value() == SniffDirty ? dirtyDirectories : refreshDirectories) << it.key();
  }
  if (refreshAllFlag) {
    emit refreshAll();
  } else {
    if (!files.isEmpty()) emit dirtyFiles(files);
    if (!dirtyDirectories.isEmpty() || !refreshDirectories.isEmpty())
      emit dirtyDirs(dirtyDirectories, refreshDirectories);
    // The flag tells about the operation that ended last. A submit that ends while another command
    // is pending does not raise this signal, and neither does a full refresh.
    if (submit && !files.isEmpty()) emit filesSubmitted();
  }
  // Clearing comes after the signals because they pass these members by reference, and directly
  // connected slots can still read the getters while they run.
  files.clear();
  directories.clear();
  dirtyDirectories.clear();
  refreshDirectories.clear();
  refreshAllFlag = false;
}

FileSnifferContextAdapter::FileSnifferContextAdapter(Op::Context* context)
    : Op::Sniffer(context), sniffer(new FileSniffer(this)) {
  // The root is read once here, since clientChanged reports later changes and not the workspace
  // already in place.
  sniffer->setRootDirectory(context->clientView().rootDirectory());
  connect(sniffer, qOverload<const QStringList&>(&FileSniffer::dirtyFiles), this,
          &FileSnifferContextAdapter::dirtyFiles);
  connect(sniffer, qOverload<const QStringList&, const QStringList&>(&FileSniffer::dirtyDirs), this,
          &FileSnifferContextAdapter::dirtyDirs);
  connect(sniffer, &FileSniffer::filesSubmitted, this, &FileSnifferContextAdapter::filesSubmitted);
  connect(sniffer, &FileSniffer::refreshAll, this, &FileSnifferContextAdapter::refreshAll);
  // The root of the local walk follows a workspace switch.
  connect(context, qOverload<bool, bool, bool>(&Op::Context::clientChanged), this,
          &FileSnifferContextAdapter::clientChanged);
}

void FileSnifferContextAdapter::connectOperation(const Op::Operation& operation) {
  // The sandbox state is read again for each operation and must be set before its first message
  // arrives.
  sniffer->setSandboxContext(context()->isSandbox());
  sniffer->connectOperation(operation);
}

void FileSnifferContextAdapter::clientChanged(bool differentClient, bool rootChanged, bool) {
  // A first workspace, or a switch, brings a root as much as a new root does.
  if (differentClient || rootChanged) sniffer->setRootDirectory(context()->clientView().rootDirectory());
}

}  // namespace Obj
