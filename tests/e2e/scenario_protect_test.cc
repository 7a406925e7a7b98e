// A new depot where the administrator gives one developer write access to
// one subtree only: his work there goes in, anything outside it is refused,
// and a reader without write access can still see it.

#include <string>
#include <vector>

#include "server/db/dbtables.h"
#include "tests/e2e/scenario.h"

namespace {

class ProtectStory : public ScenarioTest {};

TEST_F(ProtectStory, WriteAccessToOneSubtreeOnly) {
  Depot("depot");
  Ok({"protect", "-i"}, At("alice", "admin",
                            "Protections:\n\tsuper user alice * //...\n"
                            "\tread user bob * //...\n"
                            "\twrite user bob * //depot/bob/...\n"
                            "\tread user carol * //depot/...\n"));
  Client("alice-ws", "alice", "//depot/... //alice-ws/...");
  Client("bob-ws", "bob", "//depot/... //bob-ws/...");
  Client("carol-ws", "carol", "//depot/... //carol-ws/...");
  QxOptions bob = At("bob", "bob-ws");

  WriteFile("alice-ws/shared/readme.txt", "by alice\n");
  Ok({"add", "shared/readme.txt"}, At("alice", "alice-ws"));
  Ok({"submit", "-d", "shared"}, At("alice", "alice-ws"));

  WriteFile("bob-ws/bob/work.txt", "by bob\n");
  Ok({"add", "bob/work.txt"}, bob);
  std::string out = Ok({"submit", "-d", "bob's work"}, bob);
  EXPECT_NE(out.find("Change 2 submitted."), std::string::npos) << out;

  // Outside his subtree bob can read but neither edit nor add.
  Ok({"sync"}, bob);
  EXPECT_EQ(ReadFile("bob-ws/shared/readme.txt"), "by alice\n");
  QxResult r = Qx({"edit", "shared/readme.txt"}, bob);
  EXPECT_EQ(r.err, "shared/readme.txt - no permission for operation on file(s).\n") << r.out;
  WriteFile("bob-ws/shared/new.txt", "sneaked in\n");
  r = Qx({"add", "shared/new.txt"}, bob);
  EXPECT_EQ(r.err, "shared/new.txt - no permission for operation on file(s).\n") << r.out;
  EXPECT_EQ(Qx({"opened"}, bob).err, "File(s) not opened on this client.\n");
  // Nor can he change who may do what.
  EXPECT_EQ(Refused({"protect", "-o"}, bob), "You don't have permission for this operation.\n");

  // A reader sees both files and may open neither.
  QxOptions carol = At("carol", "carol-ws");
  Ok({"sync"}, carol);
  EXPECT_EQ(ReadFile("carol-ws/bob/work.txt"), "by bob\n");
  r = Qx({"edit", "bob/work.txt"}, carol);
  EXPECT_EQ(r.err, "You don't have permission for this operation.\n") << r.out;
  EXPECT_EQ(Ok({"files", "//depot/..."}, carol),
            "//depot/bob/work.txt#1 - add change 2 (text)\n"
            "//depot/shared/readme.txt#1 - add change 1 (text)\n");
}

// Files bob may not read are answered as missing ones are, by every
// command that takes them as a source, and no listing names them.
TEST_F(ProtectStory, AProtectedSourceIsAnsweredAsAMissingOne) {
  Depot("depot");
  Ok({"protect", "-i"}, At("alice", "admin",
                            "Protections:\n\tsuper user alice * //...\n"
                            "\twrite user bob * //depot/...\n"
                            "\tlist user bob * -//depot/secret/...\n"));
  Client("alice-ws", "alice", "//depot/... //alice-ws/...");
  Client("bob-ws", "bob", "//depot/... //bob-ws/...");
  QxOptions alice = At("alice", "alice-ws");
  QxOptions bob = At("bob", "bob-ws");
  WriteFile("alice-ws/secret/s.txt", "one\n");
  Ok({"add", "secret/s.txt"}, alice);
  Ok({"submit", "-d", "secret"}, alice);
  Ok({"edit", "secret/s.txt"}, alice);
  WriteFile("alice-ws/secret/s.txt", "two\n");
  Ok({"submit", "-d", "secret again"}, alice);
  Ok({"integ", "//depot/secret/s.txt", "//depot/public/p.txt"}, alice);
  Ok({"submit", "-d", "published"}, alice);

  for (const char* command : {"integ", "copy", "merge"}) {
    QxResult missing = Qx({command, "//depot/nosuch/s.txt", "//depot/bobs/x.txt"}, bob);
    QxResult hidden = Qx({command, "//depot/secret/s.txt", "//depot/bobs/x.txt"}, bob);
    EXPECT_EQ(missing.err, "//depot/nosuch/s.txt - no such file(s).\n") << command;
    EXPECT_EQ(hidden.err, "//depot/secret/s.txt - no such file(s).\n") << command;
    EXPECT_EQ(hidden.status, missing.status) << command;
  }
  EXPECT_EQ(Qx({"opened"}, bob).err, "File(s) not opened on this client.\n");

  // The record of the published file keeps its source from bob, as its
  // history does; alice sees both.
  const std::string both = "//depot/public/p.txt#1 - branch from //depot/secret/s.txt#1,#2\n";
  EXPECT_EQ(Ok({"integrated", "//depot/public/..."}, alice), both);
  QxResult r = Qx({"integrated", "//depot/public/..."}, bob);
  EXPECT_EQ(r.out.find("secret"), std::string::npos) << r.out;
  EXPECT_EQ(Ok({"filelog", "//depot/public/p.txt"}, bob).find("secret"), std::string::npos);
}

// A read right taken back below a grant: bob still lists the file, and every
// read of it is refused for want of permission, however the argument names
// it; only a file that is not there is answered as missing.
TEST_F(ProtectStory, AFileWhoseReadRightIsTakenBackIsRefusedNotMissing) {
  Depot("depot");
  Ok({"protect", "-i"}, At("alice", "admin",
                            "Protections:\n\tsuper user alice * //...\n"
                            "\twrite user bob * //...\n"
                            "\t=read user bob * -//depot/secret/...\n"));
  Workspaces({"alice", "bob"});
  QxOptions alice = At("alice", "alice-ws");
  QxOptions bob = At("bob", "bob-ws");
  WriteFile("alice-ws/secret/s.txt", "one\n");
  WriteFile("alice-ws/open/o.txt", "open\n");
  Ok({"add", "secret/s.txt", "open/o.txt"}, alice);
  Ok({"submit", "-d", "secret"}, alice);

  const std::string refused = " - no permission for operation on file(s).\n";
  const struct {
    std::vector<std::string> command;
    std::string err;
  } cases[] = {
      {{"print", "//depot/secret/s.txt"}, "//depot/secret/s.txt" + refused},
      {{"print", "//depot/secret/s.txt#1"}, "//depot/secret/s.txt#1" + refused},
      {{"print", "//depot/secret/s*"}, "//depot/secret/s*" + refused},
      {{"print", "//depot/secret/..."}, "//depot/secret/..." + refused},
      {{"sync", "//depot/secret/s.txt"}, "//depot/secret/s.txt" + refused},
      {{"grep", "-e", "one", "//depot/secret/s.txt"}, "//depot/secret/s.txt" + refused},
      {{"print", "//depot/secret/nosuch.txt"}, "//depot/secret/nosuch.txt - no such file(s).\n"},
  };
  for (const auto& c : cases) {
    const QxResult r = Qx(c.command, bob);
    EXPECT_EQ(r.err, c.err) << Line(c.command);
    EXPECT_EQ(r.out, "") << Line(c.command);
  }
  EXPECT_EQ(Ok({"files", "//depot/secret/s.txt"}, bob), "//depot/secret/s.txt#1 - add change 1 (text)\n");
  EXPECT_EQ(Ok({"print", "-q", "//depot/open/o.txt"}, bob), "open\n");
  EXPECT_EQ(Ok({"print", "-q", "//depot/secret/s.txt"}, alice), "one\n");
}

}  // namespace

