// Cmd::CopyUp and Cmd::MergeDown: the broker's "copyup" and "mergedown".
// From a child stream with nothing open in the default change, copyup
// copies the stream up into its parent (the files stay open) and mergedown
// merges the parent down, resolves automatically and submits. The copy or
// merge goes back through the broker's own port as the client's user, so
// the broker routes it as if the client had typed it. One run, one thread.

#ifndef QX_SANDBOX_CMD_COPYUP_H
#define QX_SANDBOX_CMD_COPYUP_H

#include <string>
#include <vector>

#include "sandbox/cmd/base.h"
#include "sandbox/worknote.h"

namespace Cmd {

class CopyUp : public Base {
 public:
  // The entry of "user-copyup".
  static void Handle(Sand::Broker& broker);
  explicit CopyUp(Sand::Broker* broker);
  void Run();
};

class MergeDown : public Base {
 public:
  // The entry of "user-mergedown".
  static void Handle(Sand::Broker& broker);
  explicit MergeDown(Sand::Broker* broker);
  void Run();

  // The checks both commands make first, on the user's connection given;
  // throws the first that fails. The client's current stream.
  static std::string Preflight(Base& command, const Conn::PConnection& user);
  // A file opened in the default change (or the change given) still needs
  // resolving.
  static bool HasUnresolvedInDefault(const Conn::PConnection& user);
  static bool HasUnresolvedIn(const Conn::PConnection& user, const std::string& change);
  // A merge down of the base's workspace cut short, as its record tells:
  // what it opened, in the change it made
  // and named, is reverted and told, or given to the default change when
  // it was stopping there; its record (at notePath, when given) marked
  // first, so that a settle cut after tells it. A change that is not the
  // merge's throws RecordNotTrue.
  static void Settle(Base& base, const Sand::WorkFields& record, const std::string& notePath = std::string());
  // The record a note of an older broker's shape (the stream) tells.
  static Sand::WorkFields Upgrade(const std::vector<std::string>& lines);

 private:
  void MergeAndSubmit(const Conn::PConnection& user, const std::string& stream, const std::string& change,
                      Sand::WorkNote& note, Sand::WorkFields& record);
  static void GiveToDefault(Base& base, const std::string& change);
  // Of the cut merge's change, each file whose disk holds bytes the merge
  // is not known to have put there (in doubt: none it logged).
  struct Kept {
    std::string depotFile, path;
    bool inDoubt;
  };
  // submitSent: the merge's submit was sent, and may have moved the modes
  // of the files it sent.
  static std::vector<Kept> FindKept(Base& base, const std::string& change, const std::string& logPath,
                                    bool submitSent);
  // Names each file the record says a settle kept for her.
  static void TellKept(Base& base, const Sand::WorkFields& record);
  // Names each file of the change that her edit or move keeps while the
  // merge deletes it because central moved it, with the name it moved to.
  void NameCentralMoves(const Conn::PConnection& user, const std::string& stream, const std::string& change);
  // A file the merge could not write into the workspace: its workspace
  // path, depot file, the revision the workspace was said to have before
  // (empty: none), and the workspace's failure.
  struct LeftOut {
    std::string path, depotFile, haveRev;
    API::PDict failure;
  };
  // Of the files the merge opened in the change, those the failures name
  // are reverted (their workspace files left as they are). Each the stream
  // holds nothing of its own in is given back, to be taken from the parent
  // on the server alone; each other is added to hers, to be named once the
  // merge down knows whether the rest goes in.
  std::vector<LeftOut> LeaveOutNotTaken(const Conn::PConnection& user, const std::string& stream,
                                        const std::string& change, const VDict& failures,
                                        std::vector<LeftOut>& hers);
  // The record's files taken from the parent on the server alone reverted
  // out of the change, their workspace paths untouched.
  static void RevertServerOnly(const Conn::PConnection& user, const std::string& change,
                               const Sand::WorkFields& record);
  // The record's "FILE#REV" (or "FILE#none") haves of its files taken on
  // the server alone, one for each; a record that lacks one or holds one
  // unreadable throws RecordNotTrue.
  static std::vector<std::string> ServerOnlyHaves(const Sand::WorkFields& record);
  // Each such file's have put back as the merge found it, no file written.
  static void RestoreServerOnlyHaves(const Conn::PConnection& user, const std::vector<std::string>& haves);
  // The merge's own connection was lost part way.
  bool mergeLost = false;
};

}  // namespace Cmd

#endif
