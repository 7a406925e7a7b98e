// Names that hold ".." inside a component are ordinary names: a central
// file so named is mirrored, a dev file so named goes up through copyup
// and on to the central server.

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

}  // namespace