namespace {

// A protections host is a pattern, an address or a network: one that reads
// as neither is refused with its line, and the table stays as it was; an
// exclusion with such a host, saved before they were refused, excludes
// every address rather than none.
TEST_F(ProtectStory, AHostThatReadsAsNoAddressIsRefused) {
  Depot("depot");
  const std::string grants =
      "Protections:\n\tsuper user alice * //...\n\tread user bob * //...\n";
  Ok({"protect", "-i"}, At("alice", "admin", grants));
  Workspaces({"alice", "bob"});
  WriteFile("alice-ws/secret/s.txt", "the secret\n");
  WriteFile("alice-ws/pub.txt", "public\n");
  Ok({"add", "secret/s.txt", "pub.txt"}, At("alice", "alice-ws"));
  Ok({"submit", "-d", "secret"}, At("alice", "alice-ws"));
  const QxOptions bob = At("bob", "bob-ws");
  auto bobReads = [&] {
    return Qx({"print", "//depot/secret/s.txt"}, bob).out.find("the secret") != std::string::npos;
  };
  ASSERT_TRUE(bobReads());
  auto withExclusion = [&](const std::string& host) {
    return grants + "\tlist user bob " + host + " -//depot/secret/...\n";
  };

  // The client is at 127.0.0.1: each of these excludes it.
  for (const char* host : {"127.0.0.1/32", "127.0.0.0/8", "*127.0.0.0/8", "0.0.0.0/0", "127.0.0.*",
                           "127.0.0.1", "*"}) {
    Ok({"protect", "-i"}, At("alice", "admin", withExclusion(host)));
    EXPECT_FALSE(bobReads()) << host;
  }
  // Names are the caller's own match (the desktop's settings line names
  // one): kept, and they hold no address.
  Ok({"protect", "-i"}, At("alice", "admin", withExclusion("centralsettings")));
  EXPECT_TRUE(bobReads());

  Ok({"protect", "-i"}, At("alice", "admin", grants));
  const std::string table = Ok({"protect", "-o"}, At("alice", "admin"));
  for (const char* host : {"127.0.0.1/33", "127.0.0.1/99", "127.0.0.1/-1", "127.0.0.1/8x", "300.1.1.1", "127.0.0", "127.0.0/8", "localhost/8",
                           "*300.0.0.0/8", "proxy-127.0.0.1/40", "127.0.0.1/0000000000033"}) {
    QxResult r = Qx({"protect", "-i"}, At("alice", "admin", withExclusion(host)));
    EXPECT_EQ(r.status, 1) << host;
    EXPECT_EQ(r.err, std::string("Error in protect specification.\nError detected at line 4.\n"
                                 "Invalid host '") +
                         host +
                         "': a host is an address, or a network as an address and a prefix of 0 "
                         "to 32 bits (10.1.0.0/16).\n")
        << host;
    EXPECT_EQ(Ok({"protect", "-o"}, At("alice", "admin")), table) << host;
  }

  // One stored before: it excludes, from every address.
  InRoot([&](DmContext& dm, Error& e) {
    DbArray rows(dm.Tables()->Info(kDmtTabProtect)->schema);
    dm.GetProtections(rows, &e);
    DmrProtect p;
    p.PRuser = "bob";
    p.PRhost = "127.0.0.1/33";
    p.PRperm = 1;
    p.PRmapflag = 1;
    p.PRdfile = "//depot/secret/...";
    rows.Add(reinterpret_cast<const char*>(&p));
    dm.PutProtections(rows, &e);
  });
  EXPECT_FALSE(bobReads());
  EXPECT_EQ(Ok({"files", "//depot/..."}, bob), "//depot/pub.txt#1 - add change 1 (text)\n");
}

}  // namespace
