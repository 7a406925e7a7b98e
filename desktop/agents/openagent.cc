#include "desktop/agents/openagent.h"

#include <QDir>
#include <QFileInfo>

#include "desktop/agents/workspacepath.h"
#include "desktop/core/util/escapedpath.h"
#include "desktop/core/util/localdirectoryreader.h"
#include "desktop/core/util/path.h"
#include "desktop/core/util/platform.h"
#include "desktop/core/util/wildcard.h"
#include "desktop/obj/dirtyagent.h"
#include "desktop/obj/filespec.h"
#include "desktop/obj/pendingchange.h"
#include "desktop/obj/stash.h"
#include "desktop/op/context.h"
#include "support/msgclient.h"
#include "support/msgdm.h"

namespace Obj {

namespace {

// Server levels from which the flags and handler calls apply.
const int kDeleteVerifyAbove = 26;
const int kAddDowngradeAbove = 28;
const int kWritableHandlerFrom = 27;
const int kIgnoredHandlerFrom = 32;
// More paths than this stay out of the log.
const int kLoggedArguments = 5;

bool EndsInWildcard(const Op::QXPath& p) { return Core::Wildcard::HasTrailingWildcard(p.qxEscapedBasePath()); }

// The folder a wildcard path reads: its base without the wildcard.
QString WildcardFolder(const Op::QXPath& p) {
  return Core::Wildcard::StripTrailingWildcard(p.unescapedBasePath());
}

QString FileArg(const Op::Message& m, const char* name) {
  return Platform::ConvertDriveLetter(Core::EscapedPath::QXEscapedToUnescaped(m.args().value(QLatin1String(name))));
}

}  // namespace

OpenAgent::OpenAgent(Agency* agency, QObject* handler) : SyncFirstAgent(agency, handler) {}

void OpenAgent::setCommand(OpenCommand c) {
  if (static_cast<unsigned>(c) <= static_cast<unsigned>(Reopen)) mCommand = c;
}

void OpenAgent::run() {
  start();
  run(false);
}

void OpenAgent::preview() {
  start();
  run(true);
}

void OpenAgent::run(bool preview) {
  writableFiles.clear();
  ignoredFiles.clear();
  Op::OperationType type;
  switch (mCommand) {
    case Add: type = Op::OP_ADD; break;
    case Delete: type = Op::OP_DELETE; break;
    case Edit: type = Op::OP_EDIT; break;
    case Reopen: type = Op::OP_REOPEN; break;
    default: finish(false); return;
  }
  Op::Context* c = context();
  if (pathArgs.isEmpty() || (preview && mCommand == Reopen) || (!fileType.isEmpty() && mCommand == Delete) || !c) {
    finish(false);
    return;
  }
  const int level = serverProtocol().serverVersion();
  Op::Operation* op = Op::Operation::Create(type);
  op->setSuppressErrorDialog(suppressErrorDialog());
  if (mCommand == Add) {
    if (level > kAddDowngradeAbove) op->addArg(QStringLiteral("-d"));
    op->addArg(QStringLiteral("-f"));
  }
  if (preview) op->addArg(QStringLiteral("-n"));
  if (!pendingChange.isEmpty()) op->addArgs({QStringLiteral("-c"), pendingChange});
  if (!fileType.isEmpty()) op->addArgs({QStringLiteral("-t"), fileType});
  if (mCommand == Delete && level > kDeleteVerifyAbove) {
    op->addArg(QStringLiteral("-v"));
    // The handler hears of these files instead.
    if (handler) op->setSuppressErrorDialogForMessage(MsgClient::ClobberFile.code);
  }
  bool wildcard = false;
  DirtyAgent* dirty = nullptr;
  if (mCommand == Add) {
    dirty = AddPathArguments(this, op, pathArgs, hidden, refresh, &argsAdded, &wildcard);
  } else {
    for (const Op::QXPath& p : qAsConst(pathArgs)) {
      if (EndsInWildcard(p)) wildcard = true;
      op->addArg(p.qxEscapedPath());
      argsAdded = true;
    }
  }
  op->addListener(this, "open");
  if (wildcard && refresh == DirtyTouched) dirty = DirtyPendingChange(this, op, pendingChange, dirty);
  if (!(mCommand == Add && wildcard)) op->setLogInfo(true);
  if (pathArgs.size() > kLoggedArguments) op->setSuppressArgumentsInLog(true);
  if (argsAdded) {
    c->scheduleTask(op);
    return;
  }
  delete dirty;
  delete op;
  finish(true);
}

DirtyAgent* OpenAgent::AddPathArguments(Agent* owner, Op::Operation* op, const Op::QXPathList& paths,
                                        bool hidden, Agent::RefreshAction refresh, bool* added,
                                        bool* wildcard) {
  DirtyAgent* dirty = nullptr;
  Stash* s = owner->stash();
  QStringList localFiles;
  auto dirtyFile = [&](const QString& path) {
    if (!s) return;
    if (Ptr<File> f = s->findFile(path)) {
      if (!dirty) dirty = new DirtyAgent(owner, op);
      dirty->addDirtyObject(Ptr<Object>(f));
    }
  };
  // "*" reads one level and "..." the tree: a reader of each kind.
  LocalDirectoryReader* readers[2] = {nullptr, nullptr};
  for (const Op::QXPath& p : paths) {
    if (EndsInWildcard(p)) {
      const bool recursive = p.qxEscapedBasePath().endsWith(Core::Wildcard::Recurse());
      LocalDirectoryReader*& reader = readers[recursive ? 1 : 0];
      if (!reader) {
        reader = new LocalDirectoryReader(owner);
        // The scan runs to its end before this returns.
        connect(reader, &LocalDirectoryReader::update, owner,
                [&localFiles](const QStringList&, const QStringList& files) { localFiles << files; });
        QDir::Filters filter = QDir::Files | QDir::AllDirs | QDir::NoDotAndDotDot;
        if (hidden) filter |= QDir::Hidden;
        reader->setFilter(filter);
        reader->setRecursive(recursive);
      }
      const QString folder = WildcardFolder(p);
      // Nothing from outside the workspace.
      if (!folder.isEmpty() && InsideWorkspace(owner->context(), folder)) reader->addPath(folder);
      continue;
    }
    QString arg = p.unescapedDepotPathForAdd();
    if (arg.isEmpty()) arg = p.unescapedBasePath();
    op->addArg(arg);
    *added = true;
    if (refresh != NoRefresh) dirtyFile(arg);
  }
  if (!readers[0] && !readers[1]) return dirty;
  for (LocalDirectoryReader* reader : readers)
    if (reader) {
      reader->run(true);
      reader->disconnect(owner);
    }
  for (const QString& local : qAsConst(localFiles)) {
    // The reader keeps out of links; this keeps out a folder that is one.
    if (!InsideWorkspace(owner->context(), QFileInfo(local).absolutePath())) continue;
    op->addArg(MapScannedFile(local, paths));
    *added = true;
    if (refresh == DirtyTouched) dirtyFile(local);
  }
  *wildcard = true;
  return dirty;
}

QString OpenAgent::MapScannedFile(const QString& localFile, const Op::QXPathList& paths) {
  for (const Op::QXPath& p : paths) {
    if (!EndsInWildcard(p) || p.unescapedDepotPathForAdd().isEmpty()) continue;
    QString folder = WildcardFolder(p);
    if (folder.isEmpty()) continue;
    // "/ws/src" holds "/ws/src/a.c", never "/ws/srcx/b.c".
    folder = Core::Path::ForceTrailingDelimiter(folder, Core::Path::LocalDelimiter());
    if (!localFile.startsWith(folder, Qt::CaseSensitive)) continue;
    const QString relative = Core::Path::ToVostrellSeparators(localFile.mid(folder.size()));
    if (relative.isEmpty()) continue;
    return Core::Path::ForceTrailingDelimiter(p.unescapedDepotPathForAdd(), Core::Path::VostrellDelimiter()) +
           relative;
  }
  return localFile;
}

DirtyAgent* OpenAgent::DirtyPendingChange(Agent* owner, Op::Operation* op, const QString& pendingChange,
                                          DirtyAgent* dirty) {
  Stash* s = owner->stash();
  if (!s) return dirty;
  const QString name = pendingChange.isEmpty() ? PendingChange::DefaultName() : pendingChange;
  const Ptr<Form> form = s->formForID(PENDING_CHANGE, name);
  const auto* change = qobject_cast<const PendingChange*>(form.get());
  if (change && change->fetchedLists()) {
    if (!dirty) dirty = new DirtyAgent(owner, op);
    dirty->addDirtyObject(form);
  }
  return dirty;
}

void OpenAgent::openMessage(const Op::Operation&, const Op::Message& m) {
  if (m.checkId(MsgClient::CheckFileCant)) {
    if (m.args().value(QStringLiteral("type")) != QLatin1String("ignored")) return;
    const QString file = FileArg(m, "file");
    if (InsideWorkspace(context(), file)) ignoredFiles << file;
  } else if (m.checkId(MsgDm::OpenXOpened) || m.checkId(MsgDm::NoDelete) || m.checkId(MsgDm::OpenAlready)) {
    openRefused = true;
  } else if (m.checkId(MsgDm::OpenSuccess) || m.checkId(MsgDm::ReopenData)) {
    emit fileCheckedOut(Core::EscapedPath::QXEscapedToUnescaped(m.args().value(QStringLiteral("depotFile"))),
                        m.args().value(QStringLiteral("workRev")), m.checkId(MsgDm::ReopenData));
  } else if (m.checkId(MsgClient::ClobberFile)) {
    const QString file = FileArg(m, "file");
    if (InsideWorkspace(context(), file)) writableFiles << file;
  }
}

void OpenAgent::openDone(const Op::Operation& operation) {
  const bool success = !openRefused && operation.succeeded();
  if (openRefused) emit fileLocked();
  const int level = serverProtocol().serverVersion();
  if (mCommand == Delete && handler && !writableFiles.isEmpty() && level >= kWritableHandlerFrom)
    ask("handleWritableFiles", writableFiles);
  if (mCommand == Add && handler && !ignoredFiles.isEmpty() && level >= kIgnoredHandlerFrom)
    ask("handleIgnoredFiles", ignoredFiles);
  finish(success);
}

}  // namespace Obj
