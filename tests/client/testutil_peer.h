// ScriptedPeer: a stand-in server for client tests. It listens on
// 127.0.0.1 (a port of its own), serves one connection at a time in a
// thread of its own (or, after StartEach, every connection at once, each in
// a thread), records every message it receives and answers each
// "user-" command by playing that command's script: messages to send,
// replies to wait for, then "release". Tests end each connection with
// Client::Final so that neither side waits for the other to close.

#ifndef QX_TESTS_CLIENT_TESTUTIL_PEER_H
#define QX_TESTS_CLIENT_TESTUTIL_PEER_H

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

class Error;
class PeerRpc;
class RpcService;

class ScriptedPeer {
 public:
  using Vars = std::vector<std::pair<std::string, std::string>>;

  // One message as the peer received it.
  struct Message {
    std::string func;
    Vars vars;                      // named variables in order, "func" excluded
    std::vector<std::string> args;  // positional arguments
    int connection = 0;             // 1 for the first connection served

    bool Has(const std::string& name) const;
    // The first value of the name; "" when absent.
    std::string Get(const std::string& name) const;
  };

  struct Step {
    enum Kind { Send, Await, Drop, Cut, Hold, Do } kind;
    std::string func;
    Vars vars;
    std::vector<std::string> args;
    std::function<void()> action;
    std::function<Vars()> make;  // a Send's variables, made as it is sent
  };

  // What the peer does for one command, in order; "release" follows.
  class Script {
   public:
    // Invokes func on the client with the variables (and arguments).
    Script& Send(const std::string& func, Vars vars = {}, std::vector<std::string> args = {});
    // The same with the variables made as the message is sent: from what
    // the peer received by then.
    Script& Send(const std::string& func, std::function<Vars()> make);
    // Dispatches until a message named func arrives (it is recorded).
    Script& Await(const std::string& func);
    // Closes the connection at once; no "release" follows.
    Script& Drop();
    // Closes the connection at once, without the acknowledgement Drop
    // sends first: the client learns of it only by reading the end.
    Script& Cut();
    // Answers nothing more on this connection until the client closes it.
    Script& Hold();
    // Runs action here, between the messages: after an Await of the
    // answer to a "flush1", once the client did all that came before.
    Script& Do(std::function<void()> action);

   private:
    friend class ScriptedPeer;
    std::vector<Step> steps;
  };

  // Listens at once on the address (port 0: one the system picks; an
  // "ssl:" prefix for TLS); connections are served after Start.
  explicit ScriptedPeer(const std::string& listenAt = "127.0.0.1:0");
  // Stops serving, even when no client ever connected.
  ~ScriptedPeer();
  ScriptedPeer(const ScriptedPeer&) = delete;
  ScriptedPeer& operator=(const ScriptedPeer&) = delete;

  // "127.0.0.1:port" (with the prefix listened with), for Client::SetPort.
  const std::string& Port() const { return port; }

  // Variables of the peer's own "protocol" message, sent ahead of its
  // first message on each connection.
  void SetProtocol(const std::string& name, const std::string& value);

  // The script for "user-" + command; a command without one is released
  // at once. Set scripts before Start.
  Script& On(const std::string& command);

  // Serves up to the given number of connections, one after another.
  void Start(int connections = 1);
  // Serves every connection as it arrives, each in a thread of its own,
  // until the peer is destroyed; for clients that hold several at once.
  void StartEach();
  // Waits until every connection has been served (Start only).
  void Join();

  // Every message received so far, protocol and replies included.
  std::vector<Message> Received();
  // The received messages named func.
  std::vector<Message> Received(const std::string& func);

  // An error in its dictionary wire form, as a server sends it in a
  // "client-Message".
  static Vars Marshalled(const Error& err);

  // The peer's dispatch handlers enter here.
  static void Handle(PeerRpc* rpc);

 private:
  void Serve(int connections);
  void ServeOne(PeerRpc* rpc);
  void AcceptEach();
  const Script& ScriptFor(const std::string& command) const;
  void Record(PeerRpc* rpc);
  void Play(PeerRpc* rpc, const Script& script);

  std::unique_ptr<RpcService> service;
  std::string port;
  Vars protocol;
  std::map<std::string, Script> scripts;
  std::thread thread;
  std::vector<std::thread> workers;  // StartEach's connections
  std::mutex mu;
  std::vector<Message> received;
  int served = 0;
  int wanted = 0;
  bool stopping = false;
};

#endif
