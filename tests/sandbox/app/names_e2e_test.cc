// Names that hold ".." inside a component are ordinary names: a central
// file so named is mirrored, a dev file so named goes up through copyup
// and on to the central server. A name with a control character in it is
// none: neither server holds one, so no word a settle says of a file (kept
// in a record, which must hold none) can carry one.

#include <string>
#include <vector>

#include "tests/sandbox/harness/sandboxtest.h"

namespace {

class TwoDotNames : public SandboxTest {
 protected:
  void Ok(const std::vector<std::string>& command) {
    const QxResult r = Sandboxed(command);
    ASSERT_EQ(r.status, 0) << command[0] << ": " << r.out << r.err;
  }
};

TEST_F(TwoDotNames, AreMirroredCopiedUpAndSubmitted) {
  CentralStream();
  ASSERT_NO_FATAL_FAILURE(CentralSubmit({{"c/dot..dot.txt", "dots\n"}, {"b.txt", "beta\n"}}, true));
  ASSERT_TRUE(InitSandbox()) << last.out << last.err;
  ASSERT_NO_FATAL_FAILURE(Ok({"remote", "-p", port}));
  ASSERT_NO_FATAL_FAILURE(Ok({"integ", "//remote/depot/main/...", "//streams/main/..."}));
  EXPECT_EQ(Sandboxed({"print", "-q", "//streams/main/c/dot..dot.txt"}).out, "dots\n");

  ASSERT_NO_FATAL_FAILURE(Ok({"populate", "//streams/main/...", "//streams/dev/..."}));
  WriteTree("ws/a..b/x..y.txt", "more dots\n");
  ASSERT_NO_FATAL_FAILURE(Ok({"add", "a..b/x..y.txt"}));
  ASSERT_NO_FATAL_FAILURE(Ok({"submit", "-d", "two dots"}));
  ASSERT_NO_FATAL_FAILURE(Ok({"copy", "//streams/dev/...", "//streams/main/..."}));
  ASSERT_NO_FATAL_FAILURE(Ok({"submit", "-d", "two dots up"}));
  EXPECT_EQ(Sandboxed({"print", "-q", "//streams/main/a..b/x..y.txt"}).out, "more dots\n");
  EXPECT_EQ(Central({"print", "-q", "//depot/main/a..b/x..y.txt"}).out, "more dots\n");
}

TEST_F(TwoDotNames, ANameWithAControlCharacterIsHeldByNeitherServer) {
  CentralStream();
  ASSERT_TRUE(InitSandbox()) << last.out << last.err;
  // Each told with its control characters escaped.
  const struct {
    std::string name, shown;
  } names[] = {{"a\tb.txt", "a%09b.txt"},
               {std::string("a\x01") + "b.txt", "a%01b.txt"},
               {"a\x1b[2Jb.txt", "a%1B[2Jb.txt"},
               {std::string("a\x7f") + "b.txt", "a%7Fb.txt"}};
  for (const auto& n : names) {
    const std::string& name = n.name;
    SCOPED_TRACE(n.shown);
    WriteTree("ws/" + name, "text\n");
    const QxResult local = Sandboxed({"add", name});
    EXPECT_TRUE(Contains(local.out + local.err, "Non-printable characters not allowed in '//streams/local/" + n.shown + "'."))
        << local.out << local.err;
    WriteTree("cws/" + name, "text\n");
    const QxResult central = Central({"add", name});
    EXPECT_TRUE(Contains(central.out + central.err, "Non-printable characters not allowed in '//depot/main/" + n.shown + "'."))
        << central.out << central.err;
  }
  EXPECT_EQ(Sandboxed({"opened"}).out, "");
  EXPECT_EQ(Central({"opened"}).out, "");
}

}  // namespace
