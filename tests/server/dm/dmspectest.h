// Helpers of the spec manager tests: a message formatter that renders the
// built-in texts, a manager with nothing of its own, a fixture with a data-manager object and a caller whose
// user is "bob", and the round trips a spec command makes with a manager
// (load and format, parse and validate and save) without the driver.

#ifndef QX_TESTS_SERVER_DM_DMSPECTEST_H
#define QX_TESTS_SERVER_DM_DMSPECTEST_H

#include <memory>
#include <string>

#include "server/dm/dmcaller.h"
#include "server/dm/dmcontext.h"
#include "server/dm/dmspecmgr.h"
#include "server/dm/dmtables.h"
#include "support/error.h"
#include "support/spec.h"
#include "support/specdata.h"
#include "tests/server/dm/dmtest.h"

class BuiltinText : public DmSpecMsg {
 public:
  void Format(const ErrorId& id, StrBuf& text, Error*) override {
    Error m;
    m.Set(id);
    text.Clear();
    m.Fmt(text, Error::FmtNoLocal);
  }
};

// The base alone: a form kept in a dictionary.
class PlainMgr : public DmSpecMgr {
 public:
  using DmSpecMgr::DmSpecMgr;
  SpecData* NewData(int, int, Error*) override { return new SpecDataTable; }
  void Load(const StrPtr&, SpecData*, Error*) override {}
  void Validate(SpecData*, Error*) override {}
  int Save(SpecData*, Error*) override { return 0; }
};

class SpecTest : public DmRootTest {
 protected:
  void SetUp() override {
    DmRootTest::SetUp();
    dm.reset(new DmContext(DmtTableList()));
    caller.User().USuser = "bob";
  }
  void TearDown() override {
    dm.reset();
    DmRootTest::TearDown();
  }

  // The form of name as the manager shows it; "" and the error on failure.
  static std::string FormOf(DmSpecMgr& mgr, const char* name, Error* e, int force = 0) {
    std::unique_ptr<SpecData> data(mgr.NewData(force, 0, e));
    if (e->Test()) return "";
    mgr.SetName(StrRef(name));
    mgr.Load(StrRef(name), data.get(), e);
    if (e->Test()) return "";
    StrBuf text;
    mgr.GetSpec()->Format(data.get(), &text);
    return text.Text();
  }
  // A form coming back: parse, validate and save. The messages, oldest
  // first; ret: what Save answered (-1 when it was not reached).
  static std::string Submit(DmSpecMgr& mgr, const std::string& form, int* ret = nullptr,
                            int force = 0) {
    Error e;
    if (ret) *ret = -1;
    std::unique_ptr<SpecData> data(mgr.NewData(force, 0, &e));
    if (!e.Test()) mgr.GetSpec()->Parse(form.c_str(), data.get(), &e, 1);
    if (!e.Test()) mgr.Validate(data.get(), &e);
    if (!e.Test()) {
      int r = mgr.Save(data.get(), &e);
      if (ret) *ret = r;
    }
    return Messages(e);
  }
  // A depot's domain and depot rows, its map "name/...".
  void AddDepot(const char* name, int type) {
    DmrDomain d;
    d.DOname = name;
    d.DOtype = 'd';
    PutRow(dm->Tables(), kDmtTabDomain, d);
    DmrDepot row;
    row.DPname = name;
    row.DPtype = type;
    row.DPmap = StrRef((std::string(name) + "/...").c_str());
    PutRow(dm->Tables(), kDmtTabDepot, row);
  }
  // Replaces the first occurrence of from in s.
  static std::string Replace(std::string s, const std::string& from, const std::string& to) {
    size_t at = s.find(from);
    EXPECT_NE(at, std::string::npos) << "no '" << from << "' in\n" << s;
    if (at != std::string::npos) s.replace(at, from.size(), to);
    return s;
  }

  std::unique_ptr<DmContext> dm;
  DmCaller caller;
  BuiltinText text;
};

#endif
