// The integration engine's history stages on histories 1,000 integrations
// deep: two files merging back and forth, and a line of 1,000 branches
// each made from the one before. One candidate (the source's whole life
// into the target) per iteration; the counters give the positions of the
// db.integed probes and the integration records read per candidate. A
// fan of 100 files each fed by the same 100 others makes the indirect
// paths of the second-generation stage pass dm.integ.maxact: the longest
// queue of a candidate shows where the bound stopped it.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <unistd.h>

#include "server/db/dbarray.h"
#include "server/db/dbpipe.h"
#include "server/db/dbquery.h"
#include "server/db/dbtable.h"
#include "server/db/dbtables.h"
#include "server/db/dbtableinfo.h"
#include "server/dm/dmcontext.h"
#include "server/dm/dmtables.h"
#include "server/dm/dmvtype.h"
#include "server/dm/proc/integ/dmintegpipe.h"
#include "server/dm/proc/integ/dmintegpipe3.h"
#include "server/dm/proc/integ/dmintegsource.h"
#include "support/error.h"
#include "support/maptable.h"
#include "support/tunable.h"

namespace {

constexpr int kDepth = 1000;
constexpr int kFan = 100;

// Counts what the history stage asks of db.integed.
class Counted : public DbPipeThru {
 public:
  Counted(DbPipe* in, long long* positions, long long* fetched)
      : DbPipeThru(in), positions(positions), fetched(fetched) {}
  void Position(const char* key) override {
    ++*positions;
    input->Position(key);
  }
  int Fetch(char* r, Error* e) override {
    int got = input->Fetch(r, e);
    *fetched += got;
    return got;
  }

 private:
  long long* positions;
  long long* fetched;
};

// A server root with its tables, written straight, removed at exit.
class History {
 public:
  History() {
    char tmpl[] = "/tmp/qxbench-integ-XXXXXX";
    dir = mkdtemp(tmpl);
    if (!getcwd(oldDir, sizeof oldDir) || chdir(dir.c_str()) != 0) return;
    DmvInstallTypes();
    dm.reset(new DmContext(DmtTableList()));
    q.reset(new DbQuery(dm->Tables()));
    rev = q->GetDb(kDmtTabRev, 2);
    integed = q->GetDb(kDmtTabInteged, 2);
    ok = q->LockAll(&e);
  }
  ~History() {
    q.reset();
    dm.reset();
    if (chdir(oldDir) != 0) {
    }
    std::string cmd = "rm -rf '" + dir + "'";
    if (std::system(cmd.c_str())) {
    }
  }

  int Edit(const std::string& file, int action = DmtActEdit) {
    DmrRev r;
    r.REdfile = file.c_str();
    r.RErev = ++heads[file];
    r.REaction = static_cast<unsigned char>(action);
    r.REchange = ++change;
    r.REafile = r.REdfile;
    rev->Put(CRec(&r), &e);
    return r.RErev;
  }

  // Source revisions (s, e) into a new revision of the target.
  void Integ(const std::string& target, const std::string& source, int s, int end, int how) {
    int t = Edit(target, heads[target] ? DmtActInteg : DmtActBranch);
    DmrInteged i;
    i.INtfile = target.c_str();
    i.INffile = source.c_str();
    i.INsfrev = s;
    i.INefrev = end;
    i.INstrev = t - 1;
    i.INetrev = t;
    i.INhow = static_cast<unsigned char>(how);
    i.INchange = change;
    integed->Put(CRec(&i), &e);
    DmrInteged m;
    m.SetReverse(i);
    m.INhow = static_cast<unsigned char>(DmIntegMirror(how));
    integed->Put(CRec(&m), &e);
  }

  // Done writing: the engine's lock sets read.
  void Seal() {
    ok = ok && !e.Test();
    q.reset();
  }

