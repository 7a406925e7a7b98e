#include "server/rh/rhtrigger.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <time.h>

#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "rpc/rpcdispatch.h"
#include "server/db/dbarray.h"
#include "server/dm/dmcontext.h"
#include "server/dm/dmfilemapper.h"
#include "server/dm/dmrows.h"
#include "server/dm/dmtables.h"
#include "server/dm/dmtwords.h"
#include "server/lbr/lbr.h"
#include "server/rh/rh.h"
#include "support/error.h"
#include "support/strdict.h"
#include "tests/server/dm/dmtest.h"
#include "tests/server/rh/rhtest.h"

namespace {

using Vars = std::vector<std::pair<std::string, std::string>>;

std::string Var(Rh* rh, const char* name) {
  StrPtr* v = rh->GetVar(name);
  return v ? Text(*v) : std::string();
}

std::vector<std::string> Split(const std::string& s, char sep) {
  std::vector<std::string> out;
  if (s.empty()) return out;
  size_t start = 0;
  for (;;) {
    size_t at = s.find(sep, start);
    out.push_back(s.substr(start, at == std::string::npos ? std::string::npos : at - start));
    if (at == std::string::npos) return out;
    start = at + 1;
  }
}

// Server side: selects the rows the way "load" names, sets every "v.NAME"
// variable of the message, feeds "input", runs "type" and reports the
// outcome as "error", "count" and "found".
void TriggerCommand(Rpc* rpc, Error* e) {
  Rh* rh = static_cast<Rh*>(rpc);
  rh->StartCommand(Rh::kCmdPlain, 0, e);
  if (e->Test()) return;
  std::string load = Var(rh, "load");
  std::string arg = Var(rh, "arg");
  int type = atoi(Var(rh, "type").c_str());
  Error te;
  RhTrigger* t;
  if (load == "name") {
    t = new RhTrigger(rh, StrRef(arg.c_str()), &te);
  } else {
    t = new RhTrigger(rh);
    if (load == "path") {
      t->LoadForPath(StrRef(arg.c_str()), &te);
    } else if (load == "change") {
      DmFileMapper fm;
      fm.Init(rh->GetDm(), rh->GetCommandEnv(), rh->GetCaller(), kDmAccessList, &te);
      StrRef all("//ws/...");
      if (!te.Test()) fm.SetArg(&all, kDmArgNoRev, &te);
      if (!te.Test()) t->LoadForChange(&fm, atoi(Var(rh, "change").c_str()), &te);
    } else if (load == "args") {
      std::vector<std::string> words = Split(arg, ',');
      std::vector<StrRef> args;
      for (auto& w : words) args.emplace_back(w.c_str());
      t->LoadForFileArgs(args.data(), static_cast<int>(args.size()), kDmAccessList,
                         atoi(Var(rh, "change").c_str()), &te);
    }
  }
  StrRef var, val;
  for (int i = 0; rh->GetVar(i, var, val); ++i) {
    if (!strncmp(var.Text(), "v.", 2)) t->SetVar(var.Text() + 2, val);
  }
  if (StrPtr* in = rh->GetVar("input")) t->SetInput(*in);
  const DmrTrigger* found = t->Find(type);
  std::string foundName = found ? found->TRname.Text() : "-";
  int count = t->Count();
  if (!te.Test() && !rh->GetVar("norun")) t->Run(type, &te);
  delete t;

  StrBuf msg;
  if (te.Test()) te.Fmt(msg);
  rh->SetVar("error", msg);
  rh->SetVar("count", count);
  rh->SetVar("found", foundName.c_str());
  rh->Invoke("state");
  rh->EndCommand(e);
}

// Server side: stores "content" as revision 1.1 of the archive of kind
// "type" for "depot" (its file the same without the leading slashes), with
// the archive trigger attached, and reads it back as "fetched".
void ArchiveCommand(Rpc* rpc, Error* e) {
  Rh* rh = static_cast<Rh*>(rpc);
  rh->StartCommand(Rh::kCmdPlain, 0, e);
  if (e->Test()) return;
  std::string depot = Var(rh, "depot");
  std::string content = Var(rh, "content");
  int type = atoi(Var(rh, "type").c_str());
  Error te;
  std::unique_ptr<Lbr> a(Lbr::Create(type & 0xF, StrRef(depot.c_str()),
                                     StrRef(depot.c_str() + 2), StrRef("1.1"), &te));
  if (a) rh->SetArchiveTrigger(a.get(), a->depotFile, type, &te);
  if (!te.Test()) a->Open(LbrWrite, &te);
  if (!te.Test()) a->Write(content.data(), static_cast<int>(content.size()), &te);
  if (!te.Test()) a->Close(&te);
  if (!te.Test()) a->Checkin(&te);
  std::string fetched;
  if (!te.Test()) a->Open(LbrRead, &te);
  char buf[4096];
  int n;
  while (!te.Test() && (n = a->Read(buf, sizeof buf, &te)) > 0) fetched.append(buf, n);
  StrBuf msg;
  if (te.Test()) te.Fmt(msg);
  rh->SetVar("error", msg);
  rh->SetVar("fetched", fetched.c_str());
  rh->Invoke("state");
  rh->EndCommand(e);
}

const RpcDispatch kTriggerTable[] = {
    {"user-trig", TriggerCommand}, {"user-archive", ArchiveCommand}, {nullptr, nullptr}};

struct Line {
  const char* name;
  int type;
  const char* path;  // a leading "-" makes the line an exclusion
  std::string action;
};

class RhTriggerTest : public RhServerTest {
 protected:
  void SetUp() override {
    RhServerTest::SetUp();
    extraTables.push_back(kTriggerTable);
    Tables();
  }

