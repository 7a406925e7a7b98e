// The switch command through the broker as qxrun sends it, over a local qxd
// with streams.

#include <unistd.h>

#include <string>
#include <vector>

#include "sandbox/records.h"
#include "tests/sandbox/cmd/streamtest.h"

namespace {

class SwitchTest : public StreamTest {
 protected:
  void SetUp() override {
    StreamTest::SetUp();
    StartBroker();
  }
  bool Exists(const std::string& rel) const { return access(Path(rel).c_str(), F_OK) == 0; }
  static bool Has(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
  }
};

TEST_F(SwitchTest, WorkInProgressGoesAsideAndComesBackIntoItsChanges) {
  Submit({{"a.c", "one\n"}});
  Run({"populate", "-r", "-S", "//streams/dev"});
  const int five = NewChange("five");
  const int six = NewChange("six");
  Run({"edit", "-c", std::to_string(five), Path("ws/a.c")});
  WriteFile("ws/a.c", "one\nedited\n");
  WriteFile("ws/b.c", "bee\n");
  Run({"add", "-c", std::to_string(six), Path("ws/b.c")});

  QxResult r = Sandbox({"switch", "dev"});
  EXPECT_EQ(r.status, 0) << Said(r);
  EXPECT_TRUE(Has(Said(r), "Client alice-ws switched to //streams/dev.\n")) << Said(r);
  EXPECT_EQ(ReadFile("ws/a.c"), "one\n");
  EXPECT_FALSE(Exists("ws/b.c"));
  EXPECT_TRUE(Opened().empty());
  const std::vector<int> pending = PendingChanges();
  ASSERT_EQ(pending.size(), 3u);
  const int shelf = pending.front();
  EXPECT_EQ(Description(shelf), "Shelved files from stream //streams/local.\n\n[" + std::to_string(five) +
                                    "]\n//streams/local/a.c\n[" + std::to_string(six) +
                                    "]\n//streams/local/b.c\n");
  EXPECT_EQ(API::Util::ValuesOf(Tagged({"describe", "-S", "-s", std::to_string(shelf)}), "depotFile0"),
            std::vector<std::string>{"//streams/local/a.c"});
  EXPECT_TRUE(Has(Audit(), "rm " + Path("ws/b.c") + "\n"));

  r = Sandbox({"switch", "//streams/local"});
  EXPECT_EQ(r.status, 0) << Said(r);
  EXPECT_TRUE(Has(Said(r), "Client alice-ws switched.\n")) << Said(r);
  EXPECT_EQ(ReadFile("ws/a.c"), "one\nedited\n");
  EXPECT_EQ(ReadFile("ws/b.c"), "bee\n");
  EXPECT_EQ(Opened(), (std::vector<std::string>{"//streams/local/a.c " + std::to_string(five) + " edit",
                                                "//streams/local/b.c " + std::to_string(six) + " add"}));
  EXPECT_EQ(PendingChanges(), (std::vector<int>{six, five}));
}

}  // namespace
