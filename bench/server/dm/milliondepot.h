// A million revisions (250,000 files of four revisions, a thousand
// revisions to a change, each change a submitted row of db.change, the
// heads in db.revhx), built
// once per process in a temporary root, for the benchmarks of queries that
// should read about as many rows as they return. One thread.

#ifndef QX_BENCH_SERVER_DM_MILLIONDEPOT_H
#define QX_BENCH_SERVER_DM_MILLIONDEPOT_H

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "server/db/dbquery.h"
#include "server/db/dbtable.h"
#include "server/db/dbtables.h"
#include "server/db/dbtableinfo.h"
#include "server/dm/dmcaller.h"
#include "server/dm/dmcommandenv.h"
#include "server/dm/dmcontext.h"
#include "server/dm/dmserver.h"
#include "server/dm/dmtables.h"
#include "server/dm/dmtwords.h"
#include "support/error.h"

namespace million {

constexpr int kFiles = 250000;
constexpr int kRevs = 4;
constexpr int kPerChange = 1000;
constexpr int kDirFiles = 250;  // //depot/dir/..., the first files in key order

// File i in key order.
inline std::string FileName(int i) {
  char b[64];
  if (i < kDirFiles)
    std::snprintf(b, sizeof b, "//depot/dir/f%04d", i);
  else
    std::snprintf(b, sizeof b, "//depot/src/d%03d/f%04d", (i - kDirFiles) / 1000,
                  (i - kDirFiles) % 1000);
  return b;
}

// Revisions are submitted a round at a time: every file's #1, then #2 ...
inline int ChangeOf(int file, int rev) { return ((rev - 1) * kFiles + file) / kPerChange + 1; }

struct Depot {
  std::string dir;
  char oldDir[4096];
  std::unique_ptr<DmContext> dm;
  DmServer server;
  std::unique_ptr<DmCommandEnv> env;
  DmCaller caller;
  bool ok = false;

  Depot() {
    char tmpl[] = "/tmp/qxbench-dm-XXXXXX";
    dir = mkdtemp(tmpl);
    if (!getcwd(oldDir, sizeof oldDir) || chdir(dir.c_str()) != 0) return;
    dm.reset(new DmContext(DmtTableList()));
    Error e;
    Fill(&e);
    env.reset(new DmCommandEnv(dm.get(), &server, &e));
    caller.Client().DOname = "ws";
    caller.Client().DOtype = 'c';
    ok = !e.Test();
    if (!ok) std::fprintf(stderr, "dm pipes bench: the depot could not be built\n");
  }
  ~Depot() {
    env.reset();
    dm.reset();
    if (chdir(oldDir) != 0) {
    }
    std::string cmd = "rm -rf '" + dir + "'";
    if (std::system(cmd.c_str())) {
    }
  }

  void Fill(Error* e) {
    DbQuery q(dm->Tables());
    DbTable* depot = q.GetDb(kDmtTabDepot, 2);
    DbTable* domain = q.GetDb(kDmtTabDomain, 2);
    DbTable* view = q.GetDb(kDmtTabView, 2);
    DbTable* rev = q.GetDb(kDmtTabRev, 2);
    DbTable* revcx = q.GetDb(kDmtTabRevcx, 2);
    DbTable* change = q.GetDb(kDmtTabChange, 2);
    DbTable* heads = q.GetDb(kDmtTabRevhx, 2);
    if (!q.LockAll(e)) return;
    DmrDepot d;
    d.DPname = "depot";
    d.DPmap = "depot/...";
    depot->Put(reinterpret_cast<const char*>(&d), e);
    DmrDomain c;
    c.DOname = "ws";
    c.DOtype = 'c';
    domain->Put(reinterpret_cast<const char*>(&c), e);
    DmrView v;
    v.VIname = "ws";
    v.VIdfile = "//depot/...";
    v.VIvfile = "//ws/...";
    view->Put(reinterpret_cast<const char*>(&v), e);

    // Both tables are written in key order.
    DmrRev r;
    for (int f = 0; f < kFiles && !e->Test(); ++f) {
      r.REdfile = FileName(f).c_str();
      r.REafile = r.REdfile;
      for (int n = kRevs; n >= 1; --n) {
        r.RErev = n;
        r.REaction = n == 1 ? DmtActAdd : DmtActEdit;
        r.REchange = ChangeOf(f, n);
        r.REdate = 1577836800 + r.REchange;
        r.REarev.Set(("1." + std::to_string(r.REchange)).c_str());
        rev->Put(reinterpret_cast<const char*>(&r), e);
        // The head index holds each file's newest revision.
        if (n == kRevs) heads->Put(reinterpret_cast<const char*>(&r), e);
      }
    }
    DmrRevCx x;
    for (int i = kFiles * kRevs - 1; i >= 0 && !e->Test();) {
      // One change: its files ascend.
      int change = i / kPerChange + 1;
      int first = (change - 1) * kPerChange;
      for (int k = first; k <= i; ++k) {
        x.RXchange = change;
        x.RXdfile = FileName(k % kFiles).c_str();
        x.RXrev = k / kFiles + 1;
        x.RXaction = x.RXrev == 1 ? DmtActAdd : DmtActEdit;
        revcx->Put(reinterpret_cast<const char*>(&x), e);
      }
      i = first - 1;
    }
    DmrChange ch;
    for (int n = 1; n <= kFiles * kRevs / kPerChange && !e->Test(); ++n) {
      ch.CHchange = ch.CHkey = n;
      ch.CHclient = "ws";
      ch.CHuser = "bench";
      ch.CHdate = 1577836800 + n;
      ch.CHstatus = 1;
      ch.CHdesc = "bench";
      ch.CHroot = "//depot/...";
      change->Put(reinterpret_cast<const char*>(&ch), e);
    }
  }
};

inline Depot& D() {
  static Depot d;
  return d;
}

inline long long RowsRead(DbTables* t, int table) {
  DbTableStats s;
  t->Table(table)->Stats(-1, &s);
  return s.reported ? static_cast<long long>(s.gets) + s.scans : 0;
}

}  // namespace million

#endif