  // A depot, the workspace "ws" over it and files alice opened there.
  void Tables() {
    DmContext dm(DmtTableList());
    DmrDepot d;
    d.DPname = "depot";
    d.DPtype = 0;
    d.DPmap = "depot/...";
    PutRow(dm.Tables(), kDmtTabDepot, d);
    DmrDomain ws;
    ws.DOname = "ws";
    ws.DOtype = 'c';
    PutRow(dm.Tables(), kDmtTabDomain, ws);
    DmrView v;
    v.VIname = "ws";
    v.VIdfile = "//depot/...";
    v.VIvfile = "//ws/...";
    PutRow(dm.Tables(), kDmtTabView, v);
    struct {
      const char* file;
      int change;
    } opened[] = {{"dir/sub/a", 7}, {"dir/sub/b", 7}, {"dir/sub/a2", 8}, {"dir/b", 8},
                  {"dir/c", 9}, {"other/d", 9}};
    for (auto& o : opened) {
      DmrWorking w;
      w.WOcfile = ("//ws/" + std::string(o.file)).c_str();
      w.WOdfile = ("//depot/" + std::string(o.file)).c_str();
      w.WOclient = "ws";
      w.WOuser = "alice";
      w.WOchange = o.change;
      w.WOaction = DmtActEdit;
      PutRow(dm.Tables(), kDmtTabWorking, w);
    }
  }

  void Triggers(const std::vector<Line>& lines) {
    DmContext dm(DmtTableList());
    DbArray rows(DmtTableList()[kDmtTabTrigger].schema);
    for (const Line& l : lines) {
      DmrTrigger r;
      r.TRname = l.name;
      r.TRtrigger = l.type;
      r.TRmapflag = l.path[0] == '-' ? 1 : 0;
      r.TRdfile = l.path[0] == '-' ? l.path + 1 : l.path;
      r.TRaction = l.action.c_str();
      rows.Add(reinterpret_cast<const char*>(&r));
    }
    Error e;
    dm.PutTriggers(rows, &e);
    ASSERT_FALSE(e.Test()) << Messages(e);
  }

  void Config(const char* var, const char* value) {
    DmContext dm(DmtTableList());
    Error e;
    dm.SetConfig(StrRef("any"), StrRef(var), StrRef(value), &e);
    ASSERT_FALSE(e.Test()) << Messages(e);
  }

  // A trigger program: a shell script in the root, by its full path.
  std::string Program(const std::string& name, const std::string& body) {
    std::string path = dir + "/" + name;
    std::ofstream(path) << "#!/bin/sh\n" << body << "\n";
    chmod(path.c_str(), 0755);
    return path;
  }

