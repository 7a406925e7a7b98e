// Several workspaces submit at once while the server's connection processes
// are killed with SIGKILL at random moments; then the server dies whole and
// starts again. Every submit a client saw succeed must be there whole, one
// cut short wholly there or wholly absent, the tables clean, and the last
// checkpoint replayed with the journal must give the same tables.
//
// The moments come from a seeded generator; QX_STRESS_SEED repeats a run
// (timing still varies), and every failure names the seed.

#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "server/db/dbquery.h"
#include "server/db/dbtable.h"
#include "server/dm/dmcontext.h"
#include "server/dm/dmrows.h"
#include "server/dm/dmtables.h"
#include "tests/e2e/e2edepot.h"
#include "tests/support/waituntil.h"

namespace {

constexpr int kClients = 10;
constexpr int kAttempts = 5;  // per client: 50 submits in all
constexpr int kTries = 25;     // of a command other than submit before a client gives up
constexpr int kStormSeconds = 60;   // of kills; then the clients finish in peace
constexpr int kFinishSeconds = 120;

std::string ClientName(int k) { return "c" + std::to_string(k); }

// The text client k writes into file (its depot path) at attempt i: it
// names all three, so a revision that holds another attempt's bytes shows.
std::string Content(int k, int i, const std::string& file) {
  std::string out;
  const int lines = 2 + static_cast<int>(std::hash<std::string>()(file) % 23) + i;
  for (int n = 0; n < lines; ++n)
    out += "client " + std::to_string(k) + " attempt " + std::to_string(i) + " " + file + " line " +
           std::to_string(n) + "\n";
  return out;
}

// What one client tried: an attempt's files (depot paths), whether the
// client saw it succeed, and the change it was told.
struct Attempt {
  int client = 0;
  int index = 0;
  bool ok = false;
  int change = 0;
  std::vector<std::string> files;
  std::string Description() const { return ClientName(client) + "-" + std::to_string(index); }
};

// "Change 12 submitted." or "Change 12 renamed change 15 and submitted.".
int SubmittedChange(const std::string& out) {
  size_t at = out.find(" renamed change ");
  if (at != std::string::npos) return std::atoi(out.c_str() + at + 16);
  at = out.rfind("Change ");
  if (at == std::string::npos || out.find(" submitted.", at) == std::string::npos) return 0;
  return std::atoi(out.c_str() + at + 7);
}

class SubmitStressTest : public DepotTest {
 protected:
  // The programs' leak checks at exit are for the functional tests: here
  // they only slow the storm, and a killed process never reaches them.
  void SetUp() override {
    const char* was = getenv("ASAN_OPTIONS");
    if (was) saved = was;
    setenv("ASAN_OPTIONS", (saved + (saved.empty() ? "" : ":") + "detect_leaks=0").c_str(), 1);
    DepotTest::SetUp();
  }
  void TearDown() override {
    DepotTest::TearDown();
    if (saved.empty()) unsetenv("ASAN_OPTIONS");
    else setenv("ASAN_OPTIONS", saved.c_str(), 1);
  }
  std::string saved;

  // The children of the server: the processes serving its connections.
  std::vector<pid_t> Connections() {
    std::vector<pid_t> out;
    const pid_t server = ServerPid();
    if (server < 0) return out;
    std::ifstream in("/proc/" + std::to_string(server) + "/task/" + std::to_string(server) +
                     "/children");
    for (pid_t p; in >> p;) out.push_back(p);
    return out;
  }

  // A command that the kills may cut short, tried until it goes through.
  bool Retry(const std::vector<std::string>& command, const QxOptions& o) {
    for (int t = 0; t < kTries; ++t)
      if (Qx(command, o).status == 0) return true;
    return false;
  }

  // Reverts whatever the workspace has opened, until nothing is; what it
  // saw last when it gives up.
  bool Clean(const QxOptions& o, std::string* last) {
    const std::string all = "//" + o.client + "/...";
    for (int t = 0; t < kTries; ++t) {
      QxResult v = Qx({"revert", all}, o);
      QxResult r = Qx({"opened", all}, o);
      if (r.out.empty() && r.err.find(" - file(s) not opened on this client.") != std::string::npos)
        return true;
      *last = v.out + v.err + r.out + r.err;
    }
    return false;
  }

