// The spec commands as the protocol carries them: which client function a
// form goes out through, with which variables, and the signed callback it
// must come back through.

#include <gtest/gtest.h>
#include <string.h>

#include <string>
#include <vector>

#include "rpc/rpc.h"
#include "rpc/rpcdispatch.h"
#include "support/strbuf.h"
#include "tests/server/rh/rhtest.h"

namespace {

const char kIllegal[] = "Illegal command usage.  Try 'qx help' for info.";

const Seen* Find(const std::vector<Seen>& got, const std::string& func) {
  for (const Seen& s : got)
    if (s.func == func) return &s;
  return nullptr;
}

std::vector<std::string> Texts(const std::vector<Seen>& got) {
  std::vector<std::string> out;
  for (const Seen& s : got)
    if (s.func == "client-Message") out.push_back(MessageText(s));
  return out;
}

class RhSpecsTest : public RhServerTest {};

TEST_F(RhSpecsTest, TheClientFormFollowsTheConnectionsStreams) {
  Connect();
  struct Case {
    Vars more;
    bool stream;
  } cases[] = {{{}, false}, {{{"enableStreams", ""}}, true}};
  for (const Case& c : cases) {
    Vars vars = c.more;
    vars.insert(vars.end(), {{"", "-o"}, {"", "client"}});
    std::vector<Seen> got = Call("user-spec", CommandVars("alice", vars));
    const Seen* out = Find(got, "client-OutputData");
    ASSERT_TRUE(out) << Funcs(got).size();
    const std::string form = out->Var("data");
    EXPECT_NE(form.find("\n\t301 Client word 32 key\n"), std::string::npos) << form;
    EXPECT_EQ(form.find(" Stream line ") != std::string::npos, c.stream) << form;
  }
  EXPECT_EQ(Finish(), 0);
}

TEST_F(RhSpecsTest, NewerClientsGetTaggedFormsAsFields) {
  struct Case {
    const char* api;
    bool fields;
  } cases[] = {{"58", true}, {"57", false}};
  for (const Case& c : cases) {
    Connect({{"client", c.api}, {"api", c.api}});
    std::vector<Seen> got = Call("user-user", CommandVars("alice", {{"tag", ""}, {"", "-o"}}));
    const Seen* row = Find(got, "client-FstatInfo");
    ASSERT_TRUE(row) << c.api;
    EXPECT_EQ(row->Has("specFormatted"), c.fields) << c.api;
    EXPECT_EQ(row->Var("User"), c.fields ? "alice" : "<none>") << c.api;
    EXPECT_EQ(row->Var("data").find("User:\talice") != std::string::npos, !c.fields) << c.api;
    EXPECT_EQ(Finish(), 0);
  }
}

// The client's side of an edit: the form recorded and, with a callback to
// answer through, sent back with the full name changed - through the
// function the server asked for, unless the test picks another.
std::string answerFunc;
Vars answerChanges;  // variables the client changes before it answers

void AnswerEdit(Rpc* rpc, Error* e) {
  RhRecord(rpc, e);
  StrPtr* confirm = rpc->GetVar("confirm");
  StrPtr* func2 = rpc->GetVar("func2");
  StrPtr* data = rpc->GetVar("data");
  if (!confirm || !func2 || !data) return;
  std::string name = answerFunc.empty() ? confirm->Text() : answerFunc;
  std::string form = data->Text();
  size_t at = form.find("FullName:\talice");
  if (at != std::string::npos) form.replace(at, 15, "FullName:\tAlice Liddell");
  // As the client library does, everything that came goes back, but for
  // the form and what the test changes.
  Vars back = answerChanges;
  back.push_back({"data", form});
  StrRef var, val;
  for (int i = 0; rpc->GetVar(i, var, val); ++i) {
    bool changed = !strcmp(var.Text(), "func");
    for (auto& b : back) changed = changed || b.first == var.Text();
    if (!changed) back.push_back({var.Text(), std::string(val.Text(), val.Length())});
  }
  for (auto& v : back)
    rpc->SetVar(StrRef(v.first.c_str()), StrRef(v.second.data(), static_cast<int>(v.second.size())));
  rpc->Invoke(name.c_str());
}

const RpcDispatch kAnswers[] = {{"client-EditData", AnswerEdit}, {nullptr, nullptr}};

TEST_F(RhSpecsTest, AnEditedFormComesBackOnlyThroughItsSignedCallback) {
  clientTables.push_back(kAnswers);
  Connect();
  // Another callback, or the forced one the signature was not made for,
  // changes nothing.
  for (const char* func : {"dm-UpdateProtectSpec", "dm-UpdateUserSpecF"}) {
    answerFunc = func;
    std::vector<Seen> got = Call("user-user", CommandVars("alice"));
    const Seen* edit = Find(got, "client-EditData");
    ASSERT_TRUE(edit) << func;
    EXPECT_EQ(edit->Var("confirm"), "dm-UpdateUserSpec");
    EXPECT_EQ(edit->Var("decline"), "dm-AbortCommand");
    EXPECT_NE(edit->Var("data").find("FullName:\talice\n"), std::string::npos);
    EXPECT_EQ(Texts(got), std::vector<std::string>{kIllegal}) << func;
  }
  answerFunc.clear();
  std::vector<Seen> got = Call("user-user", CommandVars("alice"));
  EXPECT_EQ(Texts(got), std::vector<std::string>{"User alice saved."});

  // The spec type travels with the form and must come back as it went.
  answerChanges = {{"altArg", "label"}};
  got = Call("user-spec", CommandVars("alice", {{"", "job"}}));
  ASSERT_TRUE(Find(got, "client-EditData"));
  EXPECT_EQ(Find(got, "client-EditData")->Var("altArg"), "job");
  EXPECT_EQ(Texts(got), std::vector<std::string>{kIllegal});
  answerChanges.clear();
  got = Call("user-spec", CommandVars("alice", {{"", "job"}}));
  EXPECT_EQ(Texts(got), std::vector<std::string>{"Spec job saved."});

  // Someone else's form is shown with nothing to answer through.
  got = Call("user-user", CommandVars("bob", {{"", "alice"}}));
  const Seen* edit = Find(got, "client-EditData");
  ASSERT_TRUE(edit);
  EXPECT_FALSE(edit->Has("confirm"));
  EXPECT_NE(edit->Var("data").find("FullName:\tAlice Liddell"), std::string::npos);
  EXPECT_EQ(Finish(), 0);
}

}  // namespace
