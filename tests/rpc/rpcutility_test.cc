/*
 * Runs key generation and fingerprint printing against an empty scratch directory named by
 * QXSSLDIR. The steps build on each other: printing fails while there is no key, works after
 * generation, and a second generation is refused. Printed text is caught by pointing descriptor 1
 * at a file while the call runs.
 */
#include "rpc/rpcutility.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "support/error.h"
#include "support/msgrpc.h"
#include "tests/support/scratch_dir.h"

namespace {

// What fn writes to standard output.
template <class F>
std::string Stdout(ScratchDir& dir, F fn) {
  std::string path = dir / "stdout";
  // Flushed before and after the swap: earlier output must not land in the file, and fn's output
  // must not stay buffered until descriptor 1 points back.
  std::fflush(stdout);
  int saved = dup(1);
  int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  dup2(fd, 1);
  close(fd);
  fn();
  std::fflush(stdout);
  dup2(saved, 1);
  close(saved);
  std::string out;
  if (FILE* f = std::fopen(path.c_str(), "r")) {
    char buf[256];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
    std::fclose(f);
  }
  return out;
}

TEST(RpcUtility, GenerateThenPrintFingerprint) {
  ScratchDir out;
  ScratchDir ssl;
  EnvGuard guard({"QXSSLDIR"});
  setenv("QXSSLDIR", ssl.path().c_str(), 1);

  Error e;
  std::string none = Stdout(out, [&] { RpcUtility::Generate(RpcUtilityFingerprint, &e); });
  EXPECT_TRUE(e.CheckId(MsgRpc::SslBadKeyFile));
  EXPECT_EQ(none, "");

  e.Clear();
  RpcUtility::Generate(RpcUtilityGenerate, &e);
  ASSERT_FALSE(e.Test());
  std::string text = Stdout(out, [&] { RpcUtility::Generate(RpcUtilityFingerprint, &e); });
  EXPECT_FALSE(e.Test());
  ASSERT_EQ(text.size(), std::string("Fingerprint: \n").size() + 59) << text;
  EXPECT_EQ(text.compare(0, 13, "Fingerprint: "), 0) << text;

  // A second generation refuses to replace what is there.
  RpcUtility::Generate(RpcUtilityGenerate, &e);
  EXPECT_TRUE(e.CheckId(MsgRpc::SslDirHasCreds));
}

}  // namespace
