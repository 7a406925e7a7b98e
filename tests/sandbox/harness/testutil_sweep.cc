#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>

#include "support/md5.h"
#include "support/strbuf.h"
#include "tests/sandbox/harness/flockheld.h"
#include "tests/sandbox/harness/sweeptest.h"
#include "tests/support/faultlayer.h"
#include "tests/support/faultshared.h"

namespace sweep_detail {

long long SweepNowMs() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return t.tv_sec * 1000LL + t.tv_nsec / 1000000;
}

// Scratch entries the copy leaves alone: the copy itself, the seam's
// folder and the temporary folder of the programs the harness runs.
const char* const kKept[] = {"snap", "cuts", "run.tmp"};

bool IsKept(const std::string& name) {
  return name == "." || name == ".." || std::find(std::begin(kKept), std::end(kKept), name) != std::end(kKept);
}

std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

std::string Md5(const std::string& text) {
  MD5 md5;
  md5.Update(text.data(), static_cast<int>(text.size()));
  StrBuf digest;
  md5.Final(digest);
  std::string out = digest.Text();
  for (char& c : out) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
  return out;
}

// A count no call reaches: the local server's calls go on uncut.
const long long kFarCall = 1LL << 60;

bool Alive(pid_t pid) { return pid > 0 && kill(pid, 0) == 0; }

// Requests that change nothing: a reply lost after one is the next
// request's cut.
bool OnlyReads(const std::string& command) {
  static const char* const kReads[] = {"info",  "fstat", "describe", "changes", "files",   "opened", "filelog",
                                       "where", "users", "clients",  "streams", "depots",  "diff2",  "print",
                                       "dirs",  "have",  "branches", "interchanges", "protects", "remotes"};
  return std::find(std::begin(kReads), std::end(kReads), command) != std::end(kReads);
}

bool ListHas(const char* list, const std::string& name) {
  if (!list) return false;
  std::istringstream in(list);
  for (std::string word; std::getline(in, word, ',');)
    if (word == name) return true;
  return false;
}

// Whether QXSANDBOX_SWEEP asks for every cut of this row.
bool WholeSweep(const std::string& row) {
  const char* mode = getenv("QXSANDBOX_SWEEP");
  return mode && (std::string(mode) == "all" || ListHas(mode, row));
}

// For QXSANDBOX_SWEEP_STEPS: where a step's calls are counted from, when
// from its connection's making.
std::string Counted(const SweepTest::Step& s) {
  return s.connectNth ? ", counted from its connection (" + s.conn + " " + std::to_string(s.connectNth) +
                            ") made after call " + std::to_string(s.connectCalls)
                      : "";
}

std::string LastLine(const std::string& text) {
  std::string t = text;
  while (!t.empty() && t.back() == '\n') t.pop_back();
  const size_t eol = t.rfind('\n');
  t = eol == std::string::npos ? t : t.substr(eol + 1);
  return t.size() > 90 ? t.substr(0, 90) + "..." : t;
}

std::string Brief(const std::string& text) {
  std::string out;
  for (char c : text) out += c == '\n' ? ' ' : c;
  return out.size() > 140 ? out.substr(0, 140) + "..." : out;
}

}  // namespace sweep_detail

using namespace sweep_detail;

const char* SweepTest::VictimName(Victim victim) {
  switch (victim) {
    case Victim::Broker:
      return "broker killed";
    case Victim::LocalServer:
      return "local server killed";
    case Victim::CentralStopped:
      return "central stopped";
    case Victim::CentralKilled:
      return "central killed";
    case Victim::LocalCall:
      return "local call killed";
    case Victim::SecondUser:
      return "second user contacts";
  }
  return "?";
}

const char* SweepTest::DamageName(Damage damage) {
  switch (damage) {
    case Damage::None:
      return "";
    case Damage::Unreadable:
      return "unreadable";
    case Damage::CutShort:
      return "cut short";
    case Damage::LinesMissing:
      return "lines missing";
    case Damage::Fields:
      return "damaged by field and line";
  }
  return "?";
}

std::string SweepTest::Cut::Id() const {
  switch (where) {
    case Where::Request:
      return std::to_string(step.number);
    case Where::File:
      return std::to_string(step.number) + "f" + std::to_string(nth);
    case Where::Call: {
      if (callKind.empty()) return "c" + std::to_string(nth);
      const size_t space = callKind.find(' ');
      return step.Named() + "/" + callKind.substr(0, space) + ":" + callKind.substr(space + 1) + "#" +
             std::to_string(callNth);
    }
  }
  return "?";
}

std::string SweepTest::Cut::NumberId() const {
  return where == Where::Call ? "c" + std::to_string(nth) : Id();
}

std::string SweepTest::Cut::Named() const {
  return Id() + " " + Phase() + " " + VictimName(victim) + (damage == Damage::None ? "" : std::string(", record ") + DamageName(damage));
}

bool SweepTest::Cut::Is(const std::string& name) const {
  return name == Named() ||
         name == NumberId() + " " + Phase() + " " + VictimName(victim) +
                     (damage == Damage::None ? "" : std::string(", record ") + DamageName(damage));
}

std::string SweepTest::Cut::Phase() const {
  if (where == Where::Call) return "kill";
  return after ? "after" : "before";
}

std::string SweepTest::World::Differences(const World& o) const {
  std::string out;
  auto differs = [&](const std::string& what, bool same) {
    if (!same) out += (out.empty() ? "" : ", ") + what;
  };
  for (const auto& f : workspace)
    if (!o.workspace.count(f.first) || o.workspace.at(f.first) != f.second) {
      differs("workspace " + f.first, false);
      break;
    }
  for (const auto& f : o.workspace)
    if (!workspace.count(f.first)) {
      differs("workspace " + f.first, false);
      break;
    }
  differs("central files", central == o.central);
  differs("local files", local == o.local);
  differs("local opened", localOpened == o.localOpened);
  differs("local shelves", localShelved == o.localShelved);
  differs("central shelves", twins == o.twins && centralPending == o.centralPending);
  differs("central opened", centralOpened == o.centralOpened);
  differs("empty central changes", centralPendingEmpty == o.centralPendingEmpty);
  differs("local pending", localPending == o.localPending);
  differs("stream " + stream + " vs " + o.stream, stream == o.stream);
  differs(std::to_string(toMergeDown) + " files to merge down", toMergeDown == o.toMergeDown);
  differs("the user's own change", own == o.own);
  return out;
}

std::vector<std::string> SweepTest::Filled(const std::vector<std::string>& words) const {
  std::vector<std::string> out;
  for (const std::string& w : words) {
    const bool named = w.size() > 2 && w.front() == '{' && w.back() == '}';
    const auto at = named ? values.find(w.substr(1, w.size() - 2)) : values.end();
    out.push_back(at == values.end() ? w : at->second);
  }
  return out;
}

int SweepTest::FileCount() {
  if (const char* n = getenv("QXSANDBOX_SWEEP_FILES"))
    if (atoi(n) > 0) return atoi(n);
  return getenv("QXSANDBOX_SWEEP") ? 300 : 12;
}

SandboxTest::Files SweepTest::SweepFiles(int n, const std::string& text) {
  Files files;
  char name[32];
  for (int i = 0; i < n; ++i) {
    snprintf(name, sizeof name, "d%02d/f%03d.txt", i / 10, i);
    files.emplace_back(name, text + " " + std::to_string(i) + "\n");
  }
  return files;
}

SandboxTest::Files SweepTest::CentralTree() {
  Files files = SweepFiles(FileCount(), "central");
  files.emplace_back("mine.txt", "mine, as the depot has it\n");
  return files;
}

void SweepTest::SetUp() {
  SandboxTest::SetUp();
  if (HasFatalFailure()) return;
  QX_SKIP_WITHOUT_FAULT_LAYER();
  mkdir(Path("cuts").c_str(), 0700);
  // The seam tells the settle's requests by this lock.
  WriteFile("cuts/settlelock", sbRoot + "/qxsandbox.settle.lock\n");
  environment.push_back("QXSANDBOX_CUTS=" + Path("cuts"));
  // Made once: the local server's processes map it; long enough to name a
  // call by its kind (support/iofault.h).
  ASSERT_TRUE(MakeSharedFaultFile(Path("cuts/calls")));
  SetCalls(kFarCall, -1);
  ownClient = "alice-ws";
  // A scheduler's settle between a row's cut and its contact would take
  // the settle (and its steps) from the contact the row stands for.
  ASSERT_NO_FATAL_FAILURE(HoldScheduler());
}

void SweepTest::SetCalls(long long count, long long killed) {
  // No call named by its kind.
  const long long words[5] = {count, killed, -1, 0, 0};
  ASSERT_TRUE(PutSharedFaultWords(Path("cuts/calls"), kIoSharedCount, words, 5));
  if (killed == 0) unlink(Path("cuts/calls.log").c_str());
}

void SweepTest::WaitConnectionsEnded() {
  // The processes that sent this run's requests: a broker's worker, a
  // start.
  std::set<pid_t> senders;
  std::istringstream in(Slurp(Path("cuts/steps")));
  for (std::string line; std::getline(in, line);) {
    std::istringstream words(line);
    std::string kind;
    long number = 0, pid = 0;
    words >> kind >> number >> pid;
    if (kind == "R" && pid > 0) senders.insert(static_cast<pid_t>(pid));
  }
  const pid_t left = WaitServedEnded(senders);
  ASSERT_EQ(left, 0) << "process " << left << " (" << Slurp("/proc/" + std::to_string(left) + "/cmdline")
                     << ") has not ended with the command it served";
}

long long SweepTest::CallCount() {
  long long words[2] = {0, 0};
  const std::string text = Slurp(Path("cuts/calls"));
  if (text.size() >= sizeof words) memcpy(words, text.data(), sizeof words);
  return words[0];
}

