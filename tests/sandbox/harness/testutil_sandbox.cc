/*
 * Runs sandbox brokers, their local servers and a central server as real processes for tests, and
 * drives, damages, stops and kills them. SetUp prepares the home and the central server;
 * InitSandbox then starts a broker and records brokerPort and localPort. ViaSandbox and ViaLocal
 * point the shared port field at one of these for a single command and put it back, so what runs
 * outside them reaches the central server. Processes are recognised through /proc by the path of
 * their executable, which lies in a folder private to this test process. TearDown stops the
 * sandboxes before it lets go of held locks and before the base class cleans up.
 */
#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "tests/sandbox/harness/flockheld.h"
#include "tests/sandbox/harness/sandboxtest.h"
#include "tests/support/freeport.h"
#include "tests/support/tcptable.h"
#include "tests/support/waituntil.h"

namespace {

// One copy of the programs per test process: the broker finds its local
// server beside its own resolved path, so links would not do.
struct Bins {
  std::string base, full, alone;
  Bins() {
    // Beside the build, hard links do: a process's own path is the name
    // it was started by.
    const char* build = getenv("QX_BUILD_DIR");
    std::string tmpl = std::string(build && *build ? build : "/tmp") + "/qxsandbox-bin-XXXXXX";
    // On failure the paths stay empty; SetUp notices this through BinDir() and ends the test
    // there.
    if (!mkdtemp(&tmpl[0])) return;
    base = tmpl;
    full = base + "/full";
    // Only the broker is laid here, so a broker started from this folder has no local server
    // beside it.
    alone = base + "/alone";
    std::error_code ec;
    std::filesystem::create_directories(full, ec);
    std::filesystem::create_directories(alone, ec);
    Lay(QXSANDBOX_PROGRAM, full + "/qxsandbox");
    Lay(QXD_PROGRAM, full + "/qxsandbox-qxd");
    Lay(QXSANDBOX_PROGRAM, alone + "/qxsandbox");
#ifdef QXSANDBOX_SEAM_PROGRAM
    Lay(QXSANDBOX_SEAM_PROGRAM, full + "/qxsandbox-seam");
    seam = full + "/qxsandbox-seam";
#endif
  }
  static void Lay(const std::string& from, const std::string& to) {
    std::error_code ec;
    // A hard link cannot cross file systems, as when the build folder is not on the one that holds
    // the programs; the copy below covers that.
    std::filesystem::create_hard_link(from, to, ec);
    if (ec) std::filesystem::copy_file(from, to, ec);
  }
  // Stays empty when no seam program was built in; users of the path have to test for that.
  std::string seam;
  ~Bins() {
    std::error_code ec;
    if (!base.empty()) std::filesystem::remove_all(base, ec);
  }
};

Bins& TheBins() {
  // Made on first use and destroyed at process exit, which removes the whole folder.
  static Bins bins;
  return bins;
}

std::string Exe(pid_t pid) {
  char buf[4096];
  const std::string link = "/proc/" + std::to_string(pid) + "/exe";
  // readlink writes no terminating zero, so the string is built from the returned length. A
  // process that is gone, or whose link may not be read, gives an empty path.
  ssize_t n = readlink(link.c_str(), buf, sizeof buf - 1);
  if (n <= 0) return "";
  return std::string(buf, static_cast<size_t>(n));
}

// The port number of the local server's "QXSANDQXD: QXPORT = localhost:N"
// line of the root's configuration, as "qxd -cshow" prints it.
int LocalPortOf(const std::string& shown) {
  std::istringstream in(shown);
  const std::string key = "QXSANDQXD: QXPORT = ";
  // The number is taken after the last colon: "QXSANDQXD: QXPORT = localhost:1700" gives 1700, and
  // atoi ignores text that follows the digits. Without a host the last colon is the one in the
  // key, and the result is 0, the same as for no such line.
  for (std::string line; std::getline(in, line);)
    if (line.rfind(key, 0) == 0) return std::atoi(line.substr(line.rfind(':') + 1).c_str());
  return 0;
}

}  // namespace

// Runs argv on a thread with a cut armed and returns the process number the program leaves in
// cuts/stopped, or 0 if the command ended, or about 120 seconds passed (12000 polls of 10 ms),
// without one. The caller has to join *run, and *out must live until then and be read only
// afterwards.
pid_t SandboxTest::RunStoppedAt(const std::string& arm, const std::vector<std::string>& argv, std::thread* run,
                                QxResult* out) {
  mkdir(Path("cuts").c_str(), 0700);
  // A report left by an earlier run would otherwise be taken for this one's.
  unlink(Path("cuts/stopped").c_str());
  WriteFile("cuts/arm", arm);
  const std::vector<std::string> saved = environment;
  environment.push_back("QXSANDBOX_CUTS=" + Path("cuts"));
  // The thread can outlive this call, so it shares ownership of the flag instead of referring to a
  // local variable.
  auto ended = std::make_shared<std::atomic<bool>>(false);
  *run = std::thread([this, argv, out, ended] {
    *out = RunIn(argv, ".", 180);
    *ended = true;
  });
  pid_t stopped = 0;
  for (int i = 0; i < 12000 && !stopped && !*ended; ++i) {
    stopped = atoi(ReadFile("cuts/stopped").c_str());
    if (!stopped) usleep(10000);
  }
  // The program may have written its report and ended between the last read and the loop's test of
  // the flag, so the file is read once more.
  if (!stopped) stopped = atoi(ReadFile("cuts/stopped").c_str());
  unlink(Path("cuts/arm").c_str());
  // Put back only once the command has reported, ended or run out of time, because the thread
  // started with the changed list.
  environment = saved;
  return stopped;
}

