// The depot fixture with the opened files of every workspace read back as
// one line each, and opened rows of other workspaces or users written
// straight into the tables.

#ifndef QX_TESTS_E2E_E2EOPENED_H
#define QX_TESTS_E2E_E2EOPENED_H

#include <map>
#include <string>

#include "server/db/dbquery.h"
#include "server/db/dbtable.h"
#include "server/dm/dmtfiletype.h"
#include "tests/e2e/e2edepot.h"

class OpenedTest : public DepotTest {
 protected:
  // Client file -> "depot file action change user type[ locked]" of each
  // opened file, the lock row's lock flag checked against the opened row's.
  std::map<std::string, std::string> OpenedRows() {
    std::map<std::string, std::string> out;
    InRoot([&](DmContext& dm, Error& e) {
      DbQuery q(dm.Tables());
      DbTable* t = q.GetDb(kDmtTabWorking, 1);
      DbTable* locks = q.GetDb(kDmtTabLocks, 1);
      if (!q.LockAll(&e)) return;
      DbCursor c(t);
      DmrWorking w;
      while (c.Scan(reinterpret_cast<char*>(&w), &e)) {
        DmrLocks l;
        l.LOdfile = w.WOdfile;
        l.LOclient = w.WOclient;
        bool found = locks->Get(reinterpret_cast<char*>(&l), &e);
        std::string line = std::string(w.WOdfile.Text()) + " " + std::to_string(w.WOaction) +
                           " " + std::to_string(w.WOchange) + " " + w.WOuser.Text() + " " +
                           DmtFmtFileType(&w.WOtype, 0).Text();
        if (w.WOmfile.Length()) line += std::string(" from ") + w.WOmfile.Text();
        if (w.WOislocked) line += " locked";
        if (!found || l.LOislocked != w.WOislocked || l.LOchange != w.WOchange)
          line += " (lock row differs)";
        out[w.WOcfile.Text()] = line;
      }
    });
    return out;
  }

  // An opened row with its lock row, as an open by that client and user
  // would leave it.
  void PutOpened(const char* cfile, const char* dfile, const char* client, const char* user,
                 int action, int rev, int locked = 0, int type = 0) {
    InRoot([&](DmContext& dm, Error& e) {
      DmrWorking w;
      w.WOcfile = cfile;
      w.WOdfile = dfile;
      w.WOclient = client;
      w.WOuser = user;
      w.WOaction = static_cast<unsigned char>(action);
      w.WOhrev = w.WOwrev = rev;
      w.WOtype = w.WOctype = type;
      w.WOislocked = locked;
      dm.PutWorking(w, &e);
    });
  }
};

#endif