  // One client's run, in a process of its own: its attempts, one line each,
  // into the results file.
  void RunClient(int k) {
    const std::string name = ClientName(k);
    QxOptions o = In(name);
    std::ofstream log(Path("results/" + name));
    std::vector<std::string> known;  // files of the submits seen to succeed
    bool dirty = false;
    for (int i = 0; i < kAttempts; ++i) {
      std::string last;
      if (dirty && !Clean(o, &last)) {
        log << "gave-up " << i << " clean: " << last << std::endl;
        return;
      }
      Attempt a;
      a.client = k;
      a.index = i;
      std::vector<std::string> added;
      for (const char* part : {"a", "b"}) {
        std::string rel = name + "/" + std::to_string(i) + part + ".txt";
        std::string depot = "//depot/" + rel;
        WriteFile(name + "/" + rel, Content(k, i, depot));
        added.push_back(rel);
        a.files.push_back(depot);
      }
      std::vector<std::string> add = {"add"};
      add.insert(add.end(), added.begin(), added.end());
      bool opened = Retry(add, o);
      if (opened && !known.empty()) {
        const std::string& depot = known[static_cast<size_t>(i * 7 + k) % known.size()];
        const std::string rel = depot.substr(8);
        opened = Retry({"edit", rel}, o);
        WriteFile(name + "/" + rel, Content(k, i, depot));
        a.files.push_back(depot);
      }
      if (!opened) {
        log << "gave-up " << i << " open" << std::endl;
        return;
      }
      QxResult r = Qx({"submit", "-d", a.Description()}, o);
      a.change = r.status == 0 ? SubmittedChange(r.out) : 0;
      a.ok = a.change != 0;
      log << "attempt " << i << " " << (a.ok ? "ok" : "cut") << " " << a.change;
      for (const std::string& f : a.files) log << " " << f;
      log << std::endl;
      if (a.ok)
        known.insert(known.end(), a.files.begin(), a.files.begin() + 2);
      dirty = !a.ok;
    }
    log << "done" << std::endl;
  }

  std::vector<Attempt> ReadResults(std::string* problems) {
    std::vector<Attempt> out;
    for (int k = 0; k < kClients; ++k) {
      std::ifstream in(Path("results/" + ClientName(k)));
      std::string line;
      bool done = false;
      while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string kind, result;
        Attempt a;
        a.client = k;
        words >> kind;
        if (kind == "done") done = true;
        if (kind != "attempt") continue;
        words >> a.index >> result >> a.change;
        a.ok = result == "ok";
        for (std::string f; words >> f;) a.files.push_back(f);
        out.push_back(a);
      }
      if (!done) *problems += ClientName(k) + " did not finish: " + ReadFile("results/" + ClientName(k));
    }
    return out;
  }

  struct Change {
    int status = -1;
    std::string desc;
  };
  std::map<int, Change> Changes() {
    std::map<int, Change> out;
    InRoot([&](DmContext& dm, Error& e) {
      DbQuery q(dm.Tables());
      DbTable* t = q.GetDb(kDmtTabChange, 1);
      if (!q.LockAll(&e)) return;
      DbCursor c(t);
      DmrChange row;
      while (c.Scan(reinterpret_cast<char*>(&row), &e)) {
        std::string d = row.CHdesc.Text();
        while (!d.empty() && d.back() == '\n') d.pop_back();
        out[row.CHchange] = Change{row.CHstatus, d};
      }
    });
    return out;
  }

  // change -> its revisions, "//depot/f#rev".
  std::map<int, std::set<std::string>> RevisionsByChange() {
    std::map<int, std::set<std::string>> out;
    EachRevision([&](const DmrRev& r) {
      out[r.REchange].insert(std::string(r.REdfile.Text()) + "#" + std::to_string(r.RErev));
    });
    return out;
  }

  // "//depot/f#rev" -> its bytes, from one print of every revision.
  std::map<std::string, std::string> PrintAll() {
    std::map<std::string, std::string> out;
    QxResult r = Qx({"print", "-a", "//depot/..."});
    EXPECT_EQ(r.status, 0) << r.err;
    std::istringstream in(r.out);
    std::string line, current;
    while (std::getline(in, line)) {
      size_t dash = line.find(" - ");
      if (line.compare(0, 8, "//depot/") == 0 && dash != std::string::npos &&
          line.find('#') < dash) {
        current = line.substr(0, dash);
        out[current];
        continue;
      }
      out[current] += line + "\n";
    }
    return out;
  }

