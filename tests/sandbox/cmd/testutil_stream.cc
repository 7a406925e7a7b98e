#include "sandbox/records.h"
#include "tests/sandbox/cmd/streamtest.h"

void StreamTest::SetUp() {
  ProbeTest::SetUp();
  Form("depot", "Depot: streams\nType: stream\nMap: streams/...\n");
  StreamSpec("//streams/local", "mainline", "none");
  StreamSpec("//streams/dev", "development", "//streams/local");
  Client("alice-ws", "//streams/local");
}

QxOptions StreamTest::Alice(bool tagged) {
  QxOptions o;
  o.client = "alice-ws";
  o.tagged = tagged;
  o.streams = true;
  return o;
}

void StreamTest::Form(const std::string& type, const std::string& form) {
  QxOptions o = Alice();
  o.input = form;
  const QxResult r = Local({type, "-i"}, o);
  ASSERT_EQ(r.status, 0) << form << Said(r);
}

void StreamTest::StreamSpec(const std::string& path, const std::string& type,
                            const std::string& parent, const std::string& owner) {
  const std::string name = path.substr(path.rfind('/') + 1);
  Form("stream", "Stream: " + path + "\nOwner: " + owner + "\nName: " + name + "\nParent: " +
                     parent + "\nType: " + type + "\nPaths:\n\tshare ...\n");
}

void StreamTest::Client(const std::string& name, const std::string& stream, const std::string& dir,
                        const std::string& options) {
  std::string form = "Client: " + name + "\nOwner: alice\nRoot: " + Path(dir) + "\nOptions: " + options + "\n";
  form += stream.empty() ? "View:\n\t//streams/local/... //" + name + "/...\n" : "Stream: " + stream + "\n";
  Form("client", form);
}

int StreamTest::NewChange(const std::string& description, const QxOptions& opts) {
  QxOptions o = opts;
  std::string indented = "\t";
  for (char c : description) indented += c == '\n' ? std::string("\n\t") : std::string(1, c);
  o.input = "Change: new\nDescription:\n" + indented + "\n";
  const QxResult r = Local({"change", "-i"}, o);
  const std::string said = Said(r);
  const int number = Conn::ChangeNumber(said.substr(0, said.find(" created")));
  if (r.status != 0 || number <= 0) ADD_FAILURE() << said;
  return number;
}

void StreamTest::Submit(const std::vector<std::pair<std::string, std::string>>& files,
                        const QxOptions& opts) {
  for (const auto& f : files) {
    WriteFile(opts.dir + "/" + f.first, f.second);
    const QxResult r = Local({"add", f.first}, opts);
    ASSERT_EQ(r.status, 0) << Said(r);
  }
  const QxResult r = Local({"submit", "-d", "files"}, opts);
  ASSERT_EQ(r.status, 0) << Said(r);
}

Conn::PConnection StreamTest::Direct(const std::string& client) {
  Conn::PConnection c = Conn::Connection::Create(
      Conn::Connection::FromArgs("test").Port(port).User("alice").Client(client).Cwd(Path("ws")));
  c->NoThrow();
  return c;
}

VDict StreamTest::Tagged(const std::vector<std::string>& command, const std::string& client) {
  Conn::PConnection c = Direct(client);
  c->Run(1, command.front().c_str(), std::vector<std::string>(command.begin() + 1, command.end()));
  return c->AllTagged();
}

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

std::vector<std::string> StreamTest::Opened(const std::string& client) {
  std::vector<std::string> lines;
  for (const API::PDict& d : Tagged({"opened"}, client))
    lines.push_back(d.Get("depotFile") + " " + d.Get("change") + " " + d.Get("action"));
  return lines;
}