// Writes a script that stands in for the local server and has the port taken first. On its first
// call with -p it starts a real server with another root on that port, waits until it accepts, and
// then becomes the real server with the original arguments, which finds the port in use. The pid
// file keeps this to one time. "${2##*:}" turns localhost:1700 into 1700. The extra server runs
// from BinDir(), so StopSandboxes finds it too.
std::string SandboxTest::WriteLocalServerTaker(const std::string& rel) {
  const std::string real = BinDir() + "/qxsandbox-qxd";
  std::filesystem::create_directories(Path(rel + ".root"));
  WriteFile(rel, "#!/bin/bash\n"
                 "if [ \"$1\" = -p ] && [ ! -e '" + Path(rel + ".pid") + "' ]; then\n"
                 "  '" + real + "' -r '" + Path(rel + ".root") + "' -p \"$2\" -L log < /dev/null > /dev/null 2>&1 &\n"
                 "  echo $! > '" + Path(rel + ".pid") + "'\n"
                 "  until (exec 3<>/dev/tcp/127.0.0.1/${2##*:}) 2>/dev/null; do sleep 0.05; done\n"
                 "fi\n"
                 "exec '" + real + "' \"$@\"\n");
  chmod(Path(rel).c_str(), 0755);
  return Path(rel);
}

int SandboxTest::LocalPortOfRoot(const std::string& root) {
  return LocalPortOf(RunIn({BinDir() + "/qxsandbox-qxd", "-r", root, "-cshow"}, "").out);
}

std::string SandboxTest::BinDir(bool serverToo) {
  return serverToo ? TheBins().full : TheBins().alone;
}

void SandboxTest::SetUp() {
  // The home is the scratch folder, known only once QxdTest made it.
  QxdTest::SetUp();
  // A fatal assertion in the base's SetUp returns only from that function, so it has to be asked
  // for here.
  if (HasFatalFailure()) return;
  home = scratch;
  environment = {"XDG_CONFIG_HOME=" + home + "/.config"};
  ws = Path("ws");
  sbRoot = ws + "/.qxsandbox";
  listPath = Path("list.xml");
  ASSERT_FALSE(BinDir().empty());
  // The central server: a user with an address of its own and a stream depot.
  QxOptions in;
  in.input = "User: alice\nEmail: alice@central.example\nFullName: Alice\n";
  QxResult r = Qx({"user", "-f", "-i"}, in);
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  in.input = "Depot: streams\nType: stream\nMap: streams/...\nDescription:\n\tcentral streams\n";
  r = Qx({"depot", "-i"}, in);
  ASSERT_EQ(r.status, 0) << r.out << r.err;
}

QxResult SandboxTest::Sandbox(const std::vector<std::string>& words, const std::string& dirRel,
                              bool serverToo) {
  std::vector<std::string> argv = {Program(serverToo)};
  argv.insert(argv.end(), words.begin(), words.end());
  return RunIn(argv, dirRel);
}

// A free port is free only at the moment it is looked up, so up to three ports are tried. Any
// failure other than a taken port ends the attempts at once; last then holds the output of the
// failed init.
bool SandboxTest::InitSandbox(const std::vector<std::string>& more, const std::string& dirRel) {
  std::vector<std::string> listOption;
  if (!listPath.empty()) listOption = {"-l", listPath};
  for (int attempt = 0; attempt < 3; ++attempt) {
    brokerPort = FreeLocalPort();
    std::vector<std::string> words = {"init", "-p", std::to_string(brokerPort), "-R", ws, "-u",
                                      "alice", "-c", "alice-ws", "-P", port};
    words.insert(words.end(), listOption.begin(), listOption.end());
    words.insert(words.end(), more.begin(), more.end());
    last = Sandbox(words, dirRel);
    // A port taken meanwhile is refused before anything is made.
    if (last.status != 0 && last.out.find("already in use") != std::string::npos &&
        !std::filesystem::exists(sbRoot))
      continue;
    if (last.status != 0) return false;
    // The result is kept instead of returning early, so that localPort is recorded even when the
    // broker does not answer and StopSandboxes can check that port.
    bool up = WaitAccepts(brokerPort);
    // The root's configuration names the local server's port; read
    // straight from it, as a "list" would read it, but without a broker
    // process, its version check and the probes of every listed sandbox.
    localPort = LocalPortOfRoot(sbRoot);
    return up && localPort > 0;
  }
  return false;
}

// Sends one command through the broker. The client name "ws" is translated to alice-ws, the client
// InitSandbox asks for; other names pass unchanged. The fixture's port is changed for the length
// of the call, so two threads must not run commands on one fixture this way.
QxResult SandboxTest::ViaSandbox(const std::vector<std::string>& command, QxOptions opts) {
  if (opts.client == "ws") opts.client = "alice-ws";
  opts.streams = true;
  const std::string saved = port;
  port = "localhost:" + std::to_string(brokerPort);
  QxResult r = Qx(command, opts);
  port = saved;
  return r;
}