std::map<long long, std::string> SweepTest::CallsLogged() {
  std::map<long long, std::string> out;
  std::istringstream in(Slurp(Path("cuts/calls.log")));
  for (std::string line; std::getline(in, line);) {
    std::istringstream words(line);
    long pid = 0;
    long long call = 0;
    std::string op, name;
    words >> pid >> call >> op >> name;
    if (call > 0) out[call] = op + " " + name;
  }
  return out;
}

QxResult SweepTest::Ok(const std::vector<std::string>& command, const std::string& input) {
  const QxResult r = Sandboxed(command, input);
  EXPECT_EQ(r.status, 0) << command[0] << ": " << r.out << r.err;
  return r;
}

bool SweepTest::StartSeamOnce(bool* started, std::vector<QxResult>* contacts) {
  if (*started) return true;
  QxResult s;
  const bool up = StartSeam(&s);
  contacts->push_back(s);
  *started = up;
  return up;
}

bool SweepTest::StartSeam(QxResult* said) {
  // The local server the broker starts counts its file calls in the shared
  // count (the central server must not: these reach the seam alone).
  const std::vector<std::string> saved = environment;
  environment.push_back("QX_IO_FAULT=0:" + seamFault);
  environment.push_back("QX_IO_FAULT_SHARED=" + Path("cuts/calls"));
  environment.push_back("QX_IO_FAULT_LOG=" + Path("cuts/calls.log"));
  // The seam's marks made late, as on a loaded machine (qxsandbox_seam.cc).
  if (const char* late = getenv("QXSANDBOX_SEAM_LATE_MARK"))
    environment.push_back(std::string("QXSANDBOX_SEAM_LATE_MARK=") + late);
  const QxResult r = RunIn({SeamProgram(), "start", "-r", sbRoot}, "ws", 180);
  environment = saved;
  if (said) *said = r;
  return r.status == 0 && WaitAccepts(brokerPort);
}

void SweepTest::KillSandbox() {
  const long long deadline = SweepNowMs() + 30000;
  for (std::vector<pid_t> left = SandboxProcesses(); !left.empty() && SweepNowMs() < deadline;
       left = SandboxProcesses()) {
    for (pid_t pid : left) kill(pid, SIGKILL);
    usleep(10000);
  }
  ASSERT_TRUE(SandboxProcesses().empty());
  ASSERT_TRUE(WaitRefuses(brokerPort));
  ASSERT_TRUE(WaitRefuses(localPort));
}

std::vector<std::string> SweepTest::CopiedEntries() const {
  std::vector<std::string> names;
  DIR* d = opendir(scratch.c_str());
  if (!d) return names;
  while (const dirent* e = readdir(d))
    if (!IsKept(e->d_name)) names.push_back(e->d_name);
  closedir(d);
  return names;
}

void SweepTest::Snapshot() {
  const QxResult stopped = Sandbox({"stop", "-r", sbRoot});
  ASSERT_EQ(stopped.status, 0) << stopped.out << stopped.err;
  ASSERT_NO_FATAL_FAILURE(KillSandbox());
  // Stopped as an administrator would, so the copy holds no half-written
  // table.
  kill(ServerPid(), SIGTERM);
  ASSERT_EQ(WaitServerExit(), 0);
  std::string copy = "rm -rf snap && mkdir snap";
  for (const std::string& name : CopiedEntries()) copy += " && cp -a '" + name + "' snap/";
  const QxResult r = RunIn({"/bin/sh", "-c", copy}, "");
  ASSERT_EQ(r.status, 0) << r.out << r.err;
}

void SweepTest::Restore() {
  ASSERT_NO_FATAL_FAILURE(KillSandbox());
  if (ServerPid() >= 0) KillServer();
  // The copy replaces the root and its scheduler lock: a scheduler held
  // off is held again on the new one before the broker starts.
  const bool held = !heldSchedulers.empty();
  for (int fd : heldSchedulers) close(fd);
  heldSchedulers.clear();
  std::string copy = "true";
  for (const std::string& name : CopiedEntries()) copy += " && rm -rf '" + name + "'";
  copy += " && cp -a snap/. .";
  const QxResult r = RunIn({"/bin/sh", "-c", copy}, "");
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  if (held) {
    ASSERT_NO_FATAL_FAILURE(HoldScheduler());
  }
  ASSERT_NO_FATAL_FAILURE(RestartServer());
  QxResult started;
  ASSERT_TRUE(StartSeam(&started)) << started.out << started.err;
}

void SweepTest::Arm(long step, const std::string& phase, bool lose, const std::string& name, long file) {
  unlink(Path("cuts/steps").c_str());
  unlink(Path("cuts/stopped").c_str());
  WriteFile("cuts/arm", std::to_string(step) + " " + phase + " " + (lose ? "1" : "0") + " 0 " +
                            (name.empty() ? "-" : name) + " 0 " + std::to_string(file) + "\n");
}

void SweepTest::Disarm() { unlink(Path("cuts/arm").c_str()); }

std::vector<SweepTest::Step> SweepTest::Steps() {
  std::map<long, Step> steps;
  std::map<long, std::map<long, std::string>> files;  // step: k: path
  // A connection made and not yet used, by process and name: the count
  // then, which of its name it was and which connection to the local
  // server of the run.
  struct Made {
    long long calls;
    int nth;
    int local;
  };
  std::map<std::pair<long, std::string>, Made> connected;
  std::map<std::string, int> connects;
  int localConnects = 0;
  std::istringstream in(Slurp(Path("cuts/steps")));
  for (std::string line; std::getline(in, line);) {
    std::istringstream words(line);
    std::string kind;
    long number = 0, pid = 0;
    words >> kind >> number >> pid;
    if (kind == "C") {
      std::string conn;
      long long at = 0;
      words >> conn >> at;
      // Of two not yet used, the earliest.
      connected.emplace(std::make_pair(pid, conn), Made{at, ++connects[conn], conn == "cent" ? 0 : ++localConnects});
      continue;
    }
    if (number <= 0) continue;
    if (kind == "R") {
      Step s;
      std::string name, settling;
      words >> name >> s.callsFrom >> settling;
      s.settling = settling == "S";
      s.number = number;
      const size_t colon = name.find(':');
      s.conn = name.substr(0, colon);
      s.command = colon == std::string::npos ? "" : name.substr(colon + 1);
      const auto made = connected.find(std::make_pair(pid, s.conn));
      if (made != connected.end()) {
        // Counted from there only when no other connection to the local
        // server was made meanwhile: the server's work as each starts
        // would come in either order.
        if (made->second.local == localConnects || s.conn == "cent") {
          s.connectCalls = made->second.calls;
          s.connectNth = made->second.nth;
        }
        connected.erase(made);
      }
      steps[number] = s;
    } else if (kind == "F") {
      long k = 0;
      long long calls = 0;
      std::string path;
      words >> k >> calls;
      std::getline(words >> std::ws, path);
      files[number][k] = path.rfind(ws + "/", 0) == 0 ? path.substr(ws.size() + 1) : path;
    }
  }
  std::vector<Step> out;
  for (auto& s : steps) {
    for (const auto& f : files[s.first]) s.second.files.push_back(f.second);
    out.push_back(s.second);
  }
  std::map<std::string, int> seen;
  for (size_t i = 0; i < out.size(); ++i) {
    out[i].callsTo = i + 1 < out.size() ? std::max(out[i].callsFrom, out[i + 1].callsFrom) : CallCount();
    out[i].occurrence = ++seen[out[i].Name()];
  }
  return out;
}

std::set<std::string> SweepTest::RootRecords() const {
  std::set<std::string> out;
  DIR* d = opendir(sbRoot.c_str());
  if (!d) return out;
  while (const dirent* e = readdir(d)) {
    const std::string name = e->d_name;
    if (name.rfind("qxsandbox.", 0) != 0 || (name.size() > 4 && name.compare(name.size() - 4, 4, ".log") == 0))
      continue;
    struct stat st;
    if (lstat((sbRoot + "/" + name).c_str(), &st) != 0 || !S_ISREG(st.st_mode)) continue;
    // A lock's file holds nothing: the flock on it is the lock.
    if (st.st_size == 0 && name.size() > 5 && name.compare(name.size() - 5, 5, ".lock") == 0) continue;
    out.insert(name + (st.st_size == 0 ? " (empty)" : ""));
  }
  closedir(d);
  return out;
}

void SweepTest::MakeOwnChange(const std::string& client, const std::string& onStream) {
  QxOptions as;
  as.client = client.empty() ? "alice-ws" : client;
  as.dir = "ws";
  if (!client.empty()) {
    // A second workspace of the user's on the same stream.
    as.dir = "ws2";
    mkdir(Path("ws2").c_str(), 0700);
    std::string stream = onStream;
    for (const auto& r : LocalRecords({"client", "-o"}))
      if (r.count("Stream") && stream.empty()) stream = r.at("Stream");
    QxOptions form = as;
    form.input = "Client: " + client + "\nOwner: alice\nRoot: " + Path("ws2") +
                 "\nOptions: allwrite noclobber nocompress unlocked nomodtime normdir\nStream: " + stream + "\n";
    const QxResult made = ViaSandbox({"client", "-i"}, form);
    ASSERT_EQ(made.status, 0) << made.out << made.err;
    const QxResult synced = ViaSandbox({"sync", "-q"}, as);
    ASSERT_EQ(synced.status, 0) << synced.out << synced.err;
  }
  const std::string file = Path(as.dir + "/mine.txt");
  const QxResult edited = ViaSandbox({"edit", file}, as);
  const bool edit = edited.status == 0 && Contains(edited.out, "opened for edit");
  WriteTree(as.dir + "/mine.txt", "the user's own work, not the command's\n");
  if (!edit) {
    const QxResult added = ViaSandbox({"add", file}, as);
    ASSERT_EQ(added.status, 0) << added.out << added.err;
  }
  QxOptions change = as;
  change.input = "Change: new\nClient: " + as.client + "\nUser: alice\nStatus: new\nDescription:\n\tMerge\n";
  const QxResult made = ViaSandbox({"change", "-i"}, change);
  const size_t at = made.out.find("Change ");
  ASSERT_NE(at, std::string::npos) << made.out << made.err;
  values["own"] = made.out.substr(at + 7, made.out.find(' ', at + 7) - at - 7);
  const QxResult moved = ViaSandbox({"reopen", "-c", values["own"], file}, as);
  ASSERT_EQ(moved.status, 0) << moved.out << moved.err;
  ownClient = as.client;
  ownDir = as.dir;
}

