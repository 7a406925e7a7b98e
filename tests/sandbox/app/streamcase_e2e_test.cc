// A new stream whose name differs from an existing one only in letter
// case, in a sandbox that checks case conflicts: on a case-sensitive
// sandbox it is a stream of its own, which the post-stream sweep removes
// when the other's files are there; an existing stream written again is
// left alone.

#include <string>
#include <vector>

#include "tests/sandbox/harness/sandboxtest.h"

namespace {

class StreamCaseTwins : public SandboxTest {
 protected:
  void Ok(const std::vector<std::string>& command, const std::string& input = "") {
    const QxResult r = Sandboxed(command, input);
    ASSERT_EQ(r.status, 0) << command[0] << ": " << r.out << r.err;
  }
  static std::string Spec(const std::string& stream) {
    return "Stream: " + stream + "\nOwner: alice\nName: twin\nParent: none\nType: mainline\n"
           "Description:\n\ttwin\nOptions: allsubmit unlocked toparent fromparent\n"
           "Paths:\n\tshare ...\n";
  }
};

TEST_F(StreamCaseTwins, OnACaseSensitiveSandboxTheTwinIsRemoved) {
  ASSERT_TRUE(InitSandbox({"-I", "0"})) << last.out << last.err;
  ASSERT_EQ(TaggedField(Sandboxed({"info"}, "", true).out, "caseHandling"), "sensitive");
  ASSERT_NO_FATAL_FAILURE(Ok({"counter", "qxsandbox_force_case_check", "true"}));
  WriteTree("ws/a.c", "alpha\n");
  ASSERT_NO_FATAL_FAILURE(Ok({"add", "a.c"}));
  ASSERT_NO_FATAL_FAILURE(Ok({"submit", "-d", "a file in local"}));

  // The existing stream written again stays.
  std::string form = Sandboxed({"stream", "-o", "//streams/local"}).out;
  ASSERT_NO_FATAL_FAILURE(Ok({"stream", "-i"}, form));
  QxResult r = Sandboxed({"streams"});
  EXPECT_TRUE(Contains(r.out, "Stream //streams/local ")) << r.out;

  // Its case twin is told and removed.
  r = Sandboxed({"stream", "-i"}, Spec("//streams/Local"));
  EXPECT_TRUE(Contains(r.out + r.err, "Case conflicts - //streams/Local vs. //streams/local/a.c"))
      << r.out << r.err;
  EXPECT_TRUE(Contains(r.out + r.err, "Deleting stream //streams/Local")) << r.out << r.err;
  r = Sandboxed({"streams"});
  EXPECT_FALSE(Contains(r.out, "//streams/Local")) << r.out;
  EXPECT_TRUE(Contains(r.out, "Stream //streams/local ")) << r.out;
}

}  // namespace
