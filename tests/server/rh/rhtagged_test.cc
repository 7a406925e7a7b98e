#include "server/rh/rhtagged.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "server/db/dbquery.h"
#include "server/db/dbtable.h"
#include "server/db/dbtableinfo.h"
#include "server/dm/dmcontext.h"
#include "server/dm/dmrows.h"
#include "server/dm/dmspecmgr.h"
#include "server/dm/dmtables.h"
#include "server/rh/rh.h"
#include "server/rh/rhtranslate.h"
#include "support/error.h"
#include "support/msgserver.h"
#include "support/msgspec.h"
#include "tests/server/rh/rhtest.h"

namespace {

using Vars = std::vector<std::pair<std::string, std::string>>;

std::string ErrorText(const Error& e) {
  if (!e.Test()) return "-";
  StrBuf b;
  e.Fmt(b);
  return Text(b);
}

// Server side: "rows" rows of depotFile, rev and parity (only odd rows
// have "odd"), through the "fields" selection and the "filter", then a
// "state" with what the tagged output said.
void TaggedCommand(Rpc* rpc, Error*) {
  Rh* rh = static_cast<Rh*>(rpc);
  StrBuf fields, filter;
  int rows = rh->GetVar("rows")->Atoi();
  if (StrPtr* f = rh->GetVar("fields")) fields = *f;
  StrPtr* expr = rh->GetVar("filter");
  if (expr) filter = *expr;

  RhTagged tagged(rh);
  int setFields = rh->GetVar("fields") ? tagged.SetFields(fields) : -1;
  Error e;
  if (expr) tagged.SetFilter(filter, &e);
  std::string filterError = ErrorText(e);
  for (int i = 1; i <= rows && !e.Test(); ++i) {
    StrBuf file, rev;
    if (StrPtr* pad = rh->GetVar("pad")) file << *pad << i;
    else file << "//depot/d" << (i % 3) << "/f" << i;
    rev << i;
    tagged.SetVar("depotFile", file);
    tagged.SetVar("rev", rev);
    tagged.SetVar("parity", i % 2 ? "odd" : "even");
    if (i % 2) tagged.SetVar("odd", "");
    tagged.OutputRow("client-FstatInfo");
  }
  Error ce;
  tagged.CheckFields(&ce);
  rh->SetVar("setFields", setFields);
  rh->SetVar("filterError", filterError.c_str());
  rh->SetVar("check", ErrorText(ce).c_str());
  rh->SetVar("sent", tagged.RowsSent());
  rh->Invoke("state");
  rh->Release();
}

// Server side: the text of MsgServer::BadCommand and the comment of the
// branch form, as the spec managers render it, in the request's language.
void FormatCommand(Rpc* rpc, Error*) {
  Rh* rh = static_cast<Rh*>(rpc);
  rh->SetLanguage();
  StrBuf text;
  RhSpecMsg msg(rh);
  Error e;
  msg.Format(MsgServer::BadCommand, text, &e);
  rh->SetVar("text", text);
  const SpecType* branch = LookupSpecType(kSpecTypeBranch, &e);
  if (branch) DmFormatSpecComment(&msg, *branch, text, &e);
  rh->SetVar("comment", e.Test() ? "<error>" : text.Text());
  rh->Invoke("state");
  rh->Release();
}

const RpcDispatch kTaggedTable[] = {
    {"test-tagged", TaggedCommand}, {"test-format", FormatCommand}, {nullptr, nullptr}};
const RpcDispatch kRowTable[] = {{"client-FstatInfo", RhRecord}, {nullptr, nullptr}};

class RhTaggedTest : public RhServerTest {
 protected:
  void SetUp() override {
    RhServerTest::SetUp();
    extraTables.push_back(kTaggedTable);
    clientTables.push_back(kRowTable);
  }

  struct Result {
    std::vector<std::string> revs;      // of the rows sent
    std::vector<std::string> fields;    // names of the first row sent
    Seen state;
  };