// The sandbox's protection table holds a line that restricts alice, so it is lifted, the branch is
// written and the saved table is put back. The view gets its tabs and line ends here, but
// description is inserted as it is and must bring its own.
void SandboxTest::WriteLocalBranch(const std::string& name, const std::vector<std::string>& view,
                                   const std::string& description) {
  const std::string table = ViaSandbox({"protect", "-o"}).out;
  QxOptions lifted;
  lifted.input = LinesWithout(table, "list user alice * -//");
  ASSERT_EQ(ViaSandbox({"protect", "-i"}, lifted).status, 0);
  std::string form = "Branch: " + name + "\nOwner: alice\nDescription:\n" + description + "View:\n";
  for (const std::string& line : view) form += "\t" + line + "\n";
  QxOptions written;
  written.input = form;
  // Checked only after the table is restored: an assertion here would return and leave the
  // protection lifted for the rest of the test.
  const QxResult r = ViaSandbox({"branch", "-i"}, written);
  QxOptions back;
  back.input = table;
  ASSERT_EQ(ViaSandbox({"protect", "-i"}, back).status, 0);
  ASSERT_EQ(r.status, 0) << r.out << r.err;
}

// Talks to the local server directly, past the broker, with the same client translation and port
// switch as ViaSandbox.
QxResult SandboxTest::ViaLocal(const std::vector<std::string>& command, QxOptions opts) {
  if (opts.client == "ws") opts.client = "alice-ws";
  opts.streams = true;
  const std::string saved = port;
  port = "localhost:" + std::to_string(localPort);
  QxResult r = Qx(command, opts);
  port = saved;
  return r;
}

// Copies alice's ticket to an entry for the local server's port, so that direct commands count as
// logged in. It needs an earlier login and a known localPort; without a ticket it returns false
// and leaves the file alone.
bool SandboxTest::AliceTicketForLocalPort() {
  const std::string file = home + "/.tickets";
  std::ifstream in(file);
  std::string line, ticket;
  while (std::getline(in, line)) {
    // "=alice:" is seven characters long, so the ticket starts at at + 7. If several lines match,
    // the last one wins.
    const size_t at = line.find("=alice:");
    if (at != std::string::npos) ticket = line.substr(at + 7);
  }
  if (ticket.empty()) return false;
  std::ofstream out(file, std::ios::app);
  out << "localhost:" << localPort << "=alice:" << ticket << "\n";
  return static_cast<bool>(out);
}

// The steps build on each other: bob must exist before he gets a password, and have both password
// and access before he logs in and makes his client. The password is answered twice for passwd and
// once for login.
void SandboxTest::AddSecondUser(const std::string& stream) {
  QxOptions form;
  form.input = "User: bob\nEmail: bob@sandbox.example\nFullName: Bob\n";
  QxResult r = ViaSandbox({"user", "-f", "-i"}, form);
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  const std::string password = "Bob-Sandbox-42";
  QxOptions asked;
  asked.answers = password + "\n" + password + "\n";
  r = ViaSandbox({"passwd", "bob"}, asked);
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  const std::string table = ViaSandbox({"protect", "-o"}).out;
  QxOptions protect;
  // Appended to the table as printed, because the form replaces the whole table and leaving lines
  // out would drop them.
  protect.input = table + "\twrite user bob * //...\n";
  r = ViaSandbox({"protect", "-i"}, protect);
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  mkdir(Path("bob-ws").c_str(), 0700);
  QxOptions bob;
  bob.user = "bob";
  bob.client = "bob-ws";
  bob.dir = "bob-ws";
  bob.answers = password + "\n";
  r = ViaSandbox({"login"}, bob);
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  // The login answer must not be offered to the next command, which reads its form from input.
  bob.answers.clear();
  bob.input = "Client: bob-ws\nOwner: bob\nRoot: " + Path("bob-ws") + "\nStream: " + stream + "\n";
  r = ViaSandbox({"client", "-i"}, bob);
  ASSERT_EQ(r.status, 0) << r.out << r.err;
}

// Works only after AddSecondUser made the user, the login and the client.
QxResult SandboxTest::AsBob(const std::vector<std::string>& command, const std::string& input) {
  QxOptions bob;
  bob.user = "bob";
  bob.client = "bob-ws";
  bob.dir = "bob-ws";
  bob.input = input;
  return ViaSandbox(command, bob);
}

QxResult SandboxTest::Sandboxed(const std::vector<std::string>& command, const std::string& input,
                                bool tagged) {
  QxOptions opts;
  opts.input = input;
  opts.tagged = tagged;
  return ViaSandbox(command, opts);
}

// The client's name doubles as the name of its folder, the layout CentralStream sets up for cws.
QxResult SandboxTest::Central(const std::vector<std::string>& command, const std::string& input,
                              const std::string& client) {
  QxOptions opts;
  opts.input = input;
  opts.client = client;
  opts.dir = client;
  opts.streams = true;
  return Qx(command, opts);
}

// A failed assertion returns only from this helper; a caller that must not go on has to check
// HasFatalFailure itself. The command must not be empty, since its first word goes into the
// message.
void SandboxTest::CentralOk(const std::vector<std::string>& command, const std::string& input,
                            const std::string& client) {
  const QxResult r = Central(command, input, client);
  ASSERT_EQ(r.status, 0) << command[0] << ": " << r.out << r.err;
}

// Each case is a label, the client that owns the change and a description. The descriptions carry
// their leading tabs because MakeCentralChange pastes them straight into a form.
std::vector<SandboxTest::NotOwnCopy> SandboxTest::NotOwnCopies(const std::string& sandboxClient) {
  return {{"another client's", "cws", "\tmine\n"},
          {"a twin of a shelf", sandboxClient, "\tshelved\n\t\n\t[qxsandbox]\n\tSandboxChangelist:7\n"}};
}

