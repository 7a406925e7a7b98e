// One connection to a server kept across commands, as a program on the
// client library (the desktop's pages) keeps it: what each command was
// told, and whether the connection was gone after it.

#ifndef QX_TESTS_E2E_E2ECONNECTION_H
#define QX_TESTS_E2E_E2ECONNECTION_H

#include <string>
#include <vector>

#include "client/client.h"
#include "client/clientapi.h"
#include "client/clientuser.h"
#include "support/error.h"
#include "support/strbuf.h"

class OneConnection {
 public:
  OneConnection(const std::string& port, const char* user = "alice", const char* client = "ws")
      : api(&ui) {
    api.SetPort(port.c_str());
    api.SetUser(user);
    api.SetClient(client);
    Error e;
    api.Init(&e);
    opened = !e.Test();
  }
  ~OneConnection() {
    Error e;
    api.Final(&e);
  }
  OneConnection(const OneConnection&) = delete;
  OneConnection& operator=(const OneConnection&) = delete;

  bool Opened() const { return opened; }
  // What the next commands answer when the server asks (a password).
  void Answer(const std::string& text) { ui.answer = text; }
  // The command (its name first) run on the connection: what it was told,
  // with " [dropped]" when the connection was gone after it.
  std::string Run(const std::vector<std::string>& command) {
    std::vector<char*> argv;
    for (size_t i = 1; i < command.size(); ++i) argv.push_back(const_cast<char*>(command[i].c_str()));
    api.GetConnection()->SetArgv(static_cast<int>(argv.size()), argv.data());
    ui.text.clear();
    api.Run(command[0].c_str(), &ui);
    return ui.text + (api.Dropped() ? " [dropped]" : "");
  }

 private:
  class Collected : public ClientUser {
   public:
    void Message(Error* err) override {
      StrBuf t;
      err->Fmt(t);
      text += std::string(t.Text()) + "\n";
    }
    void HandleError(Error* err) override { Message(err); }
    void OutputInfo(char, const char* data) override { text += std::string(data) + "\n"; }
    void OutputError(const char* data) override { text += data; }
    void OutputText(const char* data, int length) override { text.append(data, static_cast<size_t>(length)); }
    void Prompt(const StrPtr& msg, StrBuf& rsp, int, int noOutput, Error*) override {
      if (!noOutput) text += msg.Text();
      rsp.Set(answer.c_str());
    }
    std::string text;
    std::string answer;
  };
  Collected ui;
  ClientApi api;
  bool opened = false;
};

#endif
