// Spec lists of a connection against a real qxd: the command each type
// tests existence with, and which answers the caches spare the server.

#include <string>
#include <vector>

#include "sandbox/conn/specs.h"
#include "sandbox/cutpoint.h"
#include "tests/sandbox/conn/conntest.h"

namespace {

using Conn::PConnection;

class SpecsTest : public ConnTest {
 protected:
  // The workspace and the branch "b".
  void MakeWorkspaceAndBranch(const PConnection& c) {
    MakeWorkspace(c);
    API::PDict branch(API::PDict::NewDict);
    branch.SetVarList("View", {"//depot/a/... //depot/b/..."});
    c->WriteSpec("branch", "b", branch, "");
  }
  // The command lines the connection wrote while f ran.
  template <class F>
  std::vector<std::string> Asked(const PConnection& c, F f) {
    size_t before = CommandLines(c).size();
    f();
    std::vector<std::string> lines = CommandLines(c);
    return std::vector<std::string>(lines.begin() + before, lines.end());
  }
};

// A probe whose server went away before its answer came tells nothing of
// the spec: the loss is thrown, never read as "no such spec" (which sent
// commands on as if a stream or branch were missing).
TEST_F(SpecsTest, AProbeWhoseAnswerIsLostThrowsInsteadOfSayingTheSpecIsMissing) {
  PConnection c = Open();
  MakeWorkspaceAndBranch(c);
  const struct {
    const char* type;
    const char* id;
  } cases[] = {{"client", "ws"}, {"stream", "//s/x"}, {"branch", "b"}, {"label", "none"}, {"change", "5"}};
  for (const auto& k : cases) {
    Conn::Specs specs(c);
    // Every reply of this probe is taken as lost, as a server gone after
    // it answered would leave it.
    Sand::SetCutHook([](Sand::CutPhase phase, const std::string&, const std::string&, const std::string&) {
      return phase == Sand::CutPhase::After;
    });
    bool threw = false;
    try {
      specs.Get(k.type)->Exists(k.id);
    } catch (const API::PDict&) {
      threw = true;
    }
    Sand::SetCutHook(nullptr);
    EXPECT_TRUE(threw) << k.type << " " << k.id;
  }
}

TEST_F(SpecsTest, EachTypeTestsExistenceWithItsOwnCommand) {
  PConnection c = Open();
  MakeWorkspaceAndBranch(c);
  Conn::Specs specs(c);
  const struct {
    const char* type;
    const char* id;
    bool exists;
    std::vector<std::string> asked;
  } cases[] = {
      // A missing client's -o still answers, with a form the server never stored.
      {"client", "ws", true, {"qx -ztag client -o ws"}},
      {"client", "none", false, {"qx -ztag client -o none"}},
      {"change", "5", false, {"qx -ztag change -o 5"}},
      {"stream", "//s/x", false, {"qx -ztag stream -o //s/x"}},
      {"branch", "b", true, {"qx -ztag branch -o b"}},
      {"branch", "none", false, {"qx -ztag branch -o none"}},
      {"label", "none", false, {"qx -ztag labels -e none"}},
      {"user", "alice", true, {"qx -ztag users"}},
      {"depot", "depot", true, {"qx -ztag depots"}},
      {"nosuchtype", "x", false, {}},
      {"client", "", false, {}},
  };
  for (const auto& k : cases) {
    bool found = false;
    EXPECT_EQ(Asked(c, [&] { found = specs.Get(k.type)->Exists(k.id); }), k.asked) << k.type;
    EXPECT_EQ(found, k.exists) << k.type << " " << k.id;
  }
  // The failed probe of a change left the connection's policy as it was.
  EXPECT_THROW(c->Run("change", "-o", 5), API::PDict);
}

TEST_F(SpecsTest, CachesSpareTheServerUntilTheModeChanges) {
  PConnection c = Open();
  MakeWorkspace(c);
  Conn::Specs specs(c);
  Conn::PSpecListAccess clients = specs.Clients();

  // Mode 0 asks every time.
  EXPECT_EQ(Asked(c, [&] { clients->Exists("ws"), clients->Exists("ws"); }).size(), 2u);

  clients->SetCacheMode(1);
  EXPECT_EQ(clients->IDList(), std::vector<std::string>{"ws"});
  EXPECT_TRUE(Asked(c, [&] { EXPECT_TRUE(clients->Exists("ws")); }).empty());
  EXPECT_EQ(Asked(c, [&] { EXPECT_FALSE(clients->Exists("other")); }).size(), 1u);
  EXPECT_TRUE(Asked(c, [&] { EXPECT_FALSE(clients->Exists("other")); }).empty());
  clients->SetCacheMode(1);
  EXPECT_TRUE(Asked(c, [&] { clients->Exists("ws"); }).empty());

  // Mode 2 keeps specs too; a new mode forgets everything.
  clients->SetCacheMode(2);
  EXPECT_EQ(Asked(c, [&] { clients->Exists("ws"); }).size(), 1u);
  // The probe was the spec's own -o: the spec is kept from it.
  EXPECT_TRUE(Asked(c, [&] { clients->One("ws"), (*clients)["ws"]; }).empty());
  EXPECT_EQ((*clients)["ws"].Get("Root"), Path("ws"));

  // Writing through the list forgets what it knew of that spec.
  API::PDict spec = clients->One("ws");
  spec.SetVar("Description", "changed");
  clients->Write(spec, "");
  EXPECT_EQ(clients->One("ws").Get("Description"), "changed\n");

  // Lists made before a new connection keep theirs.
  PConnection other = Open("other");
  specs.SetConn(other);
  EXPECT_EQ(specs.Clients()->Conn(), c);
  EXPECT_EQ(specs.Users()->Conn(), other);
  EXPECT_EQ(specs.Users()->All("test").size(), 1u);
}

// A change, client, branch or stream is probed with its own -o: the spec
// comes with that one answer.
TEST_F(SpecsTest, OneIfExistsAsksOnceWhereTheProbeIsTheSpec) {
  PConnection c = Open();
  MakeWorkspace(c);
  const std::string change = std::to_string(c->NewChange("held"));
  const struct {
    const char* type;
    std::string id;
    int mode;
    bool exists;
    size_t asked, askedAgain;
  } cases[] = {
      {"change", change, 0, true, 1, 1},
      {"change", "999", 0, false, 1, 1},
      {"change", change, 2, true, 1, 0},
      {"change", "999", 2, false, 1, 0},
      {"client", "ws", 0, true, 1, 1},
      {"client", "none", 0, false, 1, 1},
      {"client", "ws", 2, true, 1, 0},
      {"client", "none", 2, false, 1, 0},
      {"change", "", 0, false, 0, 0},
  };
  for (const auto& k : cases) {
    Conn::Specs specs(c);
    Conn::PSpecListAccess list = specs.Get(k.type);
    list->SetCacheMode(k.mode);
    const std::string what = std::string(k.type) + " " + k.id + " mode " + std::to_string(k.mode);
    API::PDict spec;
    EXPECT_EQ(Asked(c, [&] { spec = list->OneIfExists(k.id); }).size(), k.asked) << what;
    EXPECT_EQ(static_cast<bool>(spec), k.exists) << what;
    if (k.exists) {
      EXPECT_EQ(spec.Get(list->Info().specKey.c_str()), k.id) << what;
    }
    EXPECT_EQ(Asked(c, [&] { EXPECT_EQ(static_cast<bool>(list->OneIfExists(k.id)), k.exists) << what; }).size(),
              k.askedAgain)
        << what;
    // What the cache holds agrees with what was fetched.
    if (k.mode >= 2) {
      EXPECT_EQ(Asked(c, [&] { EXPECT_EQ(list->Exists(k.id), k.exists) << what; }).size(), 0u) << what;
    }
  }
  // A missing change left the connection's policy as it was.
  EXPECT_THROW(c->Run("change", "-o", 999), API::PDict);
}

TEST_F(SpecsTest, TheServiceUserIsReadFromTheConfigurables) {
  PConnection c = Open();
  Conn::Specs specs(c);
  EXPECT_EQ(specs.ServiceUserName("any", "serviceUser"), "");
  c->Run("configure set any#serviceUser=svc");
  EXPECT_EQ(specs.ServiceUserName("any", "serviceUser"), "svc");
  EXPECT_EQ(specs.ServiceUserName("other", "serviceUser"), "");
}

}  // namespace