// Returns the number of the new change, or an empty string after recording a test failure. Only a
// change of cws gets the file opened in it; the other kind stays without files.
std::string SandboxTest::MakeCentralChange(const NotOwnCopy& kind, const std::string& file) {
  const QxResult made = Central({"change", "-i"}, "Change: new\nClient: " + kind.client +
                                                      "\nUser: alice\nStatus: new\nDescription:\n" + kind.description);
  if (made.out.rfind("Change ", 0) != 0) {
    ADD_FAILURE() << made.out << made.err;
    return "";
  }
  // The number lies between "Change " (seven characters) and the next blank: in "Change 12
  // created." that blank is at 9, so two characters are taken, "12".
  const std::string change = made.out.substr(7, made.out.find(' ', 7) - 7);
  if (kind.client == "cws") {
    const QxResult opened = Central({"edit", "-c", change, file});
    if (opened.status != 0) {
      ADD_FAILURE() << opened.out << opened.err;
      return "";
    }
  }
  return change;
}

// For "a/b/c.txt" the loop makes a, then a/b. A folder that exists makes mkdir fail, which does no
// harm, so the call can be repeated.
void SandboxTest::WriteTree(const std::string& rel, const std::string& text) {
  for (size_t slash = rel.find('/'); slash != std::string::npos; slash = rel.find('/', slash + 1))
    mkdir(Path(rel.substr(0, slash)).c_str(), 0700);
  // A file the server placed may be read-only and would refuse the write. For a new file this call
  // simply fails.
  chmod(Path(rel).c_str(), 0644);
  WriteFile(rel, text);
}

