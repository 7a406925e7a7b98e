// The parse of the broker's command line into its fields, in this process.

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <string>
#include <vector>

#include "sandbox/app/actions.h"
#include "sandbox/app/args.h"
#include "support/error.h"
#include "tests/support/freeport.h"
#include "tests/support/fullqueue.h"

namespace {

Launch::LaunchArgs Parse(std::vector<std::string> words) {
  words.insert(words.begin(), "qxsandbox");
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(&w[0]);
  argv.push_back(nullptr);
  return Launch::ParseArgv(static_cast<int>(words.size()), argv.data());
}

TEST(LaunchArgsParse, OptionsFillTheirFields) {
  const struct {
    std::vector<std::string> words;
    std::string rootPath, rawPath, daemon;
    bool a, q, f;
  } cases[] = {
      {{"init", "-R", "/w/ws"}, "/w/ws/.qxsandbox", "", "1", false, false, false},
      {{"init", "-R", "/w/ws/", "-r", "elsewhere"}, "elsewhere", "elsewhere", "1", false, false, false},
      {{"init", "-r", ""}, "", "", "1", false, false, false},
      {{"start", "all"}, ".qxsandbox", "", "1", true, false, false},
      {{"start", "-a"}, ".qxsandbox", "", "1", true, false, false},
      {{"start", "-i"}, ".qxsandbox", "", "1", false, true, false},
      {{"start", "-f", "-d", "1"}, ".qxsandbox", "", "0", false, false, true},
      {{"init", "-d", "0"}, ".qxsandbox", "", "0", false, false, false},
  };
  for (const auto& c : cases) {
    const Launch::LaunchArgs a = Parse(c.words);
    const std::string what = c.words[0] + " " + c.words[1];
    EXPECT_EQ(a.rootPath, c.rootPath) << what;
    EXPECT_EQ(a.rawPath, c.rawPath) << what;
    EXPECT_EQ(a.daemon, c.daemon) << what;
    EXPECT_EQ(a.a, c.a) << what;
    EXPECT_EQ(a.q, c.q) << what;
    EXPECT_EQ(a.f, c.f) << what;
  }
}

TEST(LaunchArgsParse, ModeWordsAndTriggerWords) {
  Launch::LaunchArgs a = Parse({"help", "init", "stop"});
  EXPECT_TRUE(a.h);
  EXPECT_TRUE(a.init);
  EXPECT_TRUE(a.stop);
  a = Parse({"trigger", "-u", "alice", "-r", "/sb", "tr-change-content", "x", "y"});
  EXPECT_TRUE(a.trigger);
  EXPECT_EQ(a.type, "tr-change-content");
  EXPECT_EQ(a.remainder, (std::vector<std::string>{"x", "y"}));
  EXPECT_EQ(a.rootPath, "/sb");
  EXPECT_EQ(a.centralUser, "alice");
  // A trigger's change number stays a number; a list file elsewhere is
  // made absolute.
  EXPECT_EQ(Parse({"trigger", "-l", "3", "-r", "/sb", "tr-change-content"}).listPath, "3");
  EXPECT_EQ(Parse({"list", "-l", "/w/list.xml"}).listPath, "/w/list.xml");
  EXPECT_EQ(Parse({"list", "-l", "list.xml"}).listPath.front(), '/');
  // A pseudo-row typed as a word stays a word, under its own word rule.
  EXPECT_THROW(Parse({"<none>"}), PError);
  EXPECT_NO_THROW(Parse({"<one>"}));
  EXPECT_THROW(Parse({"<one>", "word"}), PError);
  EXPECT_THROW(Parse({"frob"}), PError);
}

TEST(LaunchPorts, NumbersOfThisMachineOnly) {
  const struct {
    const char* text;
    int number;
  } cases[] = {{"1666", 1666},        {"localhost:1700", 1700}, {"127.0.0.1:44131", 44131},
               {"0", 0},              {"x", -1},                {"12ab", -1},
               {"\"1700\"", -1},      {"localhost:", -1},       {"127.0.0.2:1700", -1},
               {"host:1700", -1},     {"-5", -1},               {" 1666", -1},
               {"1234567890", -1},    {"", -1}};
  for (const auto& c : cases) EXPECT_EQ(Launch::PortNumber(c.text), c.number) << c.text;
}

// Whether a port answers is told without the system's wait for a connect
// nobody answers: a listener whose queue is full listens all the same.
TEST(LaunchPorts, APortAnswersOrNotWithoutWaitingOnAFullQueue) {
  FullQueueListener full;
  ASSERT_FALSE(full.port.empty()) << "the listener's queue could not be filled";
  auto asked = std::async(std::launch::async, [&] { return Launch::PortAnswers(full.port); });
  // The system gives up such a connect after about two minutes.
  const bool ended = asked.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
  if (!ended) full.Close();
  EXPECT_TRUE(ended) << "still connecting";
  EXPECT_TRUE(asked.get());
  EXPECT_FALSE(Launch::PortAnswers(std::to_string(FreeLocalPort())));
}

}  // namespace