std::string SweepTest::OwnChange() {
  if (!values.count("own")) return "";
  std::string out = ownClient + " " + values["own"];
  for (const auto& d : LocalRecords({"describe", "-s", values["own"]})) {
    out += std::string(" ") + (d.count("status") ? d.at("status") : "?") + " '" +
           (d.count("desc") ? d.at("desc") : "") + "' client " + (d.count("client") ? d.at("client") : "?");
    for (int i = 0; d.count("depotFile" + std::to_string(i)); ++i) {
      const std::string n = std::to_string(i);
      out += " " + d.at("depotFile" + n) + "#" + (d.count("action" + n) ? d.at("action" + n) : "");
    }
  }
  return out + " holds " + Md5(Slurp(Path(ownDir + "/mine.txt")));
}

SweepTest::World SweepTest::CaptureCentral() {
  World w;
  for (const auto& r : CentralRecords({"fstat", "-Ol", "-T", "depotFile,headAction,digest", "//depot/..."}))
    if (r.count("depotFile"))
      w.central[r.at("depotFile")] =
          r.count("headAction") && r.at("headAction").find("delete") != std::string::npos ? "deleted"
                                                                                            : r.count("digest") ? r.at("digest") : "";
  for (const auto& r : CentralRecords({"changes", "-s", "pending"})) {
    if (!r.count("client") || r.at("client").rfind("qxsandbox-", 0) != 0) continue;
    ++w.centralPending;
    bool shelved = false;
    for (const auto& d : CentralRecords({"describe", "-S", "-s", r.at("change")}))
      for (int i = 0; d.count("depotFile" + std::to_string(i)); ++i) {
        const std::string n = std::to_string(i);
        w.twins.insert(d.at("depotFile" + n) + " " + (d.count("digest" + n) ? d.at("digest" + n) : ""));
        shelved = true;
      }
    if (!shelved) {
      ++w.centralPendingEmpty;
      w.emptyPending += " " + r.at("change") + " '" + Brief(r.count("desc") ? r.at("desc") : "") + "'";
    }
  }
  for (const auto& r : CentralRecords({"opened", "-a"}))
    if (r.count("client") && r.at("client").rfind("qxsandbox-", 0) == 0)
      w.centralOpened.insert(r.at("depotFile") + " " + r.at("client"));
  return w;
}

SweepTest::World SweepTest::Capture() {
  World w = CaptureCentral();
  std::vector<std::string> files;
  ListFiles(ws, &files, sbRoot);
  for (const std::string& f : files) w.workspace[f.substr(ws.size() + 1)] = Slurp(f);
  for (const auto& r : LocalRecords({"fstat", "-Ol", "-T", "depotFile,headAction,digest", "//streams/..."}))
    if (r.count("depotFile"))
      w.local[r.at("depotFile")] =
          r.count("headAction") && r.at("headAction").find("delete") != std::string::npos ? "deleted"
                                                                                            : r.count("digest") ? r.at("digest") : "";
  for (const auto& r : LocalRecords({"opened"}))
    if (r.count("depotFile"))
      w.localOpened.insert(r.at("depotFile") + " " + (r.count("action") ? r.at("action") : "") + " " +
                           (r.count("change") && r.at("change") == "default" ? "default" : "numbered"));
  for (const auto& r : LocalRecords({"client", "-o"}))
    if (r.count("Stream")) w.stream = r.at("Stream");
  if (!w.stream.empty())
    for (const auto& r : LocalRecords({"merge", "-n", "-r", "-S", w.stream}))
      if (r.count("depotFile")) ++w.toMergeDown;
  CaptureLeft(w);
  return w;
}

void SweepTest::CaptureLeft(World& w) {
  for (const auto& r : LocalRecords({"changes", "-s", "pending"})) {
    if (!r.count("change")) continue;
    std::string desc = r.count("desc") ? r.at("desc") : "";
    desc = desc.substr(0, desc.find('\n'));
    w.localPending.insert((r.count("client") ? r.at("client") : "") + ": " + desc);
    for (const auto& d : LocalRecords({"describe", "-S", "-s", r.at("change")}))
      for (int i = 0; d.count("depotFile" + std::to_string(i)); ++i) {
        const std::string n = std::to_string(i);
        w.localShelved.insert(d.at("depotFile" + n) + " " + (d.count("digest" + n) ? d.at("digest" + n) : ""));
      }
  }
  for (const auto& r : LocalRecords({"opened", "-a"})) {
    if (!r.count("depotFile")) continue;
    const std::string client = r.count("client") ? r.at("client") : "";
    // The user's files may be in the change her own cut submit left,
    // locked as the server's submit leaves them.
    const bool users = client == "alice-ws";
    const std::string change = users ? "" : r.count("change") && r.at("change") == "default" ? " default" : " numbered";
    const bool locked = !users && (r.count("ourLock") || r.count("otherLock"));
    w.localLeft.insert("opened " + r.at("depotFile") + " " + client + " " + (r.count("action") ? r.at("action") : "") +
                       change + (locked ? " locked" : ""));
  }
  for (const auto& r : LocalRecords({"counters"}))
    if (r.count("counter")) w.localLeft.insert("counter " + r.at("counter"));
  w.rootRecords = RootRecords();
  w.own = OwnChange();
}

std::string SweepTest::LeftOver(World w, const Row& row, const std::string& said, bool onlyStarted) const {
  // A submit of the user's own, cut, leaves her files in a numbered change
  // of her description, as the server's submit does.
  for (const std::string& d : userDescriptions) w.localPending.erase("alice-ws: " + d);
  // What a start settled is said again to its owner at her next contact:
  // after a start alone, her record of the words kept stays.
  auto allowed = [&](const std::string& x) {
    for (const Row::Kept& k : row.mayKeep)
      if (x.rfind(k.left, 0) == 0 && Contains(said, k.said)) return true;
    return onlyStarted && x.rfind("qxsandbox.tell.", 0) == 0;
  };
  auto extra = [&](const std::set<std::string> World::*part, const char* what) {
    std::string first;
    size_t more = 0;
    for (const std::string& x : w.*part) {
      if ((before.*part).count(x) || (finished.*part).count(x) || allowed(x)) continue;
      if (getenv("QXSANDBOX_SWEEP_STEPS")) printf("    left: %s%s\n", what, x.c_str());
      if (first.empty())
        first = x;
      else
        ++more;
    }
    return first.empty() ? first
                         : std::string(what) + first + (more ? " (and " + std::to_string(more) + " more)" : "");
  };
  // Each part looked at, so that QXSANDBOX_SWEEP_STEPS prints all that is
  // left; the first told.
  std::string f = extra(&World::localPending, "local pending ");
  const std::string local = extra(&World::localLeft, "local ");
  const std::string root = extra(&World::rootRecords, "root holds ");
  return !f.empty() ? f : !local.empty() ? local : root;
}

bool SweepTest::KilledWriter(const std::string& name, bool client) const {
  unsigned pid = 0, n = 0;
  char rest = 0;
  return sscanf(name.c_str(), "tmp.%u.%u%c", &pid, &n, &rest) == 2 &&
         (client ? killedClients : killedPids).count(static_cast<pid_t>(pid));
}

std::vector<pid_t> SweepTest::KilledSoFar(bool clients) const {
  std::vector<pid_t> out;
  for (pid_t pid : killedPids)
    if (killedClients.count(pid) == (clients ? 1u : 0u)) out.push_back(pid);
  return out;
}

std::string SweepTest::CheckWorkspace(World& now, bool count) {
  // A file the client library wrote beside its target (a transfer, a
  // merge's inputs and result, the file kept aside as a merge replaces
  // it) and had not renamed over it or removed when its process was
  // killed: no record names it and a file of that name may be the user's,
  // so it stays, as any killed program's temporary does. Noted apart
  // (tallied with count); each is checked whatever count says: one of a
  // process that was not killed, or that holds what no file held, is a
  // failure.
  std::string stray;
  std::map<std::string, std::string> temps;
  for (auto f = now.workspace.begin(); f != now.workspace.end();) {
    const std::string base = f->first.substr(f->first.rfind('/') + 1);
    unsigned pid = 0, n = 0;
    char rest = 0;
    const bool temp = sscanf(base.c_str(), "tmp.%u.%u%c", &pid, &n, &rest) == 2 && !before.workspace.count(f->first) &&
                      !finished.workspace.count(f->first);
    if (!temp) {
      ++f;
      continue;
    }
    temps.insert(*f);
    f = now.workspace.erase(f);
  }
  for (const auto& t : temps) {
    if (count) {
      printf("    stray temporary left in the workspace: %s%s\n", t.first.c_str(), t.second.empty() ? " (empty)" : "");
      ++strayTemporaries;
    }
    const std::string base = t.first.substr(t.first.rfind('/') + 1);
    std::string finding;
    if (!KilledWriter(base)) {
      finding = "stray temporary " + t.first + " of a process the case did not kill";
    } else if (t.second.empty()) {
      // Empty, it is the start of any file: explained only as the
      // temporary of a client the case killed in a transfer before the
      // transfer's first byte (a client library makes it, then fills it).
      if (!KilledWriter(base, true))
        finding = "stray temporary " + t.first + " is empty and of no client the case killed";
      else if (count)
        ++emptyTemporaries;
    } else {
      const std::string digest = Md5(t.second);
      bool held = false;
      for (const World* w : {static_cast<const World*>(&before), static_cast<const World*>(&finished),
                             static_cast<const World*>(&now)}) {
        for (const auto& f : w->workspace) held = held || f.second.compare(0, t.second.size(), t.second) == 0;
        for (const auto* files : {&w->central, &w->local})
          for (const auto& f : *files) held = held || f.second == digest;
      }
      if (!held) finding = "stray temporary " + t.first + " holds what no file holds or held";
    }
    if (stray.empty()) stray = finding;
  }
  if (!stray.empty()) return stray;
  std::set<std::string> paths;
  for (const World* w : {static_cast<const World*>(&before), static_cast<const World*>(&finished),
                         static_cast<const World*>(&now)})
    for (const auto& f : w->workspace) paths.insert(f.first);
  auto held = [](const World& w, const std::string& p) {
    return w.workspace.count(p) ? w.workspace.at(p) : std::string("\1none");
  };
  // A command that moves the workspace to another stream is put back or
  // done as a whole: on the stream it left, every file holds what it held.
  const World* side = nullptr;
  const World* other = nullptr;
  if (before.stream != finished.stream) {
    if (now.stream == before.stream) {
      side = &before;
      other = &finished;
    } else if (now.stream == finished.stream) {
      side = &finished;
      other = &before;
    }
  }
  for (const std::string& p : paths) {
    if (side && held(now, p) != held(*side, p))
      return p + (held(now, p) == held(*other, p) ? " holds the other end's content on "
                                                  : " holds neither what it held nor the result on ") +
             now.stream;
    if (held(now, p) != held(before, p) && held(now, p) != held(finished, p))
      return p + " holds neither what it held nor the result";
  }
  return "";
}

