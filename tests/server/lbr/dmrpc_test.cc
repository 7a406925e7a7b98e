/*
 * Checks when the handles installed in a DmRpc are freed: those still installed when the
 * connection object goes out of scope are destroyed with it, while one deleted earlier leaves the
 * table by itself. Each test ends the connection in an inner block, so the last count is read
 * after teardown.
 */
#include "server/lbr/dmrpc.h"

#include <gtest/gtest.h>

#include "rpc/rpcservice.h"
#include "support/error.h"
#include "support/handler.h"

namespace {

// A multi-message callback's state: notes when it is destroyed.
class Pending : public LastChance {
 public:
  explicit Pending(int* freed) : freed(freed) {}
  ~Pending() override { ++*freed; }

 private:
  // Borrowed from the test, which declares the counter outside the block holding the DmRpc because
  // teardown still increments it.
  int* freed;
};

TEST(DmRpc, StartsEmptyAndFreesHandlesWithTheConnection) {
  RpcService service;
  int freed = 0;
  {
    DmRpc rpc(&service, 1);
    EXPECT_EQ(rpc.mode, 1);
    EXPECT_EQ(rpc.forwardTo, nullptr);
    EXPECT_EQ(rpc.depotMap, nullptr);
    ASSERT_NE(rpc.handles, nullptr);
    Error e;
    StrRef a("archive-1"), b("password");
    rpc.handles->Install(&a, new Pending(&freed), &e);
    rpc.handles->Install(&b, new Pending(&freed), &e);
    ASSERT_FALSE(e.Test());
    EXPECT_NE(rpc.handles->Get(&a, &e), nullptr);
    EXPECT_EQ(freed, 0);
  }
  EXPECT_EQ(freed, 2);
}

TEST(DmRpc, AHandleRemovedByItsExchangeIsNotFreedTwice) {
  RpcService service;
  int freed = 0;
  {
    DmRpc rpc(&service, 0);
    Error e;
    StrRef a("archive-1");
    Pending* p = new Pending(&freed);
    rpc.handles->Install(&a, p, &e);
    delete p;  // the last message of the exchange ends it
    EXPECT_EQ(freed, 1);
    EXPECT_EQ(rpc.handles->Get(&a, &e), nullptr);
  }
  EXPECT_EQ(freed, 1);
}

}  // namespace
