/*
 * Answers help and info, joining what the broker knows to what the local server says. For help, a
 * fixed table decides for each word between the sandbox text, the local server's text and both in
 * one message, and the replies are relayed together. Info takes one of two paths: when client and
 * local server share a unicode mode, the answer is forwarded and its tagged records are amended on
 * the way; otherwise the broker runs info itself, adds its lines and relays the result. The count
 * of amended records, reset before each forward, tells whether the broker must still report its
 * version and address separately.
 */
#include "sandbox/cmd/helpinfo.h"

#include <cstring>

#include "sandbox/const.h"
#include "sandbox/msgbroker.h"
#include "sandbox/records.h"
#include "server/rh/forward/rpcforward.h"
#include "support/strdict.h"
#include "support/version.h"

namespace Cmd {

namespace {

const char* const kMessageFunc = "client-Message";

struct TopicRow {
  const char* word;
  const ErrorId* message;
  // Also the local server's help for the word.
  bool combined;
};

// Words compare exactly: "Copyup" is the local server's.
const TopicRow* FindTopic(const std::string& word) {
  // The table is static, so the row pointer handed out stays valid after the return. The empty
  // word has a row of its own, which lets a bare "help" take the same path as any topic.
  static const TopicRow kTopics[] = {
      {"copyup", &MsgBroker::HelpTopicCopyup, false},
      {"mergedown", &MsgBroker::HelpTopicMergedown, false},
      {"remote", &MsgBroker::HelpTopicRemote, false},
      {"remotes", &MsgBroker::HelpTopicRemotes, false},
      {"sandbox", &MsgBroker::HelpTopicSandbox, false},
      {"switch", &MsgBroker::HelpTopicSwitch, false},
      {"admin", &MsgBroker::HelpTopicAdmin, true},
      {"commands", &MsgBroker::HelpTopicCommands, true},
      {"copy", &MsgBroker::HelpTopicInteg, true},
      {"integ", &MsgBroker::HelpTopicInteg, true},
      {"integrate", &MsgBroker::HelpTopicInteg, true},
      {"merge", &MsgBroker::HelpTopicInteg, true},
      {"populate", &MsgBroker::HelpTopicInteg, true},
      {"pull", &MsgBroker::HelpTopicPull, true},
      {"shelve", &MsgBroker::HelpTopicShelve, true},
      {"submit", &MsgBroker::HelpTopicSubmit, true},
      {"undoc", &MsgBroker::HelpTopicUndoc, true},
      {"", &MsgBroker::HelpTopicNone, true},
  };
  for (const TopicRow& row : kTopics)
    if (word == row.word) return &row;
  return nullptr;
}

std::string Numbered(const char* name, int index) { return name + std::to_string(index); }

// The tagged records of the info being forwarded.
int infoRecords = 0;

// A tagged info record goes on with the broker's version and address.
void OnInfoRecord(::Rpc* up, Error*) {
  // The dispatch table takes a plain function, which has no Info object to count in; Forward reads
  // this count once the forward is over.
  ++infoRecords;
  ::Rpc* down = RpcForward::Of(up)->Downstream();
  StrBufDict record;
  const StrBuf func = RpcForward::SaveVars(up, &record);
  record.SetVar(StrRef(Const::Var::BrokerVersionInfo.c_str()), StrRef(BrokerVersionString().c_str()));
  // The cast holds only because the downstream side of this forward is the Broker itself; a table
  // entry used on another kind of Rpc would break it.
  const std::string& port = static_cast<Sand::Broker*>(down)->ListenAddress();
  record.SetVar(StrRef(Const::Var::BrokerPortInfo.c_str()), StrRef(port.c_str()));
  // SaveVars returns the function name, and it is set again here so that the client receives the
  // record under the function the local server called.
  record.SetVar(StrRef("func"), func);
  RpcForward::SendDict(&record, down);
}

}  // namespace

std::string BrokerVersionString() { return QX_VERSION_STRING("QXSANDBOX"); }

void Help::Handle(Sand::Broker& broker) {
  Help command(&broker);
  broker.RelayResults(command.Topics(API::Util::RpcArgs(broker.ClientRpc())));
}

Help::Help(Sand::Broker* broker) : Base(broker, false) {
  Log::AuditLog::LogUserCommand(AuditLog(), "help", API::Util::RpcArgs(broker->ClientRpc()));
}

// Replies keep the order of the words, and a word given twice is answered twice.
VDict Help::Topics(const std::vector<std::string>& words) {
  if (words.empty()) return {Topic(std::string())};
  VDict replies;
  for (const std::string& w : words) replies.push_back(Topic(w));
  return replies;
}

// A word without a row goes to the local server as it is, which also answers for words that nobody
// knows.
API::PDict Help::Topic(const std::string& word) {
  const TopicRow* row = FindTopic(word);
  if (!row) return ServerHelp(word);
  return row->combined ? Combined(word, *row->message) : Text(*row->message);
}

API::PDict Help::Text(const ErrorId& message) {
  API::PDict reply(API::PDict::NewDict);
  reply.Set("func", kMessageFunc).Set("code0", std::to_string(message.code)).Set("fmt0", message.fmt);
  return reply;
}

// Only the first reply is used. Its function is set to the message one, so that it can be relayed
// as it stands or taken apart by Combined.
API::PDict Help::ServerHelp(const std::string& word) {
  Conn::PConnection conn = UserConnNoSends();
  conn->Run("help", word);
  if (conn->Dicts().empty()) return API::PDict();
  API::PDict first = conn->Dicts().front();
  first.SetVar("func", kMessageFunc);
  return first;
}

API::PDict Help::Combined(const std::string& word, const ErrorId& message) {
  const API::PDict server = ServerHelp(word);
  // With no local help to join, the sandbox text is sent alone, so the word is still answered.
  if (!server) return Text(message);
  // A client prints a message's parts from the highest index down: the
  // sandbox text goes after the local server's to be read before them.
  API::PDict reply(API::PDict::NewDict);
  reply.Set("func", kMessageFunc);
  std::vector<std::string> moved = {"func"};
  int n = 0;
  // Copies the numbered pairs up to the first index that lacks its code or its format, which
  // leaves n at the next free index. With code0, fmt0, code1 and fmt1 from the local server, n
  // ends at 2 and the sandbox text becomes code2 and fmt2.
  for (;; ++n) {
    const std::string code = Numbered("code", n);
    const std::string fmt = Numbered("fmt", n);
    if (!server->GetVar(code.c_str()) || !server->GetVar(fmt.c_str())) break;
    reply.SetVar(code, server.GetStr(code));
    reply.SetVar(fmt, server.GetStr(fmt));
    moved.push_back(code);
    moved.push_back(fmt);
  }
  reply.SetVar(Numbered("code", n), std::to_string(message.code));
  reply.SetVar(Numbered("fmt", n), message.fmt);
  // These pointers lead into the strings of moved, so they are taken only after its last
  // push_back: growing the vector moves the strings and would leave earlier pointers dangling. The
  // list ends with a null pointer.
  std::vector<const char*> skip;
  for (const std::string& name : moved) skip.push_back(name.c_str());
  skip.push_back(nullptr);
  // Whatever else the local server sent goes along, such as values its formats refer to. The
  // numbered pairs and func are skipped because the reply has them already.
  API::Util::CopyVarsExcept(server, reply, skip.data());
  return reply;
}

void Info::Handle(Sand::Broker& broker) {
  Info command(&broker);
  command.Forward();
}

Info::Info(Sand::Broker* broker) : Base(broker, false) {
  Log::AuditLog::LogUserCommand(AuditLog(), "info", API::Util::RpcArgs(broker->ClientRpc()));
}

// Also decides, through Sand::ForwardsAfterCheck, whether the command counts as one that forwards,
// so both places must keep using this one test.
bool Info::Forwards(Sand::Broker& broker) {
  return broker.IsSandboxUnicode() == broker.IsClientUnicode();
}

void Info::Forward() {
  static const RpcDispatch kInfoRecords[] = {
      {"client-FstatInfo", OnInfoRecord},
      {nullptr, nullptr},
  };
  if (!Forwards(*Broker())) {
    Broker()->RelayResults(AddBrokerLines(API::Util::RpcArgs(Broker()->ClientRpc())));
    return;
  }
  // The count outlives a run, so one left from an earlier info would suppress the broker's lines
  // in this one.
  infoRecords = 0;
  Broker()->LetSandboxQXDHandleIt(false, kInfoRecords);
  // Lines of their own for a client that reads the info as text, and for
  // one the local server refused: it still learns a broker answered.
  if (infoRecords) return;
  Sand::AfterRefusal<Info>::Say(*Broker());
}

}  // namespace Cmd