std::string SweepTest::CheckContent(const Row& row, const World& was) {
  auto expected = [&](const std::string& file) {
    const auto at = was.workspace.find(row.workspaceOf(file));
    return at == was.workspace.end() ? std::string("(no such workspace file)") : Md5(at->second);
  };
  std::vector<std::string> changes;
  for (const auto& r : CentralRecords({"changes", "-s", "submitted", "//depot/..."}))
    if (r.count("change") && atoi(r.at("change").c_str()) > centralNewest) changes.push_back(r.at("change"));
  for (const auto& r : CentralRecords({"changes", "-s", "pending"}))
    if (r.count("client") && r.at("client").rfind("qxsandbox-", 0) == 0) changes.push_back("S" + r.at("change"));
  for (const std::string& c : changes) {
    const bool shelf = c[0] == 'S';
    const std::string number = shelf ? c.substr(1) : c;
    for (const auto& d : CentralRecords(shelf ? std::vector<std::string>{"describe", "-S", "-s", number}
                                              : std::vector<std::string>{"describe", "-s", number}))
      for (int i = 0; d.count("depotFile" + std::to_string(i)); ++i) {
        const std::string n = std::to_string(i);
        const std::string file = d.at("depotFile" + n);
        const std::string action = d.count("action" + n) ? d.at("action" + n) : "";
        if (action.find("delete") != std::string::npos) continue;
        const std::string digest = d.count("digest" + n) ? d.at("digest" + n) : "";
        if (digest != expected(file))
          return std::string(shelf ? "central shelf " : "central change ") + number + " holds " + file +
                 " not as the user had it";
      }
  }
  return "";
}

std::string SweepTest::CheckSaid(const std::string& said, int status, const World& now, bool cut) {
  const bool centralDone = now.central == finished.central;
  const bool centralNone = now.central == before.central;
  const bool shelvesDone = now.twins == finished.twins;
  if (cut && status == 0 && !(centralDone && shelvesDone)) return "exit 0, yet central does not hold the change";
  if (Contains(said, "was submitted to the central server") && !centralDone)
    return "says submitted, central does not hold it";
  if (Contains(said, " submitted.") && !centralDone && cut) return "says submitted, central does not hold it";
  if (Contains(said, "Nothing reached the central server") && !centralNone)
    return "says nothing reached central, it holds the change";
  if (cut && Contains(said, "Nothing reached the central server") &&
      (now.centralPendingEmpty > 0 || !now.centralOpened.empty()))
    return "says nothing reached central, a change of the copy is pending there";
  if (Contains(said, "it will be removed at the next contact") && !centralNone)
    return "says the change will be removed, central committed it";
  return "";
}

namespace sweep_detail {

// Which of n files a whole sweep cuts before: the first, second, middle
// and last, or every one.
std::vector<long> FileNths(size_t n) {
  std::set<long> picked;
  const long last = static_cast<long>(n);
  if (getenv("QXSANDBOX_SWEEP_EVERY_FILE")) {
    for (long k = 1; k <= last; ++k) picked.insert(k);
  } else {
    for (long k : {1L, 2L, (last + 1) / 2, last})
      if (k >= 1 && k <= last) picked.insert(k);
  }
  return std::vector<long>(picked.begin(), picked.end());
}

// Which of the local server's calls after from, up to to, a whole sweep
// kills: spread over them, the first and last among them.
std::vector<long long> CallNths(long long from, long long to) {
  std::vector<long long> out;
  const long long n = to - from;
  if (n <= 0) return out;
  const char* want = getenv("QXSANDBOX_SWEEP_CALLS");
  const bool every = want && std::string(want) == "all";
  long long spread = want && !every && atoi(want) > 0 ? atoi(want) : 3;
  if (every || spread >= n) {
    for (long long c = from + 1; c <= to; ++c) out.push_back(c);
    return out;
  }
  std::set<long long> picked;
  for (long long i = 0; i < spread; ++i) picked.insert(from + 1 + (spread == 1 ? 0 : i * (n - 1) / (spread - 1)));
  return std::vector<long long>(picked.begin(), picked.end());
}

}  // namespace sweep_detail

SweepTest::Cut SweepTest::CallCut(const Step& step, long long call,
                                  const std::map<long long, std::string>& logged) const {
  Cut cut{step, Where::Call, false, static_cast<long>(call), Victim::LocalCall};
  const auto at = logged.find(call);
  if (at == logged.end()) return cut;
  cut.callKind = KindOf(at->second);
  for (auto c = logged.upper_bound(step.CountedFrom()); c != logged.end() && c->first <= call; ++c)
    cut.callNth += KindOf(c->second) == cut.callKind;
  return cut;
}

std::vector<SweepTest::Cut> SweepTest::AllCuts(const std::vector<Step>& steps,
                                               const std::map<long long, std::string>& logged) const {
  const Victim kVictims[] = {Victim::Broker, Victim::LocalServer, Victim::CentralStopped, Victim::CentralKilled};
  std::vector<Cut> cuts;
  // QXSANDBOX_SWEEP_WHERE="file,call" (say): only those kinds of cut.
  const char* where = getenv("QXSANDBOX_SWEEP_WHERE");
  const bool requests = !where || ListHas(where, "request");
  const bool files = !where || ListHas(where, "file");
  const bool calls = !where || ListHas(where, "call");
  for (const Step& s : steps) {
    for (bool after : {false, true}) {
      if (!requests || (after && OnlyReads(s.command))) continue;
      for (Victim v : kVictims) cuts.push_back(Cut{s, Where::Request, after, 0, v});
      // A row with a second user: his contact while each request is held.
      if (secondUserRow && !after) cuts.push_back(Cut{s, Where::Request, false, 0, Victim::SecondUser});
    }
    for (long k : files ? FileNths(s.files.size()) : std::vector<long>())
      for (Victim v : kVictims) cuts.push_back(Cut{s, Where::File, false, k, v});
    if (files && !s.files.empty())
      for (Victim v : kVictims) cuts.push_back(Cut{s, Where::File, true, static_cast<long>(s.files.size()), v});
    for (long long c : calls ? CallNths(s.callsFrom, s.callsTo) : std::vector<long long>())
      cuts.push_back(CallCut(s, c, logged));
  }
  return cuts;
}

std::vector<SweepTest::Cut> SweepTest::PickedCuts(const std::string& row, const std::vector<Row::Pick>& picks,
                                                  const std::vector<Step>& steps,
                                                  const std::map<long long, std::string>& logged) const {
  std::vector<Cut> cuts;
  for (const Row::Pick& pick : picks) {
    // "name#n": the n-th step of that name; after a '/', a call by its
    // kind, "op:file#k".
    const size_t slash = pick.step.find('/');
    const std::string stepPart = pick.step.substr(0, slash);
    const std::string callPart = slash == std::string::npos ? "" : pick.step.substr(slash + 1);
    const size_t hash = stepPart.find('#');
    const std::string name = stepPart.substr(0, hash);
    const int nth = hash == std::string::npos ? 1 : atoi(stepPart.c_str() + hash + 1);
    const auto at =
        std::find_if(steps.begin(), steps.end(), [&](const Step& s) { return s.Name() == name && s.occurrence == nth; });
    if (at == steps.end()) {
      ADD_FAILURE() << row << ": no step " << pick.step;
      continue;
    }
    if (pick.victim == Victim::LocalCall && !callPart.empty()) {
      // The kind's k-th call in the step, as the uncut run made it.
      const size_t colon = callPart.find(':');
      const size_t k = callPart.rfind('#');
      const std::string kind = callPart.substr(0, colon) + " " +
                               (colon == std::string::npos ? "" : callPart.substr(colon + 1, k - colon - 1));
      const long want = k == std::string::npos ? 1 : atol(callPart.c_str() + k + 1);
      long seen = 0;
      long long call = 0;
      for (auto c = logged.upper_bound(at->CountedFrom()); c != logged.end() && c->first <= at->callsTo && !call; ++c)
        if (KindOf(c->second) == kind && ++seen == want) call = c->first;
      if (!call) {
        if (pick.mayMiss) {
          printf("%s: %s makes %ld calls %s this run, not %ld: no cut there\n", row.c_str(), pick.step.c_str(), seen,
                 kind.c_str(), want);
          continue;
        }
        ADD_FAILURE() << row << ": " << pick.step << " makes " << seen << " calls " << kind << ", not " << want;
        continue;
      }
      cuts.push_back(CallCut(*at, call, logged));
    } else if (pick.victim == Victim::LocalCall) {
      const long long n = at->callsTo - at->callsFrom;
      const long long call = pick.nth > 0 ? at->callsFrom + pick.nth
                             : pick.nth < 0 ? at->callsTo + 1 + pick.nth
                                            : at->callsFrom + (n + 1) / 2;
      if (call <= at->callsFrom || call > at->callsTo) {
        if (pick.mayMiss) {
          printf("%s: %s has %lld calls of the local server this run, not call %d: no cut there\n", row.c_str(),
                 pick.step.c_str(), n, pick.nth);
          continue;
        }
        ADD_FAILURE() << row << ": " << pick.step << " has " << n << " calls of the local server, not call "
                      << pick.nth;
        continue;
      }
      cuts.push_back(CallCut(*at, call, logged));
    } else if (pick.nth != 0) {
      const long files = static_cast<long>(at->files.size());
      const long k = pick.nth > 0 ? pick.nth : files + 1 + pick.nth;
      if (k < 1 || k > files) {
        ADD_FAILURE() << row << ": " << pick.step << " changes " << files << " workspace files, not file "
                      << pick.nth;
        continue;
      }
      cuts.push_back(Cut{*at, Where::File, pick.after, k, pick.victim});
    } else {
      cuts.push_back(Cut{*at, Where::Request, pick.after, 0, pick.victim});
    }
    cuts.back().then = pick.then;
    cuts.back().damage = pick.damage;
    cuts.back().mayMiss = pick.mayMiss;
  }
  return cuts;
}

