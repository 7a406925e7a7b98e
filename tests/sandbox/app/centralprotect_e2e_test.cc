// Central files whose read right central's protections take back from the
// sandbox's user below a grant, read through the sandbox's remote depot: a
// real broker and its local server beside a central qxd. The sandbox gives
// what central gives her straight: the content where she may read it, and
// central's refusal where she may not, never "no such file(s)." for a file
// central holds.

#include <string>
#include <vector>

#include "tests/sandbox/harness/sandboxtest.h"

namespace {

class CentralProtectEndToEnd : public SandboxTest {
 protected:
  // The remote depot is hidden from the sandbox's user; its hiding line
  // goes, so that she reads central's files through it by their names.
  void ShowRemoteDepot() {
    const std::string open = LinesWithout(Sandboxed({"protect", "-o"}).out, "list user alice * -//remote/");
    const QxResult r = Sandboxed({"protect", "-i"}, open);
    ASSERT_EQ(r.status, 0) << r.out << r.err;
  }
};

TEST_F(CentralProtectEndToEnd, AFileCentralKeepsFromTheUsersReadsIsRefusedAsCentralRefusesIt) {
  ASSERT_NO_FATAL_FAILURE(CentralStream());
  ASSERT_NO_FATAL_FAILURE(CentralSubmit({{"a.txt", "alpha\n"}, {"secret/s.txt", "secret\n"}}, true));
  QxOptions admin;
  admin.user = "admin";
  admin.input = "Protections:\n\tsuper user admin * //...\n\twrite user alice * //...\n"
                "\t=read user alice * -//depot/main/secret/...\n";
  QxResult r = Qx({"protect", "-i"}, admin);
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  ASSERT_TRUE(InitSandbox()) << last.out << last.err;
  ASSERT_EQ(Sandboxed({"remote", "-p", port}).status, 0);
  // The mirror takes what she may read.
  r = Sandboxed({"copy", "//remote/depot/main/...", "//streams/main/..."});
  ASSERT_EQ(r.status, 0) << r.out << r.err;
  EXPECT_EQ(Sandboxed({"print", "-q", "//streams/main/a.txt"}).out, "alpha\n");
  ASSERT_NO_FATAL_FAILURE(ShowRemoteDepot());

  const char* const refused = " - no permission for operation on file(s).\n";
  const struct {
    std::vector<std::string> command;  // through the sandbox; central is asked of //depot
    std::string out;
    std::string err;
  } cases[] = {
      {{"print", "//remote/depot/main/secret/s.txt"}, "", std::string("//remote/depot/main/secret/s.txt") + refused},
      {{"print", "//remote/depot/main/secret/..."}, "", std::string("//remote/depot/main/secret/...") + refused},
      {{"print", "-q", "//remote/depot/main/a.txt"}, "alpha\n", ""},
      {{"print", "//remote/depot/main/secret/none.txt"}, "", "//remote/depot/main/secret/none.txt - no such file(s).\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.command.back());
    r = Sandboxed(c.command);
    EXPECT_EQ(r.out, c.out) << r.err;
    EXPECT_EQ(r.err, c.err) << r.out;
    std::vector<std::string> straight;
    for (const std::string& w : c.command) straight.push_back(Replaced(w, "//remote/depot/", "//depot/"));
    const QxResult central = Central(straight);
    EXPECT_EQ(central.out, r.out);
    EXPECT_EQ(Replaced(central.err, "//depot/", "//remote/depot/"), r.err);
  }
  // Central lists the file to her; through the remote depot, which carries
  // only what she may read, its listing is refused, not missing.
  EXPECT_EQ(Central({"files", "//depot/main/secret/s.txt"}).out, "//depot/main/secret/s.txt#1 - add change 1 (text)\n");
  r = Sandboxed({"files", "//remote/depot/main/secret/s.txt"});
  EXPECT_EQ(r.err, std::string("//remote/depot/main/secret/s.txt") + refused) << r.out;
}

}  // namespace