  // Every opened file has its lock row, locked as the opened file says, and
  // belongs to the default change or a pending one; no pending revision of a
  // content check is left.
  void CheckOpenedAndLocked(const std::map<int, Change>& changes, std::string* problems) {
    InRoot([&](DmContext& dm, Error& e) {
      DbQuery q(dm.Tables());
      DbTable* working = q.GetDb(kDmtTabWorking, 1);
      DbTable* locks = q.GetDb(kDmtTabLocks, 1);
      DbTable* revpx = q.GetDb(kDmtTabRevpx, 1);
      if (!q.LockAll(&e)) return;
      std::map<std::string, int> opens;
      DbCursor w(working);
      DmrWorking row;
      while (w.Scan(reinterpret_cast<char*>(&row), &e)) {
        auto c = changes.find(row.WOchange);
        if (row.WOchange && (c == changes.end() || c->second.status != 0))
          *problems += std::string("opened file of no pending change: ") + row.WOdfile.Text() + "\n";
        opens[std::string(row.WOdfile.Text()) + " " + row.WOclient.Text()] = row.WOislocked;
      }
      DbCursor l(locks);
      DmrLocks lock;
      while (l.Scan(reinterpret_cast<char*>(&lock), &e)) {
        const std::string key = std::string(lock.LOdfile.Text()) + " " + lock.LOclient.Text();
        auto o = opens.find(key);
        if (o == opens.end()) *problems += "lock row of no opened file: " + key + "\n";
        else if (o->second != lock.LOislocked) *problems += "lock row and opened file disagree: " + key + "\n";
        if (o != opens.end()) opens.erase(o);
      }
      for (auto& o : opens) *problems += "opened file without its lock row: " + o.first + "\n";
      DbCursor p(revpx);
      DmrRev pending;
      while (p.Scan(reinterpret_cast<char*>(&pending), &e))
        *problems += std::string("pending revision left: ") + pending.REdfile.Text() + "\n";
    });
  }

};