namespace sweep_detail {

// QXSANDBOX_SWEEP_CUT's first cut ("id phase victim"), and the settle's
// after " then ", each empty when none is named.
std::string OnlyCut(bool settle) {
  const char* only = getenv("QXSANDBOX_SWEEP_CUT");
  if (!only) return "";
  const std::string text = only;
  const size_t then = text.find(" then ");
  if (settle) return then == std::string::npos ? "" : text.substr(then + 6);
  return text.substr(0, then);
}

// A cut's share of a sweep run by n processes, by its name, not its place
// in the list: each shard learns the steps from an uncut run of its own.
bool InShard(const std::string& name) {
  int shard = 0, shards = 1;
  if (const char* s = getenv("QXSANDBOX_SWEEP_SHARD")) sscanf(s, "%d/%d", &shard, &shards);
  if (shards <= 1) return true;
  uint32_t h = 2166136261u;
  for (unsigned char ch : name) h = (h ^ ch) * 16777619u;
  return static_cast<int>(h % static_cast<uint32_t>(shards)) == shard;
}

}  // namespace sweep_detail

std::vector<SweepTest::Cut> SweepTest::CutsOf(const Row& row, const std::vector<Step>& steps) const {
  std::vector<Cut> cuts =
      WholeSweep(row.name) ? AllCuts(steps, calls) : PickedCuts(row.name, row.ciCuts, steps, calls);
  // QXSANDBOX_SWEEP_DAMAGE=1: each cut again with the records it leaves
  // damaged each way before the contacts.
  if (getenv("QXSANDBOX_SWEEP_DAMAGE") && std::string(getenv("QXSANDBOX_SWEEP_DAMAGE")) == "1") {
    const std::vector<Cut> plain = cuts;
    for (const Cut& c : plain) {
      if (c.damage != Damage::None || !c.then.empty()) continue;
      for (Damage d : {Damage::Unreadable, Damage::CutShort, Damage::LinesMissing, Damage::Fields}) {
        cuts.push_back(c);
        cuts.back().damage = d;
        cuts.back().damageSwept = true;
      }
    }
  }
  if (getenv("QXSANDBOX_SWEEP_STEPS")) printf("%s: %zu cuts in all\n", row.name.c_str(), cuts.size());
  // One cut again, as the table names it: "step phase victim" ("70 before
  // local server killed", "sand_u:submit#1/write:db.revpx#11 kill
  // local call killed").
  const std::string only = OnlyCut(false);
  std::vector<Cut> mine;
  for (const Cut& c : cuts)
    if (only.empty() ? InShard(row.name + " " + c.Named()) : c.Is(only)) mine.push_back(c);
  // A name that matches no cut runs none: that is no pass.
  if (!only.empty() && mine.empty())
    ADD_FAILURE() << row.name << ": QXSANDBOX_SWEEP_CUT names no cut of this row: \"" << only << "\"";
  return mine;
}

QxResult SweepTest::CutCommand(const std::vector<std::string>& command, long step, const std::string& name,
                              const std::string& conn, bool after, Victim victim, bool* reached) {
  return CutAt(command, step, name, conn, Where::Request, after, 0, victim, reached);
}

QxResult SweepTest::CutAt(const std::vector<std::string>& command, long step, const std::string& name,
                         const std::string& conn, Where where, bool after, long file, Victim victim, bool* reached) {
  return CutWhile([&] { return Sandboxed(command); }, step, name, conn, where, after, file, victim, reached);
}

std::string SweepTest::KindOf(const std::string& logged) const {
  const size_t space = logged.find(' ');
  std::string file = space == std::string::npos ? "-" : logged.substr(space + 1);
  if (file.rfind(scratch + "/", 0) == 0) file = file.substr(scratch.size() + 1);
  return FaultCallKind(logged.substr(0, space), file);
}

QxResult SweepTest::CutCallOfKind(const std::function<QxResult()>& run, long step, const std::string& name,
                                  const std::string& kind, long nth, std::string* killed) {
  // The step marks the count as it begins; the fault layer kills the nth
  // call of the kind after it, its number whatever it is in this run.
  Arm(step, "calls", false, name);
  unlink(Path("cuts/calls.log").c_str());
  SetCalls(0, -1);
  EXPECT_TRUE(NameSharedFaultKind(Path("cuts/calls"), kind, nth, -1));
  const QxResult said = run();
  WaitConnectionsEnded();
  SetCalls(kFarCall, -1);
  Disarm();
  *killed = KilledCall();
  return said;
}

std::string SweepTest::KilledCall() {
  std::istringstream in(Slurp(Path("cuts/calls.log")));
  for (std::string line; std::getline(in, line);) {
    std::istringstream words(line);
    long pid = 0;
    long long call = 0;
    std::string op, file, fault;
    words >> pid >> call >> op >> file >> fault;
    if (fault != "KILL") continue;
    killedPids.insert(static_cast<pid_t>(pid));
    return std::to_string(call) + " " + KindOf(op + " " + file);
  }
  return "";
}

QxResult SweepTest::CutWhile(const std::function<QxResult()>& run, long step, const std::string& name,
                             const std::string& conn, Where where, bool after, long file, Victim victim,
                             bool* reached) {
  if (where == Where::Call) {
    // The local server's process making the call dies at it; the command
    // goes on as it can.
    Arm(0, "before", false);
    unlink(Path("cuts/calls.log").c_str());
    SetCalls(0, file);
    const QxResult said = run();
    WaitConnectionsEnded();
    SetCalls(kFarCall, -1);
    Disarm();
    const std::string killed = KilledCall();
    if (reached) *reached = !killed.empty() && atol(killed.c_str()) == file;
    return said;
  }
  const bool centralVictim = victim == Victim::CentralStopped || victim == Victim::CentralKilled;
  const bool centralStep = conn == "cent";
  // A reply the victim's own server sent goes with it.
  const bool lose = where == Where::Request && after &&
                    ((centralVictim && centralStep) ||
                     (victim == Victim::LocalServer && !centralStep && conn != "fwd" && conn != "trig"));
  const char* phase = where == Where::File ? (after ? "filedone" : "file") : after ? "after" : "before";
  Arm(step, phase, lose, name, where == Where::File ? file : 0);
  QxResult said;
  std::atomic<bool> done(false);
  std::thread running([&] {
    said = run();
    done = true;
  });
  pid_t stopped = 0;
  secondSaid.clear();
  for (const long long deadline = SweepNowMs() + 150000; !done && SweepNowMs() < deadline; usleep(5000)) {
    stopped = static_cast<pid_t>(atoi(Slurp(Path("cuts/stopped")).c_str()));
    if (stopped > 0 && ProcessState(stopped) == 'T') break;
    stopped = 0;
  }
  if (stopped > 0) {
    switch (victim) {
      case Victim::Broker: {
        // The processes killed, whose temporaries stay (CheckWorkspace).
        const auto killClient = [this](pid_t pid) {
          killedPids.insert(pid);
          killedClients.insert(pid);
        };
        const auto killGroup = [&](pid_t group) {
          for (pid_t pid : SandboxProcesses())
            if (getpgid(pid) == group) {
              if (IsLocalServer(pid))
                killedPids.insert(pid);
              else
                killClient(pid);
            }
          kill(-group, SIGKILL);
        };
        if (const pid_t group = ListenerGroup(brokerPort)) {
          killGroup(group);
          // A start settling is no process of the broker's group: it is
          // the broker's program as well, and dies with it.
          if (Alive(stopped) && getpgid(stopped) != group && HoldsFlock(stopped, sbRoot + "/qxsandbox.settle.lock")) {
            killClient(stopped);
            kill(stopped, SIGKILL);
          }
        } else {
          // No broker listens yet (a start settling before it serves):
          // the stopped process's group is the broker's.
          const pid_t own = getpgid(stopped);
          killClient(stopped);
          if (own > 0 && own != getpgrp())
            killGroup(own);
          else
            kill(stopped, SIGKILL);
        }
        break;
      }
      case Victim::LocalServer:
        for (pid_t pid : KillLocalServerProcesses()) killedPids.insert(pid);
        break;
      case Victim::CentralStopped:
        kill(-ServerPid(), SIGTERM);
        break;
      case Victim::CentralKilled:
        KillServer();
        break;
      case Victim::LocalCall:
        break;
      case Victim::SecondUser: {
        // Meanwhile: his contact, which must not wait for the one held.
        const QxResult bob = AsBob({"opened"});
        secondSaid = std::to_string(bob.status) + " " + bob.out + bob.err;
        break;
      }
    }
    // A stopped process outside the broker's group (a trigger program)
    // goes on too.
    if (Alive(stopped)) kill(stopped, SIGCONT);
    if (victim == Victim::CentralStopped) WaitServerExit();
  }
  running.join();
  Disarm();
  if (stopped && centralVictim) RestartServer();
  if (reached) *reached = stopped > 0;
  return said;
}

