// Cmd::CopyUp and Cmd::MergeDown: the broker's "copyup" and "mergedown".
// From a child stream with nothing open in the default change, copyup
// copies the stream up into its parent (the files stay open) and mergedown
// merges the parent down, resolves automatically and submits. The copy or
// merge goes back through the broker's own port as the client's user, so
// the broker routes it as if the client had typed it. One run, one thread.

#ifndef QX_SANDBOX_CMD_COPYUP_H
#define QX_SANDBOX_CMD_COPYUP_H

#include "sandbox/cmd/base.h"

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
  // A file opened in the default change still needs resolving.
  static bool HasUnresolvedInDefault(const Conn::PConnection& user);
  // A merge down of the base's workspace cut short: what it opened (in the
  // default change, or the change its submit left) is reverted and told.
  // False when there is none, or it still runs.
  static bool SettleCut(Base& base);

 private:
  void MergeAndSubmit(const Conn::PConnection& user, const std::string& stream);
};

}  // namespace Cmd

#endif
