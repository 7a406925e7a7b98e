// Cmd::Open: add, delete, edit, open, move and rename, run by the broker so
// that it can refuse what would damage the sandbox: files of the types it
// cannot store, any file of a mirror stream (a preview excepted) and, when
// the sandbox checks case, a path that differs from a known one only by
// case. What passes goes to the local server as the client sent it, on the
// connection the client's credentials were checked on. One run, one thread.

#ifndef QX_SANDBOX_CMD_OPEN_H
#define QX_SANDBOX_CMD_OPEN_H

#include <string>
#include <vector>

#include "sandbox/cmd/base.h"

namespace Cmd {

enum OpenAction { OpenUnknown = 0, OpenAdd = 1, OpenDelete = 2, OpenEdit = 3, OpenMove = 4 };

// From a client function name ("user-edit"); OpenUnknown for others.
OpenAction OpenActionFromCommand(const std::string& func);

struct OpenArgs {
  OpenAction action = OpenUnknown;
  std::string change;
  bool d = false;
  bool f = false;
  bool k = false;
  bool n = false;
  std::string type;
  bool v = false;
  std::vector<std::string> files;

  // The flags in a fixed order, then the files.
  std::vector<std::string> ToArgs() const;
};

// Throws the usage for an unknown function, bad flags, no file, or add -k.
OpenArgs ParseOpenArgs(const std::string& func, const std::vector<std::string>& args);

class Open : public Base {
 public:
  // The entry of the six functions.
  static void Handle(Sand::Broker& broker);
  Open(const Base& base, const std::string& func, const std::vector<std::string>& args, bool nested);

  // Checks (unless a preview), then forwards the client's command.
  void Run();
  // Throws what refuses the command.
  void Check();
  VDict Preview();
  // The rows of a preview the case check reads: file records, and for an
  // add a stand-in for each path the preview found outside the view.
  VDict ToDepotFileList(const VDict& preview) const;

 private:
  API::PDict ToDepotFilePDict(const API::PDict& row) const;

  OpenArgs args;
  std::string streamName;
  API::Verb verb;
};

}  // namespace Cmd

template <>
struct Sand::ForwardsAfterCheck<Cmd::Open> {
  static bool For(Sand::Broker&) { return true; }
};

template <>
struct Sand::ReadsAsService<Cmd::Open> {
  static constexpr bool value = true;
};

#endif