QxResult SweepTest::MakeCut(const std::function<QxResult()>& run, const Cut& cut, bool* reached,
                             std::string* finding) {
  finding->clear();
  if (cut.where == Where::Call && !cut.callKind.empty()) {
    std::string killed;
    // Counted from the step's mark, or from its connection's making.
    const bool fromConnect = cut.step.connectNth > 0;
    const QxResult said =
        CutCallOfKind(run, fromConnect ? cut.step.connectNth : cut.step.occurrence,
                      fromConnect ? cut.step.conn + ":connect" : cut.step.Name(), cut.callKind, cut.callNth, &killed);
    *reached = !killed.empty();
    killedAt[&cut] = killed.substr(0, killed.find(' '));
    // The call killed is the one named, whatever its number in this run.
    const std::string kind = killed.substr(killed.find(' ') + 1);
    if (*reached && kind != cut.callKind) *finding = "(killed at " + kind + ", not " + cut.callKind + ")";
    if (*reached && getenv("QXSANDBOX_SWEEP_STEPS"))
      printf("    killed call %s (uncut c%ld)\n", killed.c_str(), cut.nth);
    return said;
  }
  const QxResult said =
      CutWhile(run, cut.step.number, "", cut.step.conn, cut.where, cut.after, cut.nth, cut.victim, reached);
  // The steps of this run must be those of the uncut one up to the cut.
  if (cut.where != Where::Call) {
    for (const Step& s : Steps()) {
      if (s.number != cut.step.number) continue;
      if (s.Name() != cut.step.Name())
        *finding = "(cut at " + s.Name() + ", not " + cut.step.Name() + ")";
      else if (cut.where == Where::File && *reached &&
               (s.files.size() < static_cast<size_t>(cut.nth) ||
                s.files[static_cast<size_t>(cut.nth) - 1] != cut.step.files[static_cast<size_t>(cut.nth) - 1]))
        *finding = "(cut at another file than " + cut.step.files[static_cast<size_t>(cut.nth) - 1] + ")";
      if (!finding->empty() && getenv("QXSANDBOX_SWEEP_STEPS"))
        for (const Step& t : Steps()) printf("    %ld %s\n", t.number, t.Name().c_str());
    }
  }
  return said;
}

std::vector<std::string> SweepTest::RunCut(const Row& row, const Cut& cut, int index, QxResult* told,
                                           const Cut* settle, SettleRun* learn) {
  std::vector<std::string> findings(7);
  killedAt.clear();
  killedPids.clear();
  killedClients.clear();
  Restore();
  if (HasFatalFailure()) {
    findings[3] = "the copy could not be restored";
    return findings;
  }
  bool reached = false;
  std::string stepFinding;
  const std::vector<std::string> command = Filled(row.command);
  const QxResult said = MakeCut([&] { return Sandboxed(command); }, cut, &reached, &stepFinding);
  const pid_t stopped = reached ? 1 : 0;
  *told = said;
  findings[4] = stopped ? stepFinding : "(cut not reached)";
  // The second user's contact while the command was held says what it
  // says with nothing left.
  if (stopped && cut.victim == Victim::SecondUser &&
      secondSaid != std::to_string(secondUncut.status) + " " + secondUncut.out + secondUncut.err)
    findings[4] = "the second user's contact said: " + Brief(secondSaid);

  // (e) at the cut, before any contact.
  const World atCut = CaptureCentral();
  std::string e = CheckSaid(said.out + said.err, said.status, atCut, true);
  std::string b;
  if (atCut.central != before.central && atCut.central != finished.central) b = "central holds part of the change";

  // The contacts, a kind of its own first by turns; a dead broker or
  // local server needs the start first.
  std::vector<std::string> kinds = {"start", "info", "opened", "routed"};
  std::rotate(kinds.begin(), kinds.begin() + index % 4, kinds.end());
  if (stopped && (cut.victim == Victim::Broker || cut.victim == Victim::LocalServer)) {
    kinds.erase(std::find(kinds.begin(), kinds.end(), "start"));
    kinds.insert(kinds.begin(), "start");
  }
  std::vector<std::string> damaged(7);
  if (cut.damage != Damage::None && stopped && !learn) {
    DamagePhase(row, cut.damage, kinds, damaged);
    if (HasFatalFailure()) return damaged;
  }
  if (learn) {
    // What the cut left to settle, and the first contact's steps uncut.
    for (const std::string& r : RootRecords())
      learn->recordLeft = learn->recordLeft || (!before.rootRecords.count(r) && !finished.rootRecords.count(r));
    if (!learn->recordLeft) return findings;
    kinds.resize(1);
  }
  // Checked after the first contact: after the second when the first was
  // cut in its settle, which the next ones must settle.
  const size_t firstChecked = settle ? 1 : 0;
  std::string contacts;
  for (size_t k = 0; k < kinds.size(); ++k) {
    QxResult r;
    bool startFailed = false;
    auto contact = [&] {
      QxResult c;
      if (kinds[k] == "start") {
        // A start of a running sandbox says so and is no failure.
        startFailed = !StartSeam(&c) && !Contains(c.out + c.err, "already running");
      } else {
        c = Sandboxed(kinds[k] == "info" ? std::vector<std::string>{"info"}
                                         : kinds[k] == "opened" ? std::vector<std::string>{"opened"}
                                                                : Filled(row.routed));
      }
      return c;
    };
    if (k == 0 && learn) {
      Arm(0, "before", false);
      SetCalls(0, 0);
      r = contact();
      WaitConnectionsEnded();
      Disarm();
      // The settle's own steps: those sent under its lock.
      for (const Step& s : Steps())
        if (s.settling) learn->steps.push_back(s);
      learn->calls = CallsLogged();
      SetCalls(kFarCall, -1);
      return findings;
    }
    if (k == 0 && settle) {
      bool settleReached = false;
      std::string settleFinding;
      r = MakeCut(contact, *settle, &settleReached, &settleFinding);
      *told = r;
      if (!settleReached) findings[4] = "(settle cut not reached)";
      else if (!settleFinding.empty()) findings[4] = settleFinding;
      // A start cut short is no failure of the start; a dead broker or
      // local server needs a start next.
      startFailed = false;
      // The second user's contact made meanwhile says what it says with
      // nothing left, and waits for nothing.
      if (settleReached && settle->victim == Victim::SecondUser &&
          secondSaid != std::to_string(secondUncut.status) + " " + secondUncut.out + secondUncut.err)
        findings[4] = "the second user's contact said: " + Brief(secondSaid);
      if (settleReached && (settle->victim == Victim::Broker || settle->victim == Victim::LocalServer)) {
        const auto next = std::find(kinds.begin() + 1, kinds.end(), "start");
        if (next != kinds.end()) kinds.erase(next);
        kinds.insert(kinds.begin() + 1, "start");
      }
    } else {
      r = contact();
    }
    if (startFailed && b.empty()) b = "start failed: " + Brief(r.out + r.err);
    contacts += r.out + r.err;
    if (k != firstChecked) continue;
    {
      World left;
      CaptureLeft(left);
      const std::string f = LeftOver(left, row, contacts, kinds[k] == "start");
      if (!f.empty()) findings[5] = "after " + kinds[k] + ": " + f;
      if (left.own != before.own) findings[6] = "after " + kinds[k] + ": " + left.own;
    }
    if (!b.empty()) continue;
    const World c = CaptureCentral();
    if (c.central != before.central && c.central != finished.central)
      b = "after " + kinds[k] + ": central holds part of the change";
    else if (!c.centralOpened.empty())
      b = "after " + kinds[k] + ": " + std::to_string(c.centralOpened.size()) + " files open on central";
    else if (c.centralPendingEmpty)
      b = "after " + kinds[k] + ": an empty central change is pending:" + c.emptyPending;
    else if (!c.twins.empty() && (c.twins != finished.twins || c.centralPending != finished.centralPending))
      b = "after " + kinds[k] + ": central holds a shelf other than the whole one";
  }
  findings[1] = b;

  World now = Capture();
  findings[0] = CheckWorkspace(now);
  findings[2] = CheckContent(row, before);
  // (f) what the local server and the root hold after the contacts, and
  // (g) the user's own change, as after the first one.
  if (getenv("QXSANDBOX_SWEEP_STEPS")) printf("  the contacts said:\n%s  after the contacts:\n", contacts.c_str());
  const std::string leftNow = LeftOver(now, row, contacts, false);
  if (findings[5].empty() && !leftNow.empty()) findings[5] = "after the contacts: " + leftNow;
  if (findings[6].empty() && now.own != before.own) findings[6] = "after the contacts: " + now.own;
  if (e.empty()) {
    const std::string later = CheckSaid(contacts, 0, now, false);
    if (!later.empty()) e = "contact " + later;
  }
  if (findings[4].empty()) findings[4] = e;

  std::string d = now.Differences(finished);
  if (!d.empty()) {
    if (getenv("QXSANDBOX_SWEEP_STEPS")) {
      printf("    stream %s; opened:", now.stream.c_str());
      int shown = 0;
      for (const std::string& o : now.localOpened)
        if (shown++ < 3) printf(" [%s]", o.c_str());
      printf(" (%zu); pending:", now.localOpened.size());
      for (const std::string& p : now.localPending) printf(" [%s]", p.c_str());
      printf("; uncut pending:");
      for (const std::string& p : finished.localPending) printf(" [%s]", p.c_str());
      printf("\ncontacts said: %s\n", contacts.c_str());
    }
    const QxResult again = row.retry(*this);
    if (again.status != 0) {
      d = "retry failed (" + d + "): " + Brief(again.out + again.err);
    } else {
      World retried = Capture();
      // The retry's own temporaries are checked as the cut's are.
      const std::string strayAfter = CheckWorkspace(retried, false);
      if (findings[0].empty() && !strayAfter.empty()) findings[0] = "after the retry: " + strayAfter;
      d = retried.Differences(finished);
      if (!d.empty()) d = "after the retry: " + d;
      if (findings[2].empty()) findings[2] = CheckContent(row, before);
      if (findings[6].empty() && retried.own != before.own) findings[6] = "after the retry: " + retried.own;
    }
  }
  findings[3] = d;
  // A process the cut killed while it held a temporary in its TEMP (the
  // scratch folder's run.tmp) leaves it there, as any program killed does;
  // noted with the workspace's and taken away.
  if (DIR* dir = opendir(TempOf("run").c_str())) {
    std::vector<std::string> dead;
    while (dirent* entry = readdir(dir)) {
      unsigned pid = 0, n = 0;
      char rest = 0;
      if (sscanf(entry->d_name, "tmp.%u.%u%c", &pid, &n, &rest) == 2 && kill(static_cast<pid_t>(pid), 0) != 0 &&
          errno == ESRCH)
        dead.push_back(entry->d_name);
    }
    closedir(dir);
    for (const std::string& name : dead) {
      printf("    stray temporary left in TEMP: %s\n", name.c_str());
      ++strayTemporaries;
      if (findings[0].empty() && !KilledWriter(name))
        findings[0] = "stray temporary " + name + " in TEMP of a process the case did not kill";
      unlink((TempOf("run") + "/" + name).c_str());
    }
  }
  // What the contacts with the records damaged found comes first.
  for (size_t i = 0; i < findings.size(); ++i)
    if (!damaged[i].empty()) findings[i] = findings[i].empty() ? damaged[i] : damaged[i] + "; " + findings[i];
  return findings;
}

