/*
 * Sets up a stream depot with a mainline, a development child and a client, and gives tests short
 * ways to change and read that server. Most helpers go through Direct, which opens a new
 * connection as alice with throwing turned off, so a refusal is seen only by whoever looks at the
 * messages. Form and Run look and fail the test. AsAlice instead hands a body to the probe, and
 * Mark ties such a body to a place in the audit.
 */
#include "sandbox/records.h"
#include "tests/sandbox/cmd/streamtest.h"

void StreamTest::SetUp() {
  ProbeTest::SetUp();
  // The order matters, as each form names what an earlier one made: the streams lie in this depot,
  // dev has //streams/local as its parent, and the client is bound to that same stream.
  Form("depot", "Depot: streams\nType: stream\nMap: streams/...\n");
  StreamSpec("//streams/local", "mainline", "none");
  StreamSpec("//streams/dev", "development", "//streams/local");
  Client("alice-ws", "//streams/local");
}

std::vector<std::string> StreamTest::AsAlice(std::function<void(Sand::Broker&)> body,
                                             const RawClient::Vars& vars) {
  RawClient::Vars all = {{"client", "alice-ws"}, {"cwd", Path("ws")}};
  // Appended, not merged: passing client=alice-two leaves two client pairs in the list. A merge
  // like the one in SeenByProbe lets the later pair win.
  all.insert(all.end(), vars.begin(), vars.end());
  return RunProbe(body, all);
}

std::string StreamTest::Mark(Cmd::Base& base, const std::string& name) {
  base.ServiceConn()->Run("counter", "mark", name);
  // Has the shape of an audit line's command part, to serve as the mark for LinesAfter. That
  // search takes the first line containing the text, so a name that begins another, such as m1 and
  // m10, can match too early.
  return "qx counter mark " + name;
}

QxOptions StreamTest::Alice(bool tagged) {
  QxOptions o;
  o.client = "alice-ws";
  o.tagged = tagged;
  o.streams = true;
  return o;
}

void StreamTest::Form(const std::string& type, const std::string& form) {
  Conn::PConnection c = Direct();
  c->User().SetInputText(form);
  c->Run(type.c_str(), "-i");
  const VDict refused = API::Util::AtLeastSeverity(E_FAILED, c->Dicts());
  // A fatal assertion returns from this helper only; the calling test goes on with its next
  // statement. The front element is read only on failure, when the list is known to have one.
  ASSERT_TRUE(refused.empty()) << form << API::Util::MessageText(refused.front());
}

void StreamTest::StreamSpec(const std::string& path, const std::string& type,
                            const std::string& parent, const std::string& owner) {
  // For //streams/dev the last slash is at index 9, so the name is dev. Without a slash, npos + 1
  // wraps to 0 and the whole path is the name.
  const std::string name = path.substr(path.rfind('/') + 1);
  Form("stream", "Stream: " + path + "\nOwner: " + owner + "\nName: " + name + "\nParent: " +
                     parent + "\nType: " + type + "\nPaths:\n\tshare ...\n");
}

void StreamTest::Client(const std::string& name, const std::string& stream, const std::string& dir,
                        const std::string& options) {
  const std::string rootDir = dir.empty() ? scratch : Path(dir);
  std::string form = "Client: " + name + "\nOwner: alice\nRoot: " + rootDir + "\nOptions: " + options + "\n";
  // The form carries either a View or a Stream line, never both. An empty stream still maps
  // //streams/local, but through a written view.
  form += stream.empty() ? "View:\n\t//streams/local/... //" + name + "/...\n" : "Stream: " + stream + "\n";
  Form("client", form);
}

int StreamTest::NewChange(const std::string& description, const std::string& client) {
  Conn::PConnection c = Direct(client);
  // Turns throwing back on after Direct. A fatal assertion can't be used in a function that
  // returns a value, so a refusal has to surface as an exception.
  c->ThrowAt(E_FAILED);
  return c->NewChange(description);
}

void StreamTest::Run(const std::vector<std::string>& command, const std::string& client) {
  Conn::PConnection c = Direct(client);
  // The first element is the command and the rest its arguments, so the list must not be empty.
  c->Run(command.front().c_str(), std::vector<std::string>(command.begin() + 1, command.end()));
  const VDict refused = API::Util::AtLeastSeverity(E_FAILED, c->Dicts());
  ASSERT_TRUE(refused.empty()) << command.front() << ": " << API::Util::MessageText(refused.front());
}

void StreamTest::Submit(const std::vector<std::pair<std::string, std::string>>& files,
                        const std::string& client) {
  for (const auto& f : files) {
    WriteFile("ws/" + f.first, f.second);
    Run({"add", Path("ws/" + f.first)}, client);
  }
  // One submit after all the adds, so the files land in a single change.
  Run({"submit", "-d", "files"}, client);
}

Conn::PConnection StreamTest::Direct(const std::string& client) {
  Conn::PConnection c = Conn::Connection::Create(
      Conn::Connection::FromArgs("test").Port(port).User("alice").Client(client).Cwd(Path("ws")).Root(
          Path("ws")));
  c->NoThrow();
  return c;
}

VDict StreamTest::Tagged(const std::vector<std::string>& command, const std::string& client) {
  Conn::PConnection c = Direct(client);
  c->Run(1, command.front().c_str(), std::vector<std::string>(command.begin() + 1, command.end()));
  return c->AllTagged();
}

// Keeps the order of the server's listing, which is newest first; tests compare the whole vector,
// so changes 3 and 5 are expected as 5, 3.
std::vector<int> StreamTest::PendingChanges(const std::string& client) {
  std::vector<int> numbers;
  for (const std::string& n : API::Util::ValuesOf(Tagged({"changes", "-s", "pending", "-c", client}), "change"))
    numbers.push_back(std::stoi(n));
  return numbers;
}

std::string StreamTest::Description(int change) {
  const VDict spec = Tagged({"change", "-o", std::to_string(change)});
  return spec.empty() ? std::string() : spec.front().Get("Description");
}

// One line per open file in the form "//streams/local/b.c 12 edit": depot path, change, action.
std::vector<std::string> StreamTest::Opened(const std::string& client) {
  std::vector<std::string> lines;
  for (const API::PDict& d : Tagged({"opened"}, client))
    lines.push_back(d.Get("depotFile") + " " + d.Get("change") + " " + d.Get("action"));
  return lines;
}