  std::string dir;
  char oldDir[4096];
  std::unique_ptr<DmContext> dm;
  std::unique_ptr<DbQuery> q;
  DbTable* rev = nullptr;
  DbTable* integed = nullptr;
  std::map<std::string, int> heads;
  int change = 0;
  Error e;
  bool ok = false;
};

std::string LineFile(int i) {
  char b[32];
  std::snprintf(b, sizeof b, "//l%04d/f", i);
  return b;
}

// Three histories in one root (table files are named relative to it):
// //m/f and //b/f merging into each other, kDepth integrations in all,
// then one more edit of //m/f; //l0000/f branched into //l0001/f, that
// into //l0002/f ... kDepth times; and //t/f merged from kFan files, each
// merged from the same kFan others, none sharing anything with //s/f.
History& H() {
  static History h;
  static bool built = false;
  if (built) return h;
  built = true;
  if (!h.ok) return h;
  h.Edit("//m/f", DmtActAdd);
  h.Integ("//b/f", "//m/f", 0, 1, 2);
  int fromM = 1, fromB = 1;
  for (int k = 1; k < kDepth; ++k) {
    if (k % 2) {
      int head = h.Edit("//m/f");
      h.Integ("//b/f", "//m/f", fromM, head, 0);
      fromM = head;
    } else {
      int head = h.Edit("//b/f");
      h.Integ("//m/f", "//b/f", fromB, head, 0);
      fromB = head;
    }
  }
  h.Edit("//m/f");

  h.Edit(LineFile(0), DmtActAdd);
  h.Edit(LineFile(0));
  for (int i = 1; i <= kDepth; ++i) h.Integ(LineFile(i), LineFile(i - 1), 0, h.heads[LineFile(i - 1)], 2);

  h.Edit("//s/f", DmtActAdd);
  h.Edit("//t/f", DmtActAdd);
  for (int j = 0; j < kFan; ++j) h.Edit("//y" + std::to_string(j) + "/f", DmtActAdd);
  for (int i = 0; i < kFan; ++i) {
    std::string x = "//x" + std::to_string(i) + "/f";
    h.Edit(x, DmtActAdd);
    for (int j = 0; j < kFan; ++j) h.Integ(x, "//y" + std::to_string(j) + "/f", 0, 1, 0);
  }
  for (int i = 0; i < kFan; ++i) {
    std::string x = "//x" + std::to_string(i) + "/f";
    h.Integ("//t/f", x, 0, h.heads[x], 0);
  }
  h.Seal();
  if (!h.ok) std::fprintf(stderr, "integ bench: the histories could not be built\n");
  return h;
}

// The source file's revisions, newest first, as the branch stage reads
// them.
DbPipe* SourceRevisions(History& h, const std::string& file) {
  DbArray* a = new DbArray(h.dm->Tables()->Info(kDmtTabRev)->schema);
  for (int n = h.heads[file]; n >= 1; --n) {
    DmrRev r;
    r.REdfile = file.c_str();
    r.RErev = n;
    r.REaction = n == 1 ? DmtActAdd : DmtActEdit;
    a->Add(CRec(&r));
  }
  return new DbPipeArray(a, 1);
}

// One candidate per iteration from source to target through a stage of
// the engine (2 or 3); the longest indirect queue of the last one in
// *queue when asked.
void Candidates(benchmark::State& state, History& h, const std::string& source,
                const std::string& target, int engine, int* queue = nullptr) {
  if (!h.ok) {
    state.SkipWithError("the history could not be built");
    return;
  }
  MapTable map;
  map.Insert(StrRef(source.c_str()), StrRef(target.c_str()));
  long long positions = 0, fetched = 0, rows = 0;
  for (auto _ : state) {
    DbQuery q(h.dm->Tables());
    DbPipe* in = new DmIntegBranch(SourceRevisions(h, source), &map, 0, 0, nullptr);
    DbPipe* integs = new Counted(new DbPipeDb(&q, kDmtTabInteged), &positions, &fetched);
    DmIntegPipe* two = nullptr;
    DbPipe* p;
    if (engine == 3) {
      p = new DmIntegPipe3(in, integs, nullptr, &map, nullptr, 1, 1, 0, 0, 0, 0, 0, nullptr);
    } else {
      two = new DmIntegPipe(in, integs, nullptr, 1, 1, 0);
      p = two;
    }
    std::unique_ptr<DbPipe> chain(p);
    Error e;
    if (!q.LockAll(&e)) {
      state.SkipWithError("no lock");
      return;
    }
    DmpBranchOut row;
    while (chain->Fetch(Rec(&row), &e)) ++rows;
    if (e.Test()) {
      state.SkipWithError("the engine failed");
      return;
    }
    if (queue && two) *queue = two->LongestQueue();
  }
  double n = static_cast<double>(state.iterations());
  state.counters["probes"] = static_cast<double>(positions) / n;
  state.counters["records"] = static_cast<double>(fetched) / n;
  state.counters["rows"] = static_cast<double>(rows) / n;
}

void BM_PingPong(benchmark::State& state) {
  Candidates(state, H(), "//m/f", "//b/f", static_cast<int>(state.range(0)));
}
BENCHMARK(BM_PingPong)->Arg(2)->Arg(3)->Unit(benchmark::kMillisecond);

void BM_LineOfBranches(benchmark::State& state) {
  Candidates(state, H(), LineFile(0), LineFile(kDepth), static_cast<int>(state.range(0)));
}
BENCHMARK(BM_LineOfBranches)->Arg(2)->Arg(3)->Unit(benchmark::kMillisecond);

// The argument is dm.integ.maxact.
void BM_FanQueueCap(benchmark::State& state) {
  int bound = static_cast<int>(state.range(0));
  qxtunable.Set(("dm.integ.maxact=" + std::to_string(bound)).c_str());
  int queue = 0;
  Candidates(state, H(), "//s/f", "//t/f", 2, &queue);
  state.counters["longest_queue"] = queue;
  state.counters["bound"] = bound;
  qxtunable.Set("dm.integ.maxact=100000");
}
BENCHMARK(BM_FanQueueCap)->Arg(100)->Arg(1000)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace
