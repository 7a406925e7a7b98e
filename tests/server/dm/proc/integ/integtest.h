// Helpers of the integration engine's tests: a depot history written
// straight into db.rev and db.integed (every integration stored on both
// files, as a submit stores it), and the engine's chains run over it under
// a lock set of their own.

#ifndef QX_TESTS_SERVER_DM_PROC_INTEG_INTEGTEST_H
#define QX_TESTS_SERVER_DM_PROC_INTEG_INTEGTEST_H

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "server/db/dbpipe.h"
#include "server/db/dbpipemap.h"
#include "server/db/dbquery.h"
#include "server/dm/dmtables.h"
#include "server/dm/proc/integ/dminteg.h"
#include "server/dm/proc/integ/dmintegpipe.h"
#include "server/dm/proc/integ/dmintegpipe3.h"
#include "server/dm/proc/integ/dmintegsource.h"
#include "support/maptable.h"
#include "tests/server/dm/dmtest.h"

// The history stage a run puts after the branch stage.
enum class Engine { Gen2, Gen2Direct, Gen3 };

// A candidate as it leaves the engine.
struct IntegOut {
  std::string target;
  std::string source;
  int start = 0;
  int end = 0;
  int strev = 0;
  int etrev = 0;
  std::string base;
  int baseRev = 0;
  int baselessRev = 0;
  int state = 0;

  std::string Range() const { return "(" + std::to_string(start) + "," + std::to_string(end) + ")"; }
  std::string Base() const { return base + "#" + std::to_string(baseRev); }
};

// An integration record stored on t, linking it with f.
inline DmrInteged Integed(const std::string& t, const std::string& f, int sf, int ef, int st, int et,
                          int how, int change = 0) {
  DmrInteged r;
  r.INtfile = t.c_str();
  r.INffile = f.c_str();
  r.INsfrev = sf;
  r.INefrev = ef;
  r.INstrev = st;
  r.INetrev = et;
  r.INhow = static_cast<unsigned char>(how);
  r.INchange = change;
  return r;
}

class IntegTest : public DmContextTest {
 protected:
  // Appends a revision of a new change; returns its number.
  int AddRev(const std::string& file, int action, int type = 0, int traitlot = 0) {
    DmrRev r;
    r.REdfile = file.c_str();
    r.RErev = ++heads[file];
    r.REtype = type;
    r.REaction = static_cast<unsigned char>(action);
    r.REchange = ++change;
    r.REtraitlot = traitlot;
    // Every revision has content of its own unless a copy says otherwise.
    r.REdigest[0] = static_cast<unsigned char>(change);
    r.REdigest[1] = static_cast<unsigned char>(change >> 8);
    r.REafile = file.c_str();
    PutRow(dm->Tables(), kDmtTabRev, r);
    return r.RErev;
  }

  // Both records of one integration: on the target (how) and on the
  // source (its mirror).
  void Record(const std::string& target, const std::string& source, int s, int e, int ts, int te,
              int how) {
    DmrInteged i = Integed(target, source, s, e, ts, te, how, change);
    PutRow(dm->Tables(), kDmtTabInteged, i);
    DmrInteged m;
    m.SetReverse(i);
    m.INhow = static_cast<unsigned char>(DmIntegMirror(how));
    PutRow(dm->Tables(), kDmtTabInteged, m);
  }

  // Source revisions (s, e) integrated into a new revision of the target
  // (a branch when the target has none yet); returns that revision.
  int Integ(const std::string& target, const std::string& source, int s, int e, int how) {
    int rev = AddRev(target, heads[target] ? DmtActInteg : DmtActBranch);
    Record(target, source, s, e, rev - 1, rev, how);
    return rev;
  }

  int Head(const std::string& file) { return heads[file]; }

  // //m/f#1,#2 branched into //b/f#1, which then moved to //b/g#1; then
  // //m/f#3.
  void MovedTarget() {
    for (int i = 0; i < 2; ++i) AddRev("//m/f", i ? DmtActEdit : DmtActAdd);
    Integ("//b/f", "//m/f", 0, 2, DmtHowBranchFrom);
    AddRev("//b/f", DmtActMoveDelete);
    AddRev("//b/g", DmtActMoveAdd);
    Record("//b/g", "//b/f", 0, 1, 0, 1, DmtHowMoveFrom);
    AddRev("//m/f", DmtActEdit);
  }

  struct Options {
    Engine engine = Engine::Gen2;
    int rangeGiven = 0;
    int deleteFlags = 0;
    int resolveFlags = 0;
    int findBase = 1;
    int tweaks = 0;
    int changeLimit = 0;
    DbKeepAlive* keepAlive = nullptr;
  };

  // Every candidate the engine leaves for the files mapped from one path
  // pattern to another; the empty result's message (if any) in empty.
  std::vector<IntegOut> Run(const std::string& from, const std::string& to, const Options& o,
                            Error* e, std::string* empty = nullptr) {
    MapTable map;
    map.Insert(StrRef(from.c_str()), StrRef(to.c_str()));
    DbQuery q(dm->Tables());
    DbPipe* p = new DmIntegBranch(new DbPipeDb(&q, kDmtTabRev), &map, o.rangeGiven,
                                  o.deleteFlags & 1, nullptr);
    DbPipe* integed = new DbPipeDb(&q, kDmtTabInteged);
    if (o.engine == Engine::Gen3)
      p = new DmIntegPipe3(p, integed, nullptr, &map, nullptr, 1, o.findBase, o.deleteFlags,
                           o.resolveFlags, 0, o.changeLimit, o.tweaks, o.keepAlive);
    else
      p = new DmIntegPipe(p, integed, nullptr, o.engine == Engine::Gen2, o.findBase, o.changeLimit);
    std::unique_ptr<DbPipe> chain(p);
    std::vector<IntegOut> out;
    if (!q.LockAll(e)) return out;
    DmpBranchOut row;
    while (chain->Fetch(Rec(&row), e)) out.push_back(Out(row));
    if (empty && out.empty()) *empty = EmptyText(chain.get(), from);
    return out;
  }

  // The chain of integrate into a client: the branch stage, the target's
  // client path through the client map, its moved-from path (the target
  // itself until a move says otherwise), and a history stage over
  // db.integed and the client's pending resolves. One row per candidate,
  // with the two added paths.
  struct DebitOut {
    IntegOut row;
    std::string client;
    std::string movedFrom;
  };
  std::vector<DebitOut> RunDebit(const std::string& from, const std::string& to,
                                 const std::string& client, const Options& o, Error* e,
                                 std::string* empty = nullptr) {
    MapTable map, clientMap, same;
    map.Insert(StrRef(from.c_str()), StrRef(to.c_str()));
    clientMap.Insert(StrRef(to.c_str()), StrRef(client.c_str()));
    same.Insert(StrRef("//..."), StrRef("//..."));
    DbQuery q(dm->Tables());
    DbPipe* p = new DmIntegBranch(new DbPipeDb(&q, kDmtTabRev), &map, 0, o.deleteFlags & 1, nullptr);
    p = new DbPipeMapTrans(p, "RStfile", &clientMap, LHS, "RScfile");
    p = new DbPipeMapTrans(p, "RStfile", &same, LHS, "RSmfile");
    DbPipe* integed = new DbPipeDb(&q, kDmtTabInteged);
    DbPipe* resolves = new DbPipeDb(&q, kDmtTabResolve);
    if (o.engine == Engine::Gen3)
      p = new DmIntegPipe3(p, integed, resolves, &map, &clientMap, 1, 1, o.deleteFlags,
                           o.resolveFlags, 0, 0, o.tweaks, nullptr);
    else
      p = new DmIntegPipe(p, integed, resolves, o.engine == Engine::Gen2, 1, 0);
    std::unique_ptr<DbPipe> chain(p);
    std::vector<DebitOut> out;
    if (!q.LockAll(e)) return out;
    DmpIntegDebit row;
    while (chain->Fetch(Rec(&row), e))
      out.push_back(DebitOut{Out(row.row), row.RScfile.Text(), row.RSmfile.Text()});
    if (empty && out.empty()) *empty = EmptyText(chain.get(), from);
    return out;
  }

  // The message a chain gives for an empty result, with its argument.
  static std::string EmptyText(DbPipe* chain, const std::string& arg) {
    const ErrorId* id = chain->EmptyReason(0);
    if (!id) return "";
    Error m;
    m.Set(*id) << arg.c_str();
    StrBuf b;
    m.Fmt(b);
    return b.Text();
  }

  static IntegOut Out(const DmpBranchOut& row) {
    IntegOut o;
    o.target = row.res.RStfile.Text();
    o.source = row.res.RSffile.Text();
    o.start = row.res.RSsfrev;
    o.end = row.res.RSefrev;
    o.strev = row.res.RSstrev;
    o.etrev = row.res.RSetrev;
    o.base = row.res.RSbfile.Text();
    o.baseRev = row.res.RSbrev;
    o.baselessRev = row.baselessRev;
    o.state = row.res.RSstate;
    return o;
  }

  std::map<std::string, int> heads;
  int change = 0;
};

#endif