void SweepTest::DamagePhase(const Row& row, Damage damage, std::vector<std::string>& kinds,
                            std::vector<std::string>& findings) {
  if (damage == Damage::Fields) {
    FieldDamagePhase(kinds, findings);
    return;
  }
  struct Left {
    std::string path;
    std::string whole;
    std::string damaged;  // what is there instead ("" for a link)
  };
  std::vector<Left> left;
  for (const std::string& r : RootRecords()) {
    const bool note = r.size() > 5 && r.compare(r.size() - 5, 5, ".note") == 0;
    if (note && !before.rootRecords.count(r) && !finished.rootRecords.count(r))
      left.push_back(Left{sbRoot + "/" + r, Slurp(sbRoot + "/" + r), ""});
  }
  if (left.empty()) {
    findings[5] = "(no record to damage)";
    return;
  }
  for (Left& l : left) {
    std::vector<std::string> lines;
    for (size_t at = 0; at < l.whole.size(); at = l.whole.find('\n', at) + 1)
      lines.push_back(l.whole.substr(at, l.whole.find('\n', at) - at + 1));
    unlink(l.path.c_str());
    switch (damage) {
      case Damage::Unreadable:
        // A link in its place: nothing is read through one, the owner's
        // rights aside.
        WriteFile("cuts/record.copy", l.whole);
        EXPECT_EQ(symlink(Path("cuts/record.copy").c_str(), l.path.c_str()), 0);
        break;
      case Damage::CutShort:
        l.damaged = l.whole.substr(0, l.whole.size() / 2);
        break;
      case Damage::LinesMissing: {
        // What names a change goes; else its second line.
        bool dropped = false;
        for (size_t i = 0; i < lines.size(); ++i) {
          bool names = false;
          for (const char* field : {"local ", "kept ", "central ", "making ", "left "})
            names = names || lines[i].rfind(field, 0) == 0;
          if (names) {
            dropped = true;
            continue;
          }
          l.damaged += lines[i];
        }
        if (!dropped) {
          l.damaged.clear();
          for (size_t i = 0; i < lines.size(); ++i)
            if (i != 1) l.damaged += lines[i];
        }
        break;
      }
      case Damage::None:
      case Damage::Fields:
        break;
    }
    if (damage != Damage::Unreadable) WriteFile(l.path.substr(scratch.size() + 1), l.damaged);
  }
  // A server the cut killed is back after the start: what is compared is
  // what the contacts find from there on.
  const bool serverGone = kinds.front() == "start";
  std::string said;
  QxResult first;
  if (serverGone) {
    StartSeam(&first);
    said += first.out + first.err;
  }
  const World atDamage = Capture();
  std::vector<QxResult> contacts;
  if (serverGone) contacts.push_back(first);
  contacts.push_back(Sandboxed({"info"}));
  contacts.push_back(Sandboxed({"opened"}));
  contacts.push_back(Sandboxed(Filled(row.routed)));
  for (const QxResult& c : contacts)
    for (const Left& l : left)
      if (!Contains(c.out + c.err, l.path + " of a ") || !Contains(c.out + c.err, "To see to it by hand: "))
        findings[4] = "a contact did not name the damaged " + l.path.substr(l.path.rfind('/') + 1) + ": " +
                      Brief(c.out + c.err);
  for (const Left& l : left) {
    struct stat st;
    const bool there = lstat(l.path.c_str(), &st) == 0;
    const bool same = there && (damage == Damage::Unreadable ? S_ISLNK(st.st_mode) : Slurp(l.path) == l.damaged);
    if (!same) findings[5] = "the damaged " + l.path.substr(l.path.rfind('/') + 1) + (there ? " was changed" : " is gone");
  }
  const std::string moved = Capture().Differences(atDamage);
  if (!moved.empty()) findings[0] = "settled though damaged: " + moved;
  // Whole again, the contacts and checks of every cut follow.
  for (const Left& l : left) {
    unlink(l.path.c_str());
    WriteFile(l.path.substr(scratch.size() + 1), l.whole);
    chmod(l.path.c_str(), 0600);
  }
}

void SweepTest::FieldDamagePhase(const std::vector<std::string>& kinds, std::vector<std::string>& findings) {
  std::vector<std::pair<std::string, std::string>> left;  // path, whole text
  for (const std::string& r : RootRecords()) {
    const bool note = r.size() > 5 && r.compare(r.size() - 5, 5, ".note") == 0;
    if (note && !before.rootRecords.count(r) && !finished.rootRecords.count(r))
      left.emplace_back(sbRoot + "/" + r, Slurp(sbRoot + "/" + r));
  }
  if (left.empty()) {
    findings[5] = "(no record to damage)";
    return;
  }
  // A server the cut killed is back first.
  if (kinds.front() == "start") {
    QxResult started;
    StartSeam(&started);
  }
  // A change of another client of hers, which no command of the row made.
  QxOptions other;
  other.client = "alice-other";
  other.dir = "ws";
  other.input = "Client: alice-other\nOwner: alice\nRoot: " + Path("ws-other") + "\nStream: " +
                [&] {
                  for (const auto& r : LocalRecords({"client", "-o"}))
                    if (r.count("Stream")) return r.at("Stream");
                  return std::string();
                }() +
                "\n";
  ViaLocal({"client", "-i"}, other);
  other.input = "Change: new\nClient: alice-other\nUser: alice\nStatus: new\nDescription:\n\tOther\n";
  const std::string made = ViaLocal({"change", "-i"}, other).out;
  const std::string otherChange = made.size() > 7 ? made.substr(7, made.find(' ', 7) - 7) : "99998";
  const std::string own = values.count("own") ? values["own"] : "99997";
  int variants = 0;
  for (const auto& record : left) {
    const std::string& path = record.first;
    const std::string& whole = record.second;
    const std::vector<std::pair<std::string, std::string>> texts =
        DamagedRecords(whole, {{"her own change", own}, {"another client's", otherChange}});
    const std::string file = path.substr(path.rfind('/') + 1);
    // What a contact says of the whole record when that record stays (a
    // half-made first mirror is told until its integ finishes it), found
    // when a damaged one is kept unnamed: such a one is the same record
    // as an older broker wrote it (no count line) only if it says exactly
    // that. "" until found; a whole one that does not stay says nothing a
    // damaged one may.
    std::string wholeSaid;
    bool wholeAsked = false;
    const auto saidOfWhole = [&] {
      if (wholeAsked) return wholeSaid;
      wholeAsked = true;
      unlink(path.c_str());
      WriteFile(path.substr(scratch.size() + 1), whole);
      chmod(path.c_str(), 0600);
      const QxResult contact = Sandboxed({"opened"});
      struct stat st;
      if (lstat(path.c_str(), &st) == 0 && Slurp(path) == whole) wholeSaid = contact.out + contact.err;
      return wholeSaid;
    };
    for (const auto& text : texts) {
      ++variants;
      unlink(path.c_str());
      WriteFile(path.substr(scratch.size() + 1), text.second);
      chmod(path.c_str(), 0600);
      // A contact goes on without the settle while another process (the
      // scheduler) holds it and the record is not its own workspace's: the
      // next one settles or names it.
      std::string said;
      struct stat st;
      bool kept = true;
      for (int tries = 0; kept && tries < 20; ++tries) {
        const QxResult contact = Sandboxed({"opened"});
        said = contact.out + contact.err;
        kept = lstat(path.c_str(), &st) == 0;
        if (Contains(said, path)) break;
      }
      if (getenv("QXSANDBOX_SWEEP_STEPS"))
        printf("    %s %s: %s; said: %s\n", file.c_str(), text.first.c_str(), kept ? (Slurp(path) == text.second ? "kept" : "changed") : "gone", said.c_str());
      if (kept) {
        if (Slurp(path) != text.second && findings[5].empty())
          findings[5] = "the record " + file + " " + text.first + " was changed";
        if ((!(Contains(said, path + " of a ") || Contains(said, path + " is of a ")) ||
             !Contains(said, "To see to it by hand: ")) &&
            findings[4].empty() && (saidOfWhole().empty() || said != saidOfWhole()))
          findings[4] = "a contact did not name " + file + " " + text.first + ": " + Brief(said);
      }
      if (OwnChange() != before.own && findings[6].empty())
        findings[6] = "the user's own change changed with " + file + " " + text.first + ": " + OwnChange();
    }
  }
  printf("%d damaged records made\n", variants);
  // Whole again, the contacts and checks of every cut follow.
  for (const auto& record : left) {
    unlink(record.first.c_str());
    WriteFile(record.first.substr(scratch.size() + 1), record.second);
    chmod(record.first.c_str(), 0600);
  }
  other.input.clear();
  ViaLocal({"change", "-d", "-f", otherChange}, other);
  other.client = "alice-ws";
  ViaLocal({"client", "-d", "-f", "alice-other"}, other);
}

