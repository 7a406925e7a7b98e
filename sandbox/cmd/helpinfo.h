// Cmd::Help and Cmd::Info: "help" puts the sandbox's own texts before, or
// in place of, the local server's help for the words the sandbox adds or
// changes; "info" adds the broker's version and address to the local
// server's info. Both serve a client of any protocol level and either
// unicode mode. One run, one thread.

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

#endif
