// Cmd::Help and Cmd::Info: "help" puts the sandbox's own texts before, or
// in place of, the local server's help for the words the sandbox adds or
// changes; "info" forwards the client's info to the local server, adding
// the broker's version and address. Both serve a client of any protocol
// level and either unicode mode. One run, one thread.

#ifndef QX_SANDBOX_CMD_HELPINFO_H
#define QX_SANDBOX_CMD_HELPINFO_H

#include <string>
#include <vector>

#include "sandbox/cmd/base.h"
#include "support/errorid.h"

namespace Cmd {

class Help : public Base {
 public:
  // The entry of "user-help".
  static void Handle(Sand::Broker& broker);
  explicit Help(Sand::Broker* broker);

  // One reply per word, or the reply to the empty word.
  VDict Topics(const std::vector<std::string>& words);
  API::PDict Topic(const std::string& word);
  static API::PDict Text(const ErrorId& message);
  // The local server's untagged help as one message; null when it said
  // nothing.
  API::PDict ServerHelp(const std::string& word);
  // The sandbox text first, the local server's messages after it.
  API::PDict Combined(const std::string& word, const ErrorId& message);
};

class Info : public Base {
 public:
  // The entry of "user-info".
  static void Handle(Sand::Broker& broker);
  explicit Info(Sand::Broker* broker);

  // The client's info, forwarded on the connection that checked the
  // client when it is in the local server's unicode mode, and the
  // broker's version and address.
  void Forward();
  static bool Forwards(Sand::Broker& broker);
  // A client of the other mode: the info on a connection of the broker's
  // own, in the local server's mode, and the broker's lines added to it.
  VDict ServerInfo(const std::vector<std::string>& args);
  VDict AddBrokerLines(const std::vector<std::string>& args);
};

// "PROGRAM/platform/release/build" of the broker.
std::string BrokerVersionString();

}  // namespace Cmd

template <>
struct Sand::RoutedCommand<Cmd::Help> {
  static constexpr bool checksClient = false;
};

template <>
struct Sand::RoutedCommand<Cmd::Info> {
  static constexpr bool checksClient = false;
};

// A user the local server refuses still learns that a broker answered.
template <>
struct Sand::AfterRefusal<Cmd::Info> {
  static void Say(Sand::Broker& broker);
};

template <>
struct Sand::ForwardsAfterCheck<Cmd::Info> {
  static bool For(Sand::Broker& broker) { return Cmd::Info::Forwards(broker); }
};

#endif