std::string SweepTest::TablePath() const {
  const char* path = getenv("QXSANDBOX_SWEEP_TABLE");
  return path ? path : "";
}

void SweepTest::Report(const Row& row, const Cut& cut, const std::vector<std::string>& findings,
                       const QxResult& said, const Cut* settle) {
  // The last thing the cut command (or the settle's contact) said.
  std::string last = LastLine(said.err.empty() ? said.out : said.err);
  auto where = [this](const Cut& c) {
    std::string at = c.Id();
    if (c.where == Where::Request || c.where == Where::File) at += " " + c.step.Name();
    if (c.where == Where::File) at += " " + c.step.files[static_cast<size_t>(c.nth) - 1];
    // The call's number in the uncut run and in this one, for the log.
    if (c.where == Where::Call && !c.callKind.empty())
      at += " (uncut c" + std::to_string(c.nth) + (killedAt.count(&c) ? ", killed c" + killedAt.at(&c) : "") + ")";
    return at;
  };
  std::string line = "| " + row.name + " | " + where(cut) + " | " + cut.Phase() + " | " + VictimName(cut.victim) +
                     (cut.damage == Damage::None ? "" : std::string(", record ") + DamageName(cut.damage));
  // A cut in the settle after it: as QXSANDBOX_SWEEP_CUT names the pair,
  // "... then id phase victim".
  if (settle)
    line += " then " + where(*settle) + " " + settle->Phase() + " " + VictimName(settle->victim);
  line += " | " + std::to_string(said.status) + " " + last;
  for (const std::string& f : findings) line += " | " + (f.empty() ? std::string("ok") : f);
  line += " |\n";
  fputs(line.c_str(), stdout);
  fflush(stdout);
  const std::string table = TablePath();
  if (!table.empty()) {
    std::ofstream out(table, std::ios::app);
    out << line;
  }
}

void SweepTest::RunRow(const Row& row) {
  ASSERT_NO_FATAL_FAILURE(row.prepare(*this));
  ASSERT_TRUE(AliceTicketForLocalPort());
  secondUserRow = row.secondUser;
  if (row.secondUser) {
    std::string stream;
    for (const auto& r : LocalRecords({"client", "-o"}))
      if (r.count("Stream")) stream = r.at("Stream");
    ASSERT_NO_FATAL_FAILURE(AddSecondUser(stream));
    secondUncut = AsBob({"opened"});
  }
  ASSERT_NO_FATAL_FAILURE(MakeOwnChange(row.ownClient, row.ownStream));
  const auto newest = CentralRecords({"changes", "-m1", "-s", "submitted"});
  centralNewest = newest.empty() ? 0 : atoi(newest.front().at("change").c_str());
  ASSERT_NO_FATAL_FAILURE(Snapshot());
  userDescriptions.clear();
  for (size_t i = 0; i + 1 < row.command.size(); ++i)
    if (row.command[i] == "-d") userDescriptions.insert(row.command[i + 1]);
  strayTemporaries = 0;
  emptyTemporaries = 0;

  // The uncut run: its steps and its end.
  ASSERT_NO_FATAL_FAILURE(Restore());
  before = Capture();
  Arm(0, "before", false);
  SetCalls(0, 0);
  const QxResult uncut = Sandboxed(Filled(row.command));
  ASSERT_NO_FATAL_FAILURE(WaitConnectionsEnded());
  Disarm();
  const std::vector<Step> steps = Steps();
  calls = CallsLogged();
  SetCalls(kFarCall, -1);
  ASSERT_EQ(uncut.status, 0) << uncut.out << uncut.err;
  ASSERT_FALSE(steps.empty());
  finished = Capture();
  ASSERT_NE(before.Differences(finished), "");
  ASSERT_EQ(CheckContent(row, before), "");
  // The row's own change is one the command does not touch.
  ASSERT_NE(before.own, "");
  ASSERT_EQ(finished.own, before.own) << "the command touched the user's own change";
  size_t files = 0;
  for (const Step& s : steps) files += s.files.size();
  printf("%s: %zu steps uncut, %zu workspace files changed by the broker, %lld calls of the local server, %d files\n",
         row.name.c_str(), steps.size(), files, steps.back().callsTo, FileCount());
  if (getenv("QXSANDBOX_SWEEP_STEPS"))
    for (const Step& s : steps)
      printf("  %ld %s: %zu files, calls %lld-%lld%s\n", s.number, s.Name().c_str(), s.files.size(), s.callsFrom + 1,
             s.callsTo, Counted(s).c_str());

  int index = 0;
  int failed = 0;
  // A pick is a step of the uncut run just made: a cut that missed it tests
  // nothing, so only the whole sweep lets one pass as a note.
  const bool whole = WholeSweep(row.name);
  const std::vector<Cut> cuts = CutsOf(row, steps);
  // QXSANDBOX_SWEEP_SETTLE=1: for each cut that leaves a record, every cut
  // of the first contact's settle after it, in place of the cut alone.
  const bool settleAll = getenv("QXSANDBOX_SWEEP_SETTLE") && std::string(getenv("QXSANDBOX_SWEEP_SETTLE")) == "1";
  int settled = 0, settleHeld = 0, noRecord = 0;
  // The cuts in the settle after each first cut, learnt first and then
  // made by turns, so that a run stopped early has some of each.
  struct InSettle {
    const Cut* first;
    int index;
    std::vector<Cut> cuts;
  };
  std::vector<InSettle> inSettle;
  for (const Cut& cut : cuts) {
    SCOPED_TRACE(row.name + " " + cut.Named());
    QxResult said;
    // A cut whose records are damaged first is no cut to learn a settle
    // from: its contacts differ.
    if ((settleAll && cut.damage == Damage::None) || !cut.then.empty()) {
      SettleRun learnt;
      RunCut(row, cut, index, &said, nullptr, &learnt);
      if (HasFatalFailure()) return;
      if (getenv("QXSANDBOX_SWEEP_STEPS"))
        for (const Step& s : learnt.steps)
          printf("  settle %ld %s: %zu files, calls %lld-%lld%s\n", s.number, s.Name().c_str(), s.files.size(),
                 s.callsFrom + 1, s.callsTo,
                 Counted(s).c_str());
      if (!learnt.recordLeft || learnt.steps.empty()) {
        // A pick that leaves nothing to settle tests nothing.
        if (!cut.then.empty()) ADD_FAILURE() << row.name << ": " << cut.Named() << " leaves no record to settle";
        printf("%s: %s leaves %s\n", row.name.c_str(), cut.Named().c_str(),
               learnt.recordLeft ? "a record that the first contact settles without a request" : "no record");
        ++noRecord;
      } else {
        std::vector<Cut> made = cut.then.empty() ? AllCuts(learnt.steps, learnt.calls)
                                                 : PickedCuts(row.name, cut.then, learnt.steps, learnt.calls);
        const std::string only = OnlyCut(true);
        if (!only.empty())
          made.erase(std::remove_if(made.begin(), made.end(), [&](const Cut& c) { return !c.Is(only); }),
                     made.end());
        printf("%s: %s leaves a record; %zu cuts in its settle\n", row.name.c_str(), cut.Named().c_str(), made.size());
        fflush(stdout);
        inSettle.push_back(InSettle{&cut, index, made});
      }
      ++index;
      continue;
    }
    std::vector<std::string> findings = RunCut(row, cut, index++, &said);
    if (HasFatalFailure()) return;
    bool bad = false;
    for (const std::string& f : findings)
      bad = bad || (!f.empty() && (f[0] != '(' || !(whole || (cut.damageSwept && f == "(no record to damage)") ||
                                                    (cut.mayMiss && f == "(cut not reached)"))));
    Report(row, cut, findings, said);
    if (bad) ++failed;
  }
  for (size_t turn = 0;; ++turn) {
    bool any = false;
    for (const InSettle& in : inSettle) {
      if (turn >= in.cuts.size()) continue;
      any = true;
      const Cut& s = in.cuts[turn];
      SCOPED_TRACE(row.name + " " + in.first->Named() + " then " + s.Named());
      QxResult said;
      std::vector<std::string> findings = RunCut(row, *in.first, in.index, &said, &s);
      if (HasFatalFailure()) return;
      // The settle's whole sweep only notes a cut it did not reach, as the
      // whole sweep does.
      bool bad = false;
      for (const std::string& f : findings) bad = bad || (!f.empty() && (f[0] != '(' || !(whole || settleAll)));
      Report(row, *in.first, findings, said, &s);
      ++settled;
      if (bad)
        ++failed;
      else
        ++settleHeld;
    }
    if (!any) break;
  }
  // A settle cut named that no settle made tests nothing either.
  if (!OnlyCut(true).empty() && settled == 0)
    ADD_FAILURE() << row.name << ": QXSANDBOX_SWEEP_CUT names no cut of a settle of this row: \"" << OnlyCut(true)
                  << "\"";
  if (strayTemporaries)
    printf("%s: %d stray temporaries left in the workspace or TEMP by processes a cut killed, which alone remove "
           "their own (a case fails on any other); %d of them empty, each accepted only as a client's the case killed "
           "in a transfer before its first byte\n",
           row.name.c_str(), strayTemporaries, emptyTemporaries);
  if (settled || noRecord)
    printf("%s: %d of %d cuts in the settle held; %d first cuts left no record to settle\n", row.name.c_str(),
           settleHeld, settled, noRecord);
  EXPECT_EQ(failed, 0) << "cuts that broke an invariant (the table above)";
}