// A member of a specialization of a Sand template cannot be defined inside Cmd, which is why that
// namespace is closed here and opened again below. Forward calls it too, when no tagged record
// came by.
void Sand::AfterRefusal<Cmd::Info>::Say(Sand::Broker& broker) {
  broker.Report(MsgBroker::BrokerVersion, Cmd::BrokerVersionString());
  broker.Report(MsgBroker::BrokerPort, broker.ListenAddress());
}

namespace Cmd {

VDict Info::ServerInfo(const std::vector<std::string>& args) {
  Conn::PConnection conn = UserConnNoSends();
  // Asks for tagged output only when the client does, so the relayed lines have the form it
  // expects.
  conn->Run(Broker()->IsClientTagged() ? 1 : 0, "info", args);
  return conn->Dicts();
}

// Tagged records get the version and address as two more fields. A text answer gets two message
// lines at its end instead, and an empty answer stays empty.
VDict Info::AddBrokerLines(const std::vector<std::string>& args) {
  VDict lines = ServerInfo(args);
  const std::string version = BrokerVersionString();
  const std::string port = Broker()->ListenAddress();
  bool tagged = false;
  for (API::PDict& d : lines) {
    if (!API::Util::IsFstatInfo(d)) continue;
    d.SetVar(Const::Var::BrokerVersionInfo, version);
    d.SetVar(Const::Var::BrokerPortInfo, port);
    tagged = true;
  }
  if (tagged || lines.empty()) return lines;
  Error e;
  e.Set(MsgBroker::BrokerVersion) << version.c_str();
  API::PDict versionLine = API::Util::ErrorToDict(e);
  versionLine.SetVar("func", kMessageFunc);
  // The same Error is used for both messages, so it is emptied here to keep the version out of the
  // port line.
  e.Clear();
  e.Set(MsgBroker::BrokerPort) << port.c_str();
  API::PDict portLine = API::Util::ErrorToDict(e);
  portLine.SetVar("func", kMessageFunc);
  lines.push_back(versionLine);
  lines.push_back(portLine);
  return lines;
}

}  // namespace Cmd
