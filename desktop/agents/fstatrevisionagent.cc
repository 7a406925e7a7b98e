/*
 * Sends all paths in one fstat and collects the answers until the command is done. Each row goes
 * through processFstatData into the result lists, and each refused path goes through
 * processMessage into a signal. Both ways out of run() end in finish(), which follows the start()
 * at its top.
 */
#include "desktop/agents/fstatrevisionagent.h"

#include "desktop/obj/stash.h"
#include "desktop/op/context.h"
#include "desktop/op/fstatflags.h"
#include "support/msgdm.h"

namespace Obj {

FstatRevisionAgent::FstatRevisionAgent(Agency* agency) : AgentSingleShot(agency) {}

FstatRevisionAgent::~FstatRevisionAgent() = default;

void FstatRevisionAgent::run() {
  start();
  Op::Context* c = context();
  if (mPathArguments.isEmpty() || !c) {
    finish(false);
    return;
  }
  Op::Operation* op = Op::Operation::Create(Op::OP_FSTAT);
  Op::FstatFlags flags;
  flags.setServerVersion(serverProtocol().serverVersion());
  flags.setAncillaryFlags(Op::FstatAncillary_SizeAndDigest | Op::FstatAncillary_BothPaths);
  op->addArgs(flags.format());
  for (const Op::QXPath& p : qAsConst(mPathArguments)) op->addArg(p.qxEscapedPath());
  op->addListener(this, "process");
  // A label or change listing names the whole depot; its words stay out of
  // the log whatever their number.
  op->setSuppressArgumentsInLog(true);
  op->setIsTagged(true);
  c->scheduleTask(op);
}

void FstatRevisionAgent::processFstatData(const Op::Operation&, const Op::Fstat& record) {
  if (record.depotPath.isEmpty() || record.headRevision == 0) return;
  const QString rev = QString::number(record.headRevision);
  if (mCreateRevisionObjects) {
    Stash* s = stash();
    // If no object can be made, the file is still added to mRevisions below. The two lists can
    // therefore differ in length and must not be matched by position.
    if (Ptr<FileRevision> r = s ? s->createFileRevision(record.depotPath, rev) : Ptr<FileRevision>()) {
      r->update(record);
      mRevisionList << r;
    }
  }
  // Head revision 7 of //depot/a.txt gives "//depot/a.txt#7". The path is not escaped.
  mRevisions << record.depotPath + QLatin1Char('#') + rev;
  emit fileListed(record.depotPath, rev, record.headAction);
}

void FstatRevisionAgent::processMessage(const Op::Operation& operation, const Op::Message& m) {
  // A workspace revision ("@ws") the workspace holds nothing of is answered
  // as "not on client", the other forms as "not in label".
  const bool noRev = m.checkId(MsgDm::ExATREVISION) || m.checkId(MsgDm::ExATCHANGE) ||
                     m.checkId(MsgDm::ExATDATE) || m.checkId(MsgDm::ExATLABEL) ||
                     m.checkId(MsgDm::ExATHAVE);
  if (noRev || m.checkId(MsgDm::ExFILE)) {
    const Op::QXPath path = Op::QXPath::FromQXEscapedPathWithLimit(m.args().value(QStringLiteral("argc")));
    if (noRev)
      emit noRevision(path);
    else
      emit noSuchFile(path);
  }
  // A path without a file or revision is an expected answer with its own signal, so it reaches
  // message only if it also counts as very bad.
  if (m.isVeryBad()) emit message(m, &operation);
}

void FstatRevisionAgent::processDone(const Op::Operation& operation) { finish(operation.succeeded()); }

}  // namespace Obj