TEST_F(SubmitStressTest, SubmitsKilledAtRandomAreWhollyThereOrWhollyAbsent) {
  unsigned seed = static_cast<unsigned>(time(nullptr));
  if (const char* s = getenv("QX_STRESS_SEED")) seed = static_cast<unsigned>(std::strtoul(s, nullptr, 10));
  SCOPED_TRACE("QX_STRESS_SEED=" + std::to_string(seed));
  std::mt19937 rng(seed);

  for (int k = 0; k < kClients; ++k) WholeDepotWorkspace(ClientName(k));
  mkdir(Path("results").c_str(), 0755);
  // The tables written straight into the root above go into the checkpoint
  // the replay starts from.
  QxResult r = Qx({"admin", "checkpoint"});
  ASSERT_EQ(r.status, 0) << r.out << r.err;

  // The storm waits on its clients' ends as signals, between kills.
  sigset_t ended, before;
  sigemptyset(&ended);
  sigaddset(&ended, SIGCHLD);
  sigprocmask(SIG_BLOCK, &ended, &before);
  std::vector<pid_t> clients;
  for (int k = 0; k < kClients; ++k) {
    fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
      sigprocmask(SIG_SETMASK, &before, nullptr);
      RunClient(k);
      _exit(0);
    }
    if (pid > 0) clients.push_back(pid);
  }
  EXPECT_EQ(clients.size(), static_cast<size_t>(kClients));
  int kills = 0;
  const long long calm = NowMs() + kStormSeconds * 1000LL;
  const long long deadline = calm + kFinishSeconds * 1000LL;
  std::uniform_int_distribution<int> pause(400, 2000);
  // The first kill comes early: on a fast machine the clients may be done
  // within a pause or two.
  long long next = NowMs() + pause(rng) / 4;
  while (!clients.empty() && NowMs() < deadline) {
    const long long until = NowMs() < calm ? next : deadline;
    const long long ms = std::max(0LL, until - NowMs());
    timespec t = {static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
    sigtimedwait(&ended, nullptr, &t);
    if (NowMs() >= next && NowMs() < calm) {
      std::vector<pid_t> serving = Connections();
      if (serving.empty()) {
        // Nothing serving at this moment: look again soon.
        next = NowMs() + 20;
      } else {
        if (kill(serving[rng() % serving.size()], SIGKILL) == 0) ++kills;
        next = NowMs() + pause(rng);
      }
    }
    for (size_t i = 0; i < clients.size();)
      if (waitpid(clients[i], nullptr, WNOHANG) == clients[i])
        clients.erase(clients.begin() + static_cast<long>(i));
      else
        ++i;
  }
  EXPECT_TRUE(clients.empty()) << "the clients overstayed " << kStormSeconds + kFinishSeconds << " s";
  for (pid_t c : clients) {
    kill(c, SIGKILL);
    waitpid(c, nullptr, 0);
  }
  sigprocmask(SIG_SETMASK, &before, nullptr);
  // The end of it: the whole server dies, then comes back on its root.
  KillServer();
  RestartServer();

  std::string problems;
  std::vector<Attempt> attempts = ReadResults(&problems);
  int seen = 0, cut = 0;
  std::map<int, Change> changes = Changes();
  std::map<int, std::set<std::string>> revs = RevisionsByChange();
  std::map<std::string, std::string> printed = PrintAll();
  std::map<std::string, int> byDescription;
  for (auto& c : changes) byDescription[c.second.desc] = c.first;

  for (const Attempt& a : attempts) {
    const std::string what = a.Description();
    auto found = byDescription.find(what);
    if (a.ok) ++seen;
    else ++cut;
    if (a.ok && (found == byDescription.end() || found->second != a.change)) {
      problems += what + ": seen submitted as change " + std::to_string(a.change) + ", not there\n";
      continue;
    }
    if (found == byDescription.end()) continue;  // cut before its change was made
    const int change = found->second;
    const std::set<std::string> in = revs.count(change) ? revs[change] : std::set<std::string>();
    if (changes[change].status != 1) {
      if (!in.empty()) problems += what + ": pending change " + std::to_string(change) + " has revisions\n";
      if (a.ok) problems += what + ": seen submitted, still pending\n";
      continue;
    }
    std::set<std::string> files;
    for (const std::string& rev : in) files.insert(rev.substr(0, rev.find('#')));
    if (files != std::set<std::string>(a.files.begin(), a.files.end()) || in.size() != a.files.size())
      problems += what + ": change " + std::to_string(change) + " holds " + std::to_string(in.size()) +
                  " revisions of its " + std::to_string(a.files.size()) + " files\n";
    for (const std::string& rev : in) {
      const std::string file = rev.substr(0, rev.find('#'));
      if (printed[rev] != Content(a.client, a.index, file)) problems += what + ": " + rev + " has other bytes\n";
    }
  }
  std::set<std::string> described;
  for (const Attempt& a : attempts) described.insert(a.Description());
  for (auto& c : changes)
    if (c.second.status == 1 && !described.count(c.second.desc))
      problems += "change " + std::to_string(c.first) + " of no attempt: " + c.second.desc + "\n";
  for (auto& c : revs)
    if (!changes.count(c.first) || changes[c.first].status != 1) {
      problems += "revisions of change " + std::to_string(c.first) + ", which is not submitted:";
      for (const std::string& rev : c.second) problems += " " + rev;
      problems += "\n";
    }
  EXPECT_EQ(attempts.size(), static_cast<size_t>(kClients * kAttempts));
  EXPECT_GT(seen, 0);
  EXPECT_GT(kills, 0);
  CheckOpenedAndLocked(changes, &problems);
  EXPECT_EQ(problems, "") << seen << " submits seen to succeed, " << cut << " cut short, " << kills
                          << " kills";

  // A command that writes completes whatever a dead commit left.
  EXPECT_EQ(Qx({"counter", "stress", "1"}).status, 0);
  EXPECT_FALSE(Exists("root/db.redo"));
  QxResult v = QxdMode({"-xv"});
  EXPECT_EQ(v.status, 0) << v.out << v.err;
  EXPECT_EQ(v.err, "");

  // The checkpoint taken before the storm and the journal since give the
  // same tables in a new root.
  const std::string replayed = Path("replayed");
  mkdir(replayed.c_str(), 0755);
  std::string saved = root;
  root = replayed;
  QxResult replay = QxdMode({"-jr", saved + "/checkpoint.1", saved + "/journal"});
  root = saved;
  ASSERT_EQ(replay.status, 0) << replay.out << replay.err;
  const std::string tables = Dump(root, Path("root.dump"));
  EXPECT_NE(tables.find("@db.rev@"), std::string::npos);
  EXPECT_EQ(Dump(replayed, Path("replayed.dump")), tables);
}

}  // namespace