void SandboxTest::RemoteAndMirror() {
  // The argument is built before ViaSandbox switches port, so this names the central server and
  // not the broker.
  QxResult r = ViaSandbox({"remote", "-p", port});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  WriteFile("ws/local.txt", "local\n");
  r = Sandboxed({"add", "local.txt"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  ASSERT_EQ(Sandboxed({"submit", "-d", "local"}).status, 0);
  r = Sandboxed({"integ", "//remote/depot/main/...", "//mirrors/main/..."});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
}

void SandboxTest::CentralStream() {
  // The depot of this name is deleted first so that it can be made again with the type stream.
  CentralOk({"depot", "-d", "depot"});
  CentralOk({"depot", "-i"}, "Depot: depot\nType: stream\nMap: depot/...\n");
  CentralOk({"stream", "-i"}, "Stream: //depot/main\nOwner: alice\nName: main\nParent: none\n"
                              "Type: mainline\nPaths:\n\tshare ...\n");
  mkdir(Path("cws").c_str(), 0700);
  CentralOk({"client", "-i"}, "Client: cws\nOwner: alice\nRoot: " + Path("cws") + "\nStream: //depot/main\n");
}

// An edit comes before the write and an add after it: edit opens the file as the server knows it,
// while add needs the file to exist. One submit at the end puts all the files into a single
// change.
void SandboxTest::CentralSubmit(const Files& files, bool add, const std::string& client) {
  for (const auto& f : files) {
    if (!add) CentralOk({"edit", f.first}, "", client);
    WriteTree(client + "/" + f.first, f.second);
    if (add) CentralOk({"add", f.first}, "", client);
  }
  CentralOk({"submit", "-d", "central work"}, "", client);
}

// Appends to *out in the order readdir gives, which is not sorted. skip is compared with the full
// path and leaves out either one file or a whole folder; a folder that cannot be opened adds
// nothing.
void SandboxTest::ListFiles(const std::string& dir, std::vector<std::string>* out, const std::string& skip) {
  DIR* d = opendir(dir.c_str());
  if (!d) return;
  while (const dirent* e = readdir(d)) {
    const std::string name = e->d_name;
    if (name == "." || name == "..") continue;
    const std::string path = dir + "/" + name;
    if (path == skip) continue;
    struct stat st;
    // lstat does not follow links, so a link to a folder is listed as an entry and cannot lead the
    // recursion into a loop or out of the tree.
    if (lstat(path.c_str(), &st) != 0) continue;
    if (S_ISDIR(st.st_mode))
      ListFiles(path, out, skip);
    else
      out->push_back(path);
  }
  closedir(d);
}

// Makes labelled variants of a record file of "name value" lines: one field damaged at a time,
// then the text cut off before and within each line. The text must end with a line end, because
// the loops step by find + 1 and a missing one would bring them back to 0.
std::vector<std::pair<std::string, std::string>> SandboxTest::DamagedRecords(
    const std::string& whole, const std::vector<std::pair<std::string, std::string>>& changes) {
  std::vector<std::string> lines;
  for (size_t at = 0; at < whole.size(); at = whole.find('\n', at) + 1)
    lines.push_back(whole.substr(at, whole.find('\n', at) - at));
  const auto with = [&](size_t i, const std::string& line) {
    std::string text;
    for (size_t j = 0; j < lines.size(); ++j) text += (j == i ? line : lines[j]) + "\n";
    return text;
  };
  std::vector<std::pair<std::string, std::string>> texts;
  // The last line is not damaged here; only the cuts below touch it. Lines without a blank have no
  // value to change and are passed over.
  for (size_t i = 0; i + 1 < lines.size(); ++i) {
    const size_t blank = lines[i].find(' ');
    if (blank == std::string::npos) continue;
    const std::string name = lines[i].substr(0, blank);
    const std::string value = lines[i].substr(blank + 1);
    const bool number = !value.empty() && value.find_first_not_of("0123456789") == std::string::npos;
    texts.push_back({name + " empty", with(i, name + " ")});
    // "%G1" is no valid escape, since G is not a hex digit. It goes after the first character:
    // "abc" becomes "a%G1bc".
    texts.push_back({name + " undecodable", with(i, name + " " + value.substr(0, 1) + "%G1" + value.substr(1))});
    // This escape is valid but decodes to a line end, which a reader could mistake for the start
    // of another line.
    texts.push_back({name + " with a line end", with(i, name + " " + value + "%0Aextra")});
    texts.push_back({name + " naming nothing", with(i, name + " " + (number ? "99999" : value + "x"))});
    if (number)
      for (const auto& change : changes) texts.push_back({name + " naming " + change.first, with(i, name + " " + change.second)});
  }
  for (size_t at = 0, n = 1; at < whole.size(); at = whole.find('\n', at) + 1, ++n) {
    const size_t end = whole.find('\n', at);
    texts.push_back({"cut before line " + std::to_string(n), whole.substr(0, at)});
    // Keeps half of the line counted with its line end: of ten characters plus the line end, (10 +
    // 1) / 2 = 5 remain.
    texts.push_back({"cut in line " + std::to_string(n), whole.substr(0, at + (end - at + 1) / 2)});
  }
  return texts;
}

// The search goes on one character after each hit, so overlapping hits count: "aa" is found twice
// in "aaa".
size_t SandboxTest::CountOf(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

std::string SandboxTest::LinesWithout(const std::string& text, const std::string& part) {
  std::string kept;
  for (size_t at = 0; at < text.size();) {
    size_t end = text.find('\n', at);
    // The line end belongs to the line, so kept lines are joined unchanged; a last line without
    // one runs to the end of the text.
    end = end == std::string::npos ? text.size() : end + 1;
    const std::string line = text.substr(at, end - at);
    if (!Contains(line, part)) kept += line;
    at = end;
  }
  return kept;
}

// Gives the first line of the first field of that name, or an empty string. The blank after the
// name keeps "change" from matching "changeType".
std::string SandboxTest::TaggedField(const std::string& text, const std::string& field) {
  const std::string key = "... " + field + " ";
  const size_t at = text.find(key);
  if (at == std::string::npos) return "";
  const size_t from = at + key.size();
  return text.substr(from, text.find('\n', from) - from);
}

std::string SandboxTest::SeamProgram() { return TheBins().seam; }

// Returns the exit code, or -1 when the process ended by a signal, could not be waited for or
// overran the time. It must be a child of the test, as waitpid accepts no other.
int SandboxTest::WaitExit(pid_t pid, int seconds) {
  const long long deadline = NowMs() + seconds * 1000LL;
  int status = 0;
  for (;;) {
    const pid_t done = waitpid(pid, &status, WNOHANG);
    if (done == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    if (done < 0) return -1;
    if (NowMs() > deadline) break;
    usleep(20000);
  }
  // The negative number signals the whole process group, so the child has to lead one. The waitpid
  // after it collects the killed child, which would otherwise stay a zombie.
  kill(-pid, SIGKILL);
  waitpid(pid, &status, 0);
  return -1;
}

TestMount::TestMount(const std::string& dir, Kind kind) : dir(dir) {
  if (kind == SmallTmpfs) {
    mounted = mount("tmpfs", dir.c_str(), "tmpfs", 0, "size=4m") == 0;
    return;
  }
  // A read-only bind takes two steps: the call that makes the bind ignores MS_RDONLY, and only a
  // remount applies it.
  if (mount(dir.c_str(), dir.c_str(), nullptr, MS_BIND, nullptr) != 0) return;
  mounted = true;
  // If this fails the writable bind is taken away again, so that mounted is true only for a mount
  // of the kind asked for.
  if (mount(nullptr, dir.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) != 0) {
    umount2(dir.c_str(), MNT_DETACH);
    mounted = false;
  }
}

TestMount::~TestMount() {
  // A detached unmount succeeds even while a process still has files open below the folder.
  if (mounted) umount2(dir.c_str(), MNT_DETACH);
}

bool TestMount::Fill() const {
  const int fd = open((dir + "/filler").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  static const char block[4096] = {};
  bool full = false;
  // Bounded well past the mount's size.
  for (int i = 0; i < 4096 && !full; ++i) full = write(fd, block, sizeof block) < 0 && errno == ENOSPC;
  close(fd);
  return full;
}

void SandboxTest::WriteBrokerGroupKiller(const std::string& rel) {
  // A broker leads its process group; the trigger processes of the local
  // server run in the server's.
  // The seam broker is a broker too.
  const std::string seam = SeamProgram().empty() ? "" : "|" + SeamProgram();
  // Field 5 of /proc/PID/stat is the process group; where it equals the pid, the process leads its
  // group and the whole group is killed. The ".done" file is written after the scan.
  WriteFile(rel, "for p in /proc/[0-9]*; do\n  pid=${p#/proc/}\n  case $(readlink $p/exe) in\n    " + BinDir() +
                     "/qxsandbox|" + BinDir(false) + "/qxsandbox" + seam + ")\n      [ \"$(cut -d' ' -f5 $p/stat)\" = \"$pid\" ] && "
                     "kill -9 -$pid;;\n  esac\ndone\n: > " + Path(rel + ".done") + "\n");
  // A file left from an earlier run would end WaitBrokerGroupKilled before the new script has run.
  unlink(Path(rel + ".done").c_str());
}

pid_t SandboxTest::BrokerGroup() {
  for (pid_t pid : SandboxProcesses()) {
    const std::string exe = Exe(pid);
    if (exe != BinDir() + "/qxsandbox" && exe != BinDir(false) + "/qxsandbox" &&
        (SeamProgram().empty() || exe != SeamProgram()))
      continue;
    // Other processes can run the broker's program without leading a group, so the path alone is
    // not enough.
    if (getpgid(pid) == pid) return pid;
  }
  return 0;
}

// The script repeats its scan until one pass finds no server, since a server may fork a new
// process behind the point the scan has reached. A killed process no longer has a readable exe
// link, so it does not keep the loop going.
void SandboxTest::WriteLocalServerKiller(const std::string& rel) {
  WriteFile(rel, "left=1\nwhile [ -n \"$left\" ]; do\n  left=\n  for p in /proc/[0-9]*; do\n"
                 "    case $(readlink $p/exe) in\n      " + BinDir() + "/qxsandbox-qxd) kill -9 ${p#/proc/}; left=1;;\n"
                 "    esac\n  done\ndone\n: > " + Path(rel + ".done") + "\n");
  unlink(Path(rel + ".done").c_str());
}

namespace {

// Waits (bounded) for the killer script's ".done" file, then removes it.
bool WaitKillerDone(const std::string& done) {
  const long long deadline = NowMs() + 30000;
  while (access(done.c_str(), F_OK) != 0) {
    if (NowMs() > deadline) return false;
    usleep(10000);
  }
  unlink(done.c_str());
  return true;
}

}  // namespace

// The ".done" file says only that the signals were sent; the refused port shows that the listening
// socket is closed as well.
bool SandboxTest::WaitBrokerGroupKilled(const std::string& rel) {
  return WaitKillerDone(Path(rel + ".done")) && WaitRefuses(brokerPort);
}

bool SandboxTest::WaitLocalServerKilled(const std::string& rel) {
  return WaitKillerDone(Path(rel + ".done")) && WaitRefuses(localPort);
}

// A port of 0 or less counts as not answering, so WaitRefuses succeeds at once for a port that was
// never set.
bool SandboxTest::Answers(int number) { return number > 0 && LocalPortAccepts(number); }

bool SandboxTest::WaitAccepts(int number, int seconds) {
  return WaitUntil([&] { return Answers(number); }, seconds * 1000LL);
}

bool SandboxTest::WaitRefuses(int number, int seconds) {
  return WaitUntil([&] { return !Answers(number); }, seconds * 1000LL);
}

std::vector<pid_t> SandboxTest::SandboxProcesses() {
  std::vector<pid_t> found;
  const std::string base = TheBins().base + "/";
  // With no program folder base is just "/", the start of every executable's path, and the whole
  // system's processes would count as sandbox processes. The trailing slash also keeps out folders
  // whose names merely begin the same way.
  if (base.size() < 2) return found;
  DIR* d = opendir("/proc");
  if (!d) return found;
  while (dirent* e = readdir(d)) {
    // Names that are not numbers, such as "self", give 0 and are passed over.
    const pid_t pid = static_cast<pid_t>(std::atoi(e->d_name));
    if (pid <= 0) continue;
    if (Exe(pid).rfind(base, 0) == 0) found.push_back(pid);
  }
  closedir(d);
  return found;
}

bool SandboxTest::IsLocalServer(pid_t pid) {
  const std::string exe = Exe(pid);
  // The text is 14 characters long with its slash, which makes the file name match as a whole and
  // not only by its ending.
  return exe.size() >= 14 && exe.compare(exe.size() - 14, 14, "/qxsandbox-qxd") == 0;
}

// Kills listening servers and the processes they forked alike, as they run the same program.
// Returns those the signal reached and does not wait for them to end.
std::vector<pid_t> SandboxTest::KillLocalServerProcesses() {
  std::vector<pid_t> killed;
  for (pid_t pid : SandboxProcesses()) {
    if (IsLocalServer(pid) && kill(pid, SIGKILL) == 0) killed.push_back(pid);
  }
  return killed;
}

std::vector<int> SandboxTest::OwnLocalServerPorts() {
  std::vector<int> ports;
  for (pid_t pid : SandboxProcesses()) {
    if (!IsLocalServer(pid)) continue;
    std::ifstream in("/proc/" + std::to_string(pid) + "/cmdline", std::ios::binary);
    std::vector<std::string> argv;
    // The kernel separates the arguments in cmdline with zero bytes.
    for (std::string word; std::getline(in, word, '\0');) argv.push_back(word);
    for (size_t i = 1; i + 1 < argv.size(); ++i) {
      if (argv[i] != "-p") continue;
      // "localhost:1700" gives 1700; a word without a colon is read whole, because npos + 1 is 0.
      // Forked processes share their parent's command line, hence the check for a port already
      // listed.
      const int n = std::atoi(argv[i + 1].substr(argv[i + 1].rfind(':') + 1).c_str());
      if (n > 0 && std::find(ports.begin(), ports.end(), n) == ports.end()) ports.push_back(n);
    }
  }
  return ports;
}

// Finds the local server processes whose parent is a local server too, that is, the children a
// server forked.
std::vector<pid_t> SandboxTest::LocalServerConnections() {
  std::vector<pid_t> found;
  for (pid_t pid : SandboxProcesses()) {
    if (!IsLocalServer(pid)) continue;
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text;
    std::getline(stat, text);
    // The program name stands in parentheses and may itself hold blanks or a ")", so the fields
    // are counted from the last one. In "123 (name) S 100" the format skips the S and reads the
    // parent, 100.
    const size_t close = text.rfind(')');
    int parent = 0;
    if (close != std::string::npos) std::sscanf(text.c_str() + close + 1, " %*c %d", &parent);
    if (parent > 0 && IsLocalServer(parent)) found.push_back(pid);
  }
  return found;
}

// Goes from the port to its listening sockets, then to the first process in /proc that holds one,
// and returns that process's group, or 0 if there is none.
pid_t SandboxTest::ListenerGroup(int port) {
  const std::set<std::string> listening = SocketsIn(kTcpListen, port);
  if (listening.empty()) return 0;
  DIR* proc = opendir("/proc");
  if (!proc) return 0;
  pid_t found = 0;
  while (const dirent* e = readdir(proc)) {
    const pid_t pid = static_cast<pid_t>(atoi(e->d_name));
    if (pid > 0 && !found && HoldsOneOf(pid, listening)) found = getpgid(pid);
  }
  closedir(proc);
  // getpgid gives -1 for a process that ended in the meantime, which is reported as none found.
  return found > 0 ? found : 0;
}

char SandboxTest::ProcessState(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text;
  std::getline(stat, text);
  const size_t close = text.rfind(')');
  // In "123 (name) S" the state letter is two characters after the parenthesis. '?' stands for a
  // process that is gone or could not be read.
  return close == std::string::npos || close + 2 >= text.size() ? '?' : text[close + 2];
}

// The state serves as a bit in the mask for TcpSockets and is compared again on each result; port
// 0 means any port. The names match the text of /proc/PID/fd links, which is how HoldsOneOf uses
// them.
std::set<std::string> SandboxTest::SocketsIn(unsigned state, int port) {
  std::set<std::string> found;
  for (const TcpSocket& s : TcpSockets(1u << state))
    if (s.state == state && (port == 0 || s.localPort == port)) found.insert(s.name);
  return found;
}

// Returns false as well when the process has ended or its descriptors may not be listed. A link
// cut to the buffer's 127 characters just fails to match a socket's name.
bool SandboxTest::HoldsOneOf(pid_t pid, const std::set<std::string>& sockets) {
  const std::string fds = "/proc/" + std::to_string(pid) + "/fd";
  DIR* d = opendir(fds.c_str());
  if (!d) return false;
  bool holds = false;
  while (const dirent* f = readdir(d)) {
    char link[128];
    const ssize_t n = readlink((fds + "/" + f->d_name).c_str(), link, sizeof link - 1);
    if (n > 0 && sockets.count(std::string(link, static_cast<size_t>(n)))) holds = true;
  }
  closedir(d);
  return holds;
}

// Waits for the given processes to end and then for the local server to finish with closed
// connections. Returns 0 on success, or one process still in the way when the time is up. At least
// one check is made even with 0 seconds.
pid_t SandboxTest::WaitServedEnded(const std::set<pid_t>& processes, int seconds) {
  // A zombie has ended: its files are closed.
  const auto ended = [](pid_t pid) { return ProcessState(pid) == '?' || ProcessState(pid) == 'Z'; };
  const long long deadline = NowMs() + seconds * 1000LL;
  for (;;) {
    pid_t left = 0;
    for (pid_t pid : processes)
      if (!left && !ended(pid)) left = pid;
    // In the close-wait state the other side has closed and the holder has not, so a server
    // process holding such a socket is still busy with a client that has left.
    if (!left) {
      const std::set<std::string> closed = SocketsIn(kTcpCloseWait);
      for (pid_t pid : LocalServerConnections())
        if (!left && HoldsOneOf(pid, closed)) left = pid;
    }
    if (!left || NowMs() >= deadline) return left;
    usleep(10000);
  }
}

void SandboxTest::StopSandboxes() {
  std::vector<std::string> roots = moreRoots;
  // Without this file there is no local server root to stop, for instance when the test never ran
  // init.
  if (std::filesystem::exists(sbRoot + "/db.config")) roots.insert(roots.begin(), sbRoot);
  for (const std::string& r : roots) Sandbox({"stop", "-r", r}, "");
  // An init that failed after starting its local server left no record
  // of its port: that server is stopped by the port it was started on.
  // Only a server of this process's own programs: the ports beside the
  // broker's may belong to another test's servers, which anyone may stop.
  for (int n : OwnLocalServerPorts()) {
    if (!Answers(n)) continue;
    QxOptions o = As("qxsandbox");
    o.client = "qxsandbox-client";
    const std::string saved = port;
    port = "localhost:" + std::to_string(n);
    Qx({"admin", "stop"}, o);
    port = saved;
  }
  // These checks do not end the function, so that the loop below still kills what remains.
  EXPECT_TRUE(WaitRefuses(brokerPort)) << "the broker port still answers";
  EXPECT_TRUE(WaitRefuses(localPort)) << "the local server's port still answers";
  std::vector<pid_t> left;
  // The condition refills left at each poll, so after 30 seconds it holds the processes seen last.
  WaitUntil([&] { return (left = SandboxProcesses()).empty(); }, 30000);
  for (pid_t pid : left) {
    ADD_FAILURE() << "sandbox process " << pid << " (" << Exe(pid) << ") still running";
    kill(pid, SIGKILL);
  }
}

// Writes a trigger script that stops the central server during its second run; other runs exit at
// once. The central server must be running already, since its process number is written into the
// text. The count file is not cleared here, so earlier runs under the same rel count too. The
// script ignores TERM because the signal goes to the whole group, and it then waits until its
// parent has gone.
std::string SandboxTest::WriteCentralStopAtSecondRun(const std::string& rel) {
  const std::string runs = Path(rel + ".runs");
  WriteFile(rel,
            "#!/bin/sh\n"
            "echo x >> " + runs + "\n"
            "[ $(wc -l < " + runs + ") -eq 2 ] || exit 0\n"
            "trap '' TERM\n"
            "kill -TERM -" + std::to_string(ServerPid()) + "\n"
            // Its parent gone, the script is another's child; 60 s at most.
            "n=0\n"
            "while [ \"$(cut -d' ' -f4 /proc/$$/stat)\" = \"$PPID\" ] && [ $n -lt 1200 ]; do\n"
            "  sleep 0.05; n=$((n + 1))\n"
            "done\n"
            "exit 0\n");
  chmod(Path(rel).c_str(), 0755);
  return Path(rel);
}

// Takes the scheduler lock of a root, sbRoot by default, and keeps it until TearDown, so that a
// broker of that root cannot get it.
void SandboxTest::HoldScheduler(const std::string& root) {
  const std::string dir = root.empty() ? sbRoot : root;
  std::error_code ec;
  std::filesystem::create_directories(std::filesystem::path(dir).parent_path(), ec);
  ASSERT_TRUE(mkdir(dir.c_str(), 0700) == 0 || errno == EEXIST) << dir << ": " << strerror(errno);
  // A flock belongs to the open file and is shared by inherited descriptors; O_CLOEXEC keeps
  // started programs from holding it on after the test closes its own.
  const int fd = open((dir + "/qxsandbox.scheduler.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(fd, 0) << dir << ": " << strerror(errno);
  // Recorded before the lock is taken, so that TearDown closes the descriptor even if an assertion
  // below returns.
  heldSchedulers.push_back(fd);
  // Taken before any broker of the root runs, or after one stopped: the
  // scheduler of a broker just stopped may not have let go yet (its port
  // refuses first), so the lock is waited for, within a bound.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  // The non-blocking form leaves room for the time limit; a plain LOCK_EX could wait forever.
  while (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    ASSERT_EQ(errno, EWOULDBLOCK) << dir << ": " << strerror(errno);
    ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the scheduler of " << dir << " still runs";
    usleep(20000);
  }
}

// Holds the settle lock while contact runs on a thread and tells whether something waited for that
// lock. The thread is joined before returning, so *result is complete, except when the lock file
// could not be opened: then contact is not run at all.
bool SandboxTest::WaitedForHeldSettle(const std::function<QxResult()>& contact, QxResult* result) {
  const std::string settleLock = sbRoot + "/qxsandbox.settle.lock";
  const int held = open(settleLock.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  EXPECT_GE(held, 0) << settleLock << ": " << strerror(errno);
  if (held < 0) return false;
  EXPECT_EQ(flock(held, LOCK_EX), 0) << settleLock << ": " << strerror(errno);
  std::atomic<bool> done(false);
  std::thread run([&] {
    *result = contact();
    done = true;
  });
  bool waited = false;
  // The limit only ends a contact that hangs; neither outcome bets on it.
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(120);
  while (!(waited = FlockWaitedFor(settleLock)) && !done && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  // Closing the only descriptor releases the lock. It must come before the join, or a contact
  // waiting for the lock would never finish.
  close(held);
  run.join();
  return waited;
}

void SandboxTest::TearDown() {
  StopSandboxes();
  // The scheduler locks are released only after the brokers have stopped, so no scheduler can
  // start during the shutdown.
  for (int fd : heldSchedulers) close(fd);
  heldSchedulers.clear();
  QxdTest::TearDown();
}

std::vector<std::map<std::string, std::string>> SandboxTest::Records(const std::string& text) {
  // A field seen again starts the next record: blank lines may sit inside
  // a value (a description) as well as between records.
  std::vector<std::map<std::string, std::string>> out;
  std::map<std::string, std::string> record;
  std::string last;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    // A line without the "... " mark continues the value of the field before it; blank lines are
    // dropped, and text before the first field is ignored.
    if (line.rfind("... ", 0) != 0) {
      if (!last.empty() && !line.empty()) record[last] += "\n" + line;
      continue;
    }
    // The search starts behind the four characters of the mark: in "... change 12" the blank is at
    // 10, which gives the key "change" and the value "12". A field without a value gets an empty
    // string.
    const size_t space = line.find(' ', 4);
    const std::string key = line.substr(4, space == std::string::npos ? std::string::npos : space - 4);
    if (record.count(key)) {
      out.push_back(record);
      record.clear();
    }
    record[key] = space == std::string::npos ? "" : line.substr(space + 1);
    last = key;
  }
  if (!record.empty()) out.push_back(record);
  return out;
}

// Runs as the client cws in its folder, so CentralStream has to come first.
std::vector<std::map<std::string, std::string>> SandboxTest::CentralRecords(const std::vector<std::string>& command) {
  QxOptions opts;
  opts.client = "cws";
  opts.dir = "cws";
  opts.streams = true;
  opts.tagged = true;
  return Records(Qx(command, opts).out);
}

std::vector<std::map<std::string, std::string>> SandboxTest::LocalRecords(const std::vector<std::string>& command) {
  QxOptions opts;
  opts.tagged = true;
  return Records(ViaLocal(command, opts).out);
}

// Lists pending changes and open files on the central server that belong to clients named
// "qxsandbox-...", one per line; an empty result means none were left. The client field is tested
// first because at() throws for a missing key.
std::string SandboxTest::CentralLeft() {
  std::string left;
  for (const auto& r : CentralRecords({"changes", "-s", "pending"}))
    if (r.count("client") && r.at("client").rfind("qxsandbox-", 0) == 0) left += "pending " + r.at("change") + "\n";
  for (const auto& r : CentralRecords({"opened", "-a"}))
    if (r.count("client") && r.at("client").rfind("qxsandbox-", 0) == 0) left += "open " + r.at("depotFile") + "\n";
  return left;
}