  // One command on a fresh connection (the trigger rows are read once per
  // connection): the server's report and the texts the client was shown.
  Seen Fire(const Vars& vars, std::vector<std::string>* shown = nullptr,
            const std::string& api = "70", const std::string& func = "user-trig") {
    Connect({{"client", "80"}, {"api", api}});
    Vars all = {{"client", "ws"}, {"cwd", "/home/ws"}, {"os", "UNIX"}, {"user", "alice"},
                {"prog", "qxtest"}, {"version", "7.5"}};
    all.insert(all.end(), vars.begin(), vars.end());
    Seen state;
    for (const Seen& s : Call(func, all)) {
      if (s.func == "state") state = s;
      if (s.func == "client-Message" && shown) shown->push_back(MessageText(s));
    }
    EXPECT_EQ(Finish(), 0);
    return state;
  }
};

TEST_F(RhTriggerTest, TheOutcomeComesFromPassFailOrTheProgram) {
  std::string quiet = Program("quiet.sh", "exit 0");
  std::string says = Program("says.sh", "echo all fine; exit 0");
  std::string silentFail = Program("silent.sh", "exit 1");
  std::string complains = Program("complains.sh", "echo not like this >&2; exit 2");
  struct Case {
    std::string action;
    std::string api;
    std::string error;               // the error text, empty when it passed
    std::vector<std::string> shown;  // what the client was shown
  } cases[] = {
      {"pass some text", "70", "", {"some text"}},
      {"pass some text", "61", "", {}},
      {"pass", "70", "", {}},
      {"fail", "70", "'t' validation failed: ", {}},
      {"fail %formname% refused", "70", "'t' validation failed: spec1 refused", {}},
      {quiet, "70", "", {}},
      {says, "70", "", {"all fine"}},
      {silentFail, "70", "'t' validation failed: no error message", {}},
      {complains, "70", "'t' validation failed: not like this", {}},
  };
  for (const Case& c : cases) {
    Triggers({{"t", kTriggerFormSave, "client", c.action}});
    std::vector<std::string> shown;
    Seen s = Fire({{"load", "name"}, {"arg", "client"}, {"type", "5"}, {"v.formname", "spec1"}},
                  &shown, c.api);
    EXPECT_EQ(s.Var("error"), c.error) << c.action << " at " << c.api;
    EXPECT_EQ(shown, c.shown) << c.action << " at " << c.api;
  }

  // A line merely beginning with "fail" is a program, here a missing one.
  Triggers({{"t", kTriggerFormSave, "client", "failed-no-such-program"}});
  std::string error = Fire({{"load", "name"}, {"arg", "client"}, {"type", "5"}}).Var("error");
  // Its failure to run is the trigger's failure, in the system's words.
  EXPECT_EQ(error, "'t' validation failed: Execution Failed: failed-no-such-program: No such file or directory")
      << error;
}

TEST_F(RhTriggerTest, TriggersOfATypeRunInTableOrderUntilOneFails) {
  std::string mark = Program("mark.sh", "echo $1 >> order.out");
  Triggers({
      {"first", kTriggerFormSave, "client", mark + " 1"},
      {"other type", kTriggerFormOut, "client", mark + " out"},
      {"second", kTriggerFormSave, "client", mark + " 2"},
      {"stop", kTriggerFormSave, "client", "fail no more"},
      {"after", kTriggerFormSave, "client", mark + " 3"},
  });
  Config("serverlog.file.1", "triggers.log");
  Config("serverlog.events.1", "triggers");
  Seen s = Fire({{"load", "name"}, {"arg", "client"}, {"type", "5"}});
  EXPECT_EQ(s.Var("error"), "'stop' validation failed: no more");
  EXPECT_EQ(Contents("order.out"), "1\n2\n");
  // Each run's command line, then its outcome with the output.
  std::string log = Contents("triggers.log");
  std::vector<std::string> events;
  for (const std::string& line : Split(log, '\n')) {
    // The action and the text follow the kind and the twelve command fields.
    size_t at = 0;
    for (int i = 0; i < 13 && at != std::string::npos; ++i) at = line.find(',', at + 1);
    if (at != std::string::npos) events.push_back(line.substr(at + 1));
  }
  EXPECT_EQ(events, (std::vector<std::string>{"1," + mark + " 1", "2,", "1," + mark + " 2",
                                              "2,", "1,fail no more", "3,no more"}))
      << log;

  // No row of the type: nothing runs and nothing fails.
  s = Fire({{"load", "name"}, {"arg", "client"}, {"type", "6"}});
  EXPECT_EQ(s.Var("error"), "");
  EXPECT_EQ(s.Var("found"), "-");
  EXPECT_EQ(Contents("order.out"), "1\n2\n");
}

TEST_F(RhTriggerTest, ValuesReachTheProgramAsWholeArgumentsWithoutAShell) {
  std::ofstream("x") << "still here";
  std::string rec = Program("rec.sh",
                            "for a in \"$@\"; do printf '[%s]\\n' \"$a\"; done > argv.out\n"
                            "cat > input.out");
  Triggers({{"t", kTriggerFixAdd, "fix",
             rec + " %file% %jobs% %quote%%client% here%quote% %unset% 100%% %user% %serverroot%"
                   " %clientprog% %clientversion% %clientip%"}});
  Seen s = Fire({{"load", "name"},
                 {"arg", "fix"},
                 {"type", "11"},
                 {"v.file", "a b;rm -rf x"},
                 {"v.jobs", "job1 job2"},
                 // Set again, as the authentication triggers do.
                 {"v.user", "bob"},
                 {"input", "secret\n"}});
  EXPECT_EQ(s.Var("error"), "");
  EXPECT_EQ(Contents("argv.out"),
            "[a b;rm -rf x]\n[job1]\n[job2]\n[ws here]\n[]\n[100%]\n[bob]\n[.]\n"
            "[qxtest]\n[7.5]\n[127.0.0.1]\n");
  EXPECT_EQ(Contents("x"), "still here");
  EXPECT_EQ(Contents("input.out"), "secret\n");

  // The server's addresses, and the client's host name found on demand.
  Triggers({{"t", kTriggerFixAdd, "fix", rec + " %serverip% %serverport% %clienthost%"}});
  Fire({{"load", "name"}, {"arg", "fix"}, {"type", "11"}});
  std::vector<std::string> got = Split(Contents("argv.out"), '\n');
  ASSERT_EQ(got.size(), 4u) << Contents("argv.out");
  EXPECT_EQ(got[0], "[127.0.0.1]");
  EXPECT_EQ(got[1], "[" + address + "]");
  EXPECT_NE(got[2], "[]");
}

TEST_F(RhTriggerTest, RowsAreSelectedByNamePathChangeOrFileArguments) {
  Triggers({
      {"check", kTriggerChangeSubmit, "//depot/dir/...", "pass"},
      {"check", kTriggerChangeSubmit, "-//depot/dir/sub/...", "pass"},
      {"excluded form", kTriggerFormSave, "-client", "pass"},
      {"Form", kTriggerFormSave, "client", "pass"},
      {"arch", kTriggerArchive, "//depot/arch/...", "pass"},
      {"second", kTriggerChangeContent, "//depot/dir/...", "pass"},
  });
  struct Case {
    Vars vars;
    std::string count;
    std::string found;
  } cases[] = {
      // By name: only include lines; an excluded one never fires.
      {{{"load", "name"}, {"arg", "client"}, {"type", "5"}}, "1", "Form"},
      {{{"load", "name"}, {"arg", "branch"}, {"type", "5"}}, "0", "-"},
      // By path, each line on its own.
      {{{"load", "path"}, {"arg", "//depot/arch/f,v"}, {"type", "13"}}, "1", "arch"},
      {{{"load", "path"}, {"arg", "//depot/elsewhere/f"}, {"type", "13"}}, "0", "-"},
      // Every file of change 7 lies in the subtree "check" excludes.
      {{{"load", "change"}, {"change", "7"}, {"type", "0"}}, "1", "-"},
      {{{"load", "change"}, {"change", "7"}, {"type", "1"}}, "1", "second"},
      {{{"load", "change"}, {"change", "8"}, {"type", "0"}}, "2", "check"},
      {{{"load", "change"}, {"change", "9"}, {"type", "1"}}, "2", "second"},
      // Triggers with the same path line are both kept, each once.
      {{{"load", "args"}, {"arg", "//ws/dir/b,//ws/dir/sub/a2"}, {"change", "8"}, {"type", "1"}},
       "2", "second"},
  };
  for (const Case& c : cases) {
    Vars v = c.vars;
    v.push_back({"norun", ""});
    Seen s = Fire(v);
    EXPECT_EQ(s.Var("error"), "") << c.vars[0].second << " " << c.vars[1].second;
    EXPECT_EQ(s.Var("count"), c.count) << c.vars[0].second << " " << c.vars[1].second;
    EXPECT_EQ(s.Var("found"), c.found) << c.vars[0].second << " " << c.vars[1].second;
  }
}

TEST_F(RhTriggerTest, AChangeTriggerFiresOnceOnlyForFilesOutsideItsExclusion) {
  std::string mark = Program("mark.sh", "echo $1 >> fired.out");
  Triggers({
      {"check", kTriggerChangeSubmit, "//depot/dir/...", mark + " %change%"},
      {"check", kTriggerChangeSubmit, "-//depot/dir/sub/...", mark + " %change%"},
  });
  Fire({{"load", "change"}, {"change", "7"}, {"type", "0"}, {"v.change", "7"}});
  EXPECT_FALSE(Exists("fired.out"));
  Fire({{"load", "change"}, {"change", "8"}, {"type", "0"}, {"v.change", "8"}});
  EXPECT_EQ(Contents("fired.out"), "8\n");
}

TEST_F(RhTriggerTest, AProgramThatNeverEndsIsStopped) {
  std::string slow = Program("slow.sh", "echo started; sleep 30");
  Config("triggers.timeout", "1");
  // A trigger that checks passwords would ask the caller for a ticket of a
  // login through it; one that sets them asks nothing of the caller.
  Triggers({{"slow", kTriggerAuthSet, "auth", slow}});
  struct timespec start, end;
  clock_gettime(CLOCK_MONOTONIC, &start);
  Seen s = Fire({{"load", "name"}, {"arg", "auth"}, {"type", "10"}});
  clock_gettime(CLOCK_MONOTONIC, &end);
  EXPECT_LT(end.tv_sec - start.tv_sec, 15);
  std::string error = s.Var("error");
  EXPECT_NE(error.find("took longer than 1 seconds and was stopped."), std::string::npos) << error;
  EXPECT_NE(error.find("'slow' validation failed: started"), std::string::npos) << error;
}

TEST_F(RhTriggerTest, ArchivesStoredByTriggerReachTheirProgram) {
  std::ofstream("x") << "still here";
  // Records its arguments, then keeps the content in one file per op.
  std::string store = Program(
      "store.sh",
      "printf '[%s]' \"$@\" >> argv.out; echo >> argv.out\n"
      "case \"$1\" in write) cat > stored ;; read) cat stored ;; esac");
  Triggers({{"arch", kTriggerArchive, "//depot/arch/...", store + " %op% %file% %rev% %user%"}});
  struct Case {
    std::string depot;
    int type;
    std::string error;
    std::string argv;  // what the program was given, "-" when it never ran
  } cases[] = {
      {"//depot/arch/a b;rm -rf x", 0x8, "",
       "[write][depot/arch/a b;rm -rf x][1.1][alice]\n"
       "[read][depot/arch/a b;rm -rf x][1.1][alice]\n"},
      {"//depot/elsewhere/f", 0x8, "No archive trigger defined for //depot/elsewhere/f.", "-"},
      // Another storage kind is no business of the trigger.
      {"//depot/arch/full", 0x1, "", "-"},
  };
  for (const Case& c : cases) {
    unlink("argv.out");
    Seen s = Fire(
        {{"depot", c.depot}, {"type", std::to_string(c.type)}, {"content", "some text\n"}},
        nullptr, "70", "user-archive");
    EXPECT_EQ(s.Var("error"), c.error) << c.depot;
    if (c.error.empty()) {
      EXPECT_EQ(s.Var("fetched"), "some text\n") << c.depot;
    }
    EXPECT_EQ(Exists("argv.out") ? Contents("argv.out") : "-", c.argv) << c.depot;
  }
  EXPECT_EQ(Contents("x"), "still here");
}

}  // namespace
