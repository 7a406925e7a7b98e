#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>

#include "net/netstdioendpoint.h"
#include "rpc/rpc.h"
#include "rpc/rpcdispatch.h"
#include "rpc/rpcservice.h"
#include "tests/support/scratch_dir.h"

namespace {

// Set in the environment of the test program when it runs as the child.
const char kChildVar[] = "QX_RPC_STDIO_CHILD";
const char kChildTest[] = "RpcStdio.ChildServesItsStandardInput";

std::string Str(const StrPtr* s) { return s ? std::string(s->Text(), s->Length()) : "<none>"; }

void Ask(Rpc* rpc, Error*) {
  std::string x = Str(rpc->GetVar("x"));
  fprintf(stderr, "child asked %s\n", x.c_str());
  rpc->SetVar("y", (x + "!").c_str());
  rpc->Invoke("answer");
  rpc->Release();
}

std::string answer;
void Answer(Rpc* rpc, Error*) { answer = Str(rpc->GetVar("y")); }

const RpcDispatch kChild[] = {{"ask", Ask}, {nullptr, nullptr}};
const RpcDispatch kParent[] = {{"answer", Answer}, {nullptr, nullptr}};

// Only meaningful as the child that the next test starts on an "rsh:" port.
TEST(RpcStdio, ChildServesItsStandardInput) {
  if (!getenv(kChildVar)) GTEST_SKIP() << "runs as the child of ServesOverAnRshPort";
  NetStdioEndPoint::Install();
  RpcService s;
  s.Dispatcher(kChild);
  Error e;
  s.SetEndpoint("rsh", &e);
  s.Listen(&e);
  ASSERT_FALSE(e.Test());
  Rpc r(&s);
  r.Connect(&e);
  ASSERT_FALSE(e.Test());
  r.Dispatch(Rpc::DfComplete, s.GetDispatcher());
}

TEST(RpcStdio, ServesOverAnRshPort) {
  char self[4096];
  ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
  ASSERT_GT(n, 0);
  self[n] = 0;
  EnvGuard env({kChildVar});
  setenv(kChildVar, "1", 1);

  // The child's error output is the parent's: collect it in a file.
  ScratchDir dir;
  std::string errFile = dir / "stderr";
  int errFd = open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  ASSERT_GE(errFd, 0);
  int savedErr = dup(2);
  dup2(errFd, 2);
  close(errFd);

  answer.clear();
  {
    NetStdioEndPoint::Install();
    RpcService client;
    client.Dispatcher(kParent);
    Error e;
    // The test runner prints before the child starts to serve; only the
    // descriptor it serves may carry protocol bytes.
    std::string port = std::string("rsh:/bin/sh -c \"exec $0 --gtest_filter=") + kChildTest +
                       " 1>&2\" " + self;
    client.SetEndpoint(port.c_str(), &e);
    Rpc r(&client);
    r.Connect(&e);
    EXPECT_FALSE(e.Test());
    r.SetVar("x", "hello");
    r.Invoke("ask");
    r.Dispatch(Rpc::DfComplete, client.GetDispatcher());
    EXPECT_FALSE(r.Dropped());
  }  // closing the stream ends the child, and the service waits for it

  dup2(savedErr, 2);
  close(savedErr);
  EXPECT_EQ(answer, "hello!");
  std::string err;
  FILE* f = fopen(errFile.c_str(), "r");
  ASSERT_TRUE(f);
  char buf[512];
  size_t got;
  while ((got = fread(buf, 1, sizeof buf, f)) > 0) err.append(buf, got);
  fclose(f);
  EXPECT_NE(err.find("child asked hello"), std::string::npos) << err;
}

}  // namespace
