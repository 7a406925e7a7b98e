// The integrate strategies the dispatcher's case table names: one class per
// combination of source and target kinds (and, between local streams, per
// relation). Each is made for one request and run once; it owns copies of
// the command base, arguments and direction (see Cmd::Integ). One thread.

#ifndef QX_SANDBOX_CMD_INTEGSTRATEGIES_H
#define QX_SANDBOX_CMD_INTEGSTRATEGIES_H

#include <memory>
#include <string>
#include <vector>

#include "sandbox/cmd/integ.h"
#include "sandbox/worknote.h"

namespace Cmd {

// Central paths into a mirror that exists: another branch view line, and
// the lines of the paths it leaves out.
class IntegCentralToMirror : public Integ {
 public:
  using Integ::Integ;
  void Run() override;
  void AddMapping();
};

// Central paths into a stream that does not exist yet: the mirror is made
// (following a central stream, or with a branch view of a central path)
// and filled.
class IntegCentralToNewMirror : public Integ {
 public:
  using Integ::Integ;
  void Run() override;
  // Whether a first mirror of the source, less the same paths, into the
  // mirror was cut short: its note is in the sandbox root from before the
  // mirror is made until it is finished or undone.
  static bool IsUnfinished(Base& base, const std::string& mirror, const IntegArgs& args);
  // At a settle: tells the mirror such a record names, left half made, and
  // the integ that finishes it.
  static void ReportUnfinished(Base& base, const Sand::WorkFields& record);
  // The first field of such a record its integ could not have written
  // (a source under no remote depot of the sandbox, a target outside the
  // record's mirror, either not in the one form the integ takes, paths
  // left out not as many as it counts or not under the source, fields
  // that do not make the mirror's branch once it is written); "" when
  // none.
  static std::string UntrueField(Base& base, const Sand::WorkFields& record);
  // Finishes such a mirror: fills what it lacks and does what the first
  // mirror does after its copy.
  void Resume();
  void CheckStreamPaths();
  // The sandbox's first stream //streams/local, with its depot when that
  // is left empty, unless it holds files.
  // True when it deleted the empty default stream.
  bool RemoveDefaultLocalStream(const std::string& targetDepot);
  // Tells that the default stream went and what to do next.
  void ReportDefaultStreamGone();
  VDict CreateMirrorFromCentralStream();
  VDict MarkCentralStreamCaseConflicts();
  VDict MarkCentralNonStreamCaseConflicts();
  void ReportCaseConflicts(const VDict& conflicts, const VDict& results);

 private:
  // The central stream's owner alone may submit to it, and that is not
  // the service user: the mirror's changes cannot go up.
  void ReportIfCentralOwnerSubmits();
  // follows: the central stream the mirror follows, "" for a classic
  // central path's.
  void MarkUnfinished(const std::string& follows);
  // The mirror's record, its lock held while this integ runs.
  void HoldRecord();
  std::unique_ptr<Sand::WorkNote> record;
  // The branch view of a classic mirror: its one line, then the paths it
  // leaves out.
  std::vector<std::string> NewMirrorView();
  // After the first copy: the left central clients and the empty first
  // stream go, the case twins are told, and the note goes.
  void FinishMirror(const VDict& results, bool followsStream);
  // checked: the caller has found the check on.
  VDict MarkCentralCaseConflicts(const std::string& port, const char* command, const std::string& path,
                                 bool checked = false);
  // After a first copy that failed: the new mirror, still without files,
  // goes with its branches and central client, and the clients on it go
  // back to where they were (or to no stream), so the same integ can run
  // again. Never throws: the copy's failure is the one to report.
  void RemoveUnfilledMirror(const std::string& mirror, const std::string& streamBefore) noexcept;
  // The mirror's branch and its import branch, where they exist.
  void RemoveMirrorBranches(const std::string& mirror);
};

// Local development stream into its mirror: the change is left open on the
// mirror for the user's submit.
class IntegLocalToMirror : public Integ {
 public:
  using Integ::Integ;
  void Run() override;

 private:
  void ThrowIfOtherCopyPending(const std::string& counter);
  // True when the copy left files open on the mirror.
  bool CopyIntoMirror(const std::string& counter);
  bool CopyOnMirror(const std::string& counter, Sand::WorkNote& note);
};

// Mirror merged down into a local stream.
class IntegMirrorToLocal : public Integ {
 public:
  using Integ::Integ;
  void Run() override;
  void RunSameSubPath();
  void RunDifferentSubPath();
};

class IntegLocalToNewLocal : public Integ {
 public:
  using Integ::Integ;
  void Run() override;
};

class IntegMirrorToNewLocal : public Integ {
 public:
  using Integ::Integ;
  void Run() override;
};

// Between local streams the local server integrates; these only move the
// client to where the work lands, and look ahead where that decides it.
class IntegLocalToLocalChildToParent : public Integ {
 public:
  using Integ::Integ;
  void Run() override;
};

class IntegLocalToLocalParentToChild : public Integ {
 public:
  using Integ::Integ;
  void Run() override;
};

class IntegLocalToLocalSame : public Integ {
 public:
  using Integ::Integ;
  void Run() override;
};

class IntegLocalToLocalUnrelated : public Integ {
 public:
  using Integ::Integ;
  void Run() override;
};

}  // namespace Cmd

#endif
