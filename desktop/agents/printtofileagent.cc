#include "desktop/agents/printtofileagent.h"

#include <cstdio>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>

#include "desktop/core/util/escapedpath.h"
#include "desktop/core/util/path.h"
#include "desktop/core/util/wildcard.h"
#include "desktop/op/configuration.h"
#include "desktop/op/context.h"
#include "desktop/op/filesystem.h"
#include "support/msgdm.h"

namespace Obj {

namespace {

// Every write bit: owner, user, group, others.
const QFileDevice::Permissions kWriteBits(0x2222);

// A part of a file or folder name taken from the server or from a path
// never leaves the folder it is joined to.
QString NamePart(QString text) {
  text.remove(QLatin1Char('/'));
  text.remove(QLatin1Char('\\'));
  text.remove(QLatin1String(".."));
  return text;
}

}  // namespace

PrintToFileAgent::PrintToFileAgent(Agency* agency) : AgentSingleShot(agency) {}

PrintToFileAgent::~PrintToFileAgent() { discardPartial(); }

void PrintToFileAgent::addPathArgument(const Op::QXPath& path) {
  mInputPath = path;
  mOutputPath = CreateOutputFile(path, context());
}

QString PrintToFileAgent::CreateOutputFile(const Op::QXPath& path, Op::Context* context) {
  QString rev = path.specLimit().toString();
  rev.replace(QLatin1Char('/'), QLatin1Char('-'));
  rev.replace(QLatin1Char(':'), QLatin1Char('-'));
  const QString full = path.unescapedBasePath();
  const QString base = full.mid(full.lastIndexOf(QLatin1Char('/')) + 1);
  QString out;
  if (rev.isEmpty()) {
    out = Op::FileSystem::CreateTemporaryRegisteredFileWithExt(NamePart(base), Op::FileSystem::LineLocal);
  } else {
    const QString safeBase = NamePart(base);
    const QString safeRev = NamePart(rev);
    const int ext = Core::Path::FindExtensionPosition(safeBase);
    const QString name =
        ext >= 1 ? safeBase.left(ext) + safeRev + safeBase.mid(ext) : safeBase + safeRev;
    if (name.isEmpty()) return QString();
    const QString host = context ? context->host() : QString();
    const QString port = context ? context->configuration().port() : QString();
    const QString folder =
        Core::EscapedPath::UnescapedToQXEscaped(NamePart(host) + QLatin1Char(':') + NamePart(port));
    // The file name is read as the last part of a server path.
    out = Op::FileSystem::CreateTemporaryRegisteredFileWithName(folder, QStringLiteral("//") + name);
  }
  if (out.isEmpty()) return QString();
  out = QDir::cleanPath(out);
  if (out.contains(Core::Wildcard::Star()))
    out.replace(Core::Wildcard::Star(), PrintToFileAgent::tr("-"));
  return QDir::toNativeSeparators(out);
}

void PrintToFileAgent::run() {
  start();
  Op::Context* c = context();
  if (mOutputPath.isEmpty() || mInputPath.isEmpty() || !c) {
    mOutputPath.clear();
    finish(false);
    return;
  }
  if (mInputPath.specLimit().type(0) == Op::RevisionLimit && QFileInfo::exists(mOutputPath)) {
    mDepotPath = mInputPath.unescapedPath();
    finish(true);
    return;
  }
  // A name of its own in the private folder, so a cut-off print never sits
  // at the reused name; the print itself creates the file, so a file there
  // afterwards is one the print wrote.
  {
    QTemporaryFile partial(mOutputPath + QStringLiteral(".XXXXXX"));
    if (!partial.open()) {
      mOutputPath.clear();
      finish(false);
      return;
    }
    mPartialPath = partial.fileName();
  }

  Op::Operation* op = Op::Operation::Create(Op::OP_PRINT);
  op->addArgs({QStringLiteral("-o"), mPartialPath, mInputPath.qxEscapedPath()});
  op->addListener(this, "print");
  c->scheduleTask(op);
  mPrinting = true;
}

void PrintToFileAgent::printMessage(const Op::Operation&, const Op::Message& msg) {
  if (msg.isBad()) {
    mFailed = true;
    mPrinting = false;
  } else if (msg.checkId(MsgDm::FilesData)) {
    const QHash<QString, QString> args = msg.args();
    mDepotPath = args.value(QStringLiteral("depotFile")) + args.value(QStringLiteral("depotRev"));
  }
}

void PrintToFileAgent::printDone(const Op::Operation& op) {
  bool ok = !mFailed && op.succeeded() && !mPartialPath.isEmpty() && QFileInfo::exists(mPartialPath);
  if (ok) {
    // rename(2) replaces the target in one step; QFile::rename would not.
    ok = std::rename(QFile::encodeName(mPartialPath).constData(), QFile::encodeName(mOutputPath).constData()) == 0;
    if (ok) mPartialPath.clear();
  }
  discardPartial();
  if (!ok) mOutputPath.clear();
  mPrinting = false;
  if (mClearsWritePerm) clearWritePerm();
  emit filePath(mOutputPath);
  finish(op.succeeded());
}

void PrintToFileAgent::clearWritePerm() {
  if (mOutputPath.isEmpty() || !QFileInfo::exists(mOutputPath)) return;
  QFile::setPermissions(mOutputPath, QFile::permissions(mOutputPath) & ~kWriteBits);
}

void PrintToFileAgent::discardPartial() {
  if (mPartialPath.isEmpty()) return;
  QFile::remove(mPartialPath);
  mPartialPath.clear();
}

}  // namespace Obj