  Result Tagged(int rows, const char* filter, const char* fields = nullptr,
                const std::string& pad = "") {
    Vars vars = {{"rows", std::to_string(rows)}};
    if (!pad.empty()) vars.push_back({"pad", pad});
    if (filter) vars.push_back({"filter", filter});
    if (fields) vars.push_back({"fields", fields});
    Result r;
    for (auto& s : Call("test-tagged", vars)) {
      if (s.func == "state") {
        r.state = s;
        continue;
      }
      if (s.func != "client-FstatInfo") continue;
      r.revs.push_back(s.Var("rev"));
      if (r.revs.size() == 1)
        for (auto& v : s.vars)
          if (v.first != "func") r.fields.push_back(v.first);
    }
    return r;
  }
};

std::vector<std::string> Range(int from, int to, int step = 1) {
  std::vector<std::string> out;
  for (int i = from; i <= to; i += step) out.push_back(std::to_string(i));
  return out;
}

TEST_F(RhTaggedTest, FiltersSelectRowsAndNumberOnlyThoseThatPass) {
  struct Case {
    const char* filter;
    std::vector<std::string> revs;
  } cases[] = {
      {"rowNumber>10 & rowNumber<=20", Range(11, 20)},
      // Rows the rest of the filter drops are not numbered: the first ten
      // odd rows pass before numbering reaches 11.
      {"odd & rowNumber>10 & rowNumber<=12", {"21", "23"}},
      {"^odd & rowNumber<=2", {"2", "4"}},
      // Numbers compare as numbers, other values as wildcard paths.
      {"rev>=45", Range(45, 50)},
      {"rev<3 | rev=50", {"1", "2", "50"}},
      {"depotFile=//depot/d1/...", Range(1, 49, 3)},
      {"depotFile=//depot/d1/* & rev<10", {"1", "4", "7"}},
      // Operators of the filter are escaped inside a pattern.
      {"parity~=\\^o.d$ & rev<6", {"1", "3", "5"}},
      // Orderings of text are false; a missing field fails its comparison.
      {"parity>a", {}},
      {"missing=x", {}},
      {"missing", {}},
      {"^missing & rev=7", {"7"}},
  };
  Connect();
  for (auto& c : cases) {
    Result r = Tagged(50, c.filter);
    EXPECT_EQ(r.state.Var("filterError"), "-") << c.filter;
    EXPECT_EQ(r.revs, c.revs) << c.filter;
    EXPECT_EQ(r.state.Var("sent"), std::to_string(c.revs.size())) << c.filter;
  }
  EXPECT_EQ(Finish(), 0);
}

TEST_F(RhTaggedTest, BadFiltersAreRefusedAndRunawayOnesStop) {
  Connect();
  Result r = Tagged(5, "rev>");
  EXPECT_NE(r.state.Var("filterError"), "-");
  EXPECT_TRUE(r.revs.empty());
  r = Tagged(5, "parity~=[ab");
  EXPECT_EQ(r.state.Var("filterError"), "Regular expression error: unmatched []");
  // Anywhere in the tree, not only at its top.
  r = Tagged(5, "rev=1 | parity~=a**");
  EXPECT_EQ(r.state.Var("filterError"), "Regular expression error: nested *?+");

  // A pattern that backtracks without end over a long value fails the
  // filter at the first row; the rest are dropped unmatched.
  r = Tagged(3, "depotFile~=\\(a\\|a\\)*b$", nullptr, std::string(40, 'a') + "b!");
  EXPECT_EQ(r.state.Var("filterError"), "-");
  EXPECT_TRUE(r.revs.empty());
  EXPECT_EQ(r.state.Var("check"), "Regular expression error: match too complex");
  EXPECT_EQ(Finish(), 0);
}

TEST_F(RhTaggedTest, SelectedFieldsAloneReachTheClient) {
  struct Case {
    const char* fields;
    const char* setFields;
    std::vector<std::string> names;
    const char* check;
  } cases[] = {
      {"", "1", {"depotFile", "odd", "parity", "rev"}, "-"},
      {"rev,, depotFile", "0", {"depotFile", "rev"}, "-"},
      // One of two names is enough to be met.
      {"nothing odd", "0", {"odd"}, "-"},
      {"nothing none", "0", {}, "Field nothing doesn't exist."},
      {" ,", "1", {}, "Field  doesn't exist."},
  };
  Connect();
  for (auto& c : cases) {
    Result r = Tagged(3, nullptr, c.fields);
    EXPECT_EQ(r.state.Var("setFields"), c.setFields) << c.fields;
    EXPECT_EQ(r.fields, c.names) << c.fields;
    EXPECT_EQ(r.revs.size(), 3u) << c.fields;
    EXPECT_EQ(r.state.Var("check"), c.check) << c.fields;
  }
  // Without a row sent no field is missed.
  Result r = Tagged(0, nullptr, "nothing");
  EXPECT_EQ(r.state.Var("check"), "-");
  // The filter reads fields the selection leaves out.
  r = Tagged(5, "parity=even", "depotFile");
  EXPECT_EQ(r.fields, (std::vector<std::string>{"depotFile"}));
  EXPECT_EQ(r.state.Var("sent"), "2");
  EXPECT_EQ(Finish(), 0);
}

TEST_F(RhTaggedTest, MessagesComeInTheClientsLanguage) {
  StartService();
  {
    DmContext dm(DmtTableList());
    DbQuery q(dm.Tables());
    DbTable* t = q.GetDb(kDmtTabMessage, 2);
    Error e;
    ASSERT_TRUE(q.LockAll(&e));
    DmrMessage row;
    row.MSlang = "fr";
    row.MSid = MsgServer::BadCommand.UniqueCode();
    row.MSmsg = "Commande inconnue.";
    t->Put(Rec(&row), &e);
    row.MSid = MsgSpec::Branch.UniqueCode();
    row.MSmsg = "# Une branche.";
    t->Put(Rec(&row), &e);
    row.MSlang = "de";
    row.MSid = MsgServer::NoSuchField.UniqueCode();
    row.MSmsg = "Feld %field% existiert nicht.";
    t->Put(Rec(&row), &e);
    ASSERT_FALSE(e.Test()) << Messages(e);
  }
  StrBuf builtinComment;
  RhBuiltinText(MsgSpec::Branch, builtinComment);
  ASSERT_GT(builtinComment.Length(), 0);
  const std::string builtin = builtinComment.Text();
  struct Case {
    const char* language;
    const char* text;
    std::string comment;
  } cases[] = {
      {nullptr, "Unknown command.  Try 'qx help' for info.", builtin},
      {"fr", "Commande inconnue.", "# Une branche."},
      // A language without a row for the message.
      {"de", "Unknown command.  Try 'qx help' for info.", builtin},
  };
  Connect();
  for (auto& c : cases) {
    Vars vars;
    if (c.language) vars.push_back({"language", c.language});
    std::vector<Seen> got = Call("test-format", vars);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].Var("text"), c.text) << (c.language ? c.language : "-");
    EXPECT_EQ(got[0].Var("comment"), c.comment) << (c.language ? c.language : "-");
  }
  EXPECT_EQ(Finish(), 0);
}

}  // namespace
