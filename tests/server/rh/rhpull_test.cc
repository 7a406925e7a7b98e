/*
 * Turns pull command lines into Options and runs RhCheckPullFlags over them, to pin down which
 * flags go together and which waits come out. The tests go through Check, which parses the words,
 * validates them and hands back the verdict, the timing and the formatted error.
 */
#include "server/rh/rhpull.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/error.h"
#include "support/msgserver.h"
#include "support/options.h"
#include "support/servercommands.h"

namespace {

struct Parsed {
  bool ok;
  RhPullTiming timing;
  std::string message;
};

// The words are taken by value because argv needs writable char pointers into strings that live
// until parsing is done. A parse error skips RhCheckPullFlags and leaves ok false, so message
// tells what refused the line.
Parsed Check(std::vector<std::string> words) {
  std::vector<char*> argv;
  for (auto& w : words) argv.push_back(&w[0]);
  int argc = static_cast<int>(argv.size());
  char** av = argv.data();
  Options o;
  Error e;
  o.Parse(argc, av, ServerCommandFlags("pull"), Options::OPT_NONE, MsgServer::UsePull, &e);
  Parsed p{false, {}, ""};
  if (!e.Test()) p.ok = RhCheckPullFlags(o, p.timing, &e);
  StrBuf text;
  e.Fmt(text);
  p.message = text.Text();
  return p;
}

const char kUsage[] =
    "Usage: pull [ -u | -l [ -s | -j ] | -J prefix -F filter -T tableexcludelist ] [ -i <N> ]";

TEST(PullFlags, CombinationsThatAreRefused) {
  const std::vector<std::vector<std::string>> refused = {
      {"-l", "-s", "-j"},       {"-u", "-l"},          {"-u", "-J", "jnl"},
      {"-s"},                   {"-j"},                {"-J", "jnl", "-l"},
      {"-F", "x=1", "-u"},      {"-T", "db.have", "-l"}, {"-d", "-f", "//a", "-r", "1.1"},
      {"-d", "-f", "//a", "-u"}, {"-d", "-f", "//a", "-r", "1.1", "-u", "-i", "5"},
  };
  // Small differences decide here: -J with -l is refused, yet it stands once -j is added, and -d
  // with -r and -u is refused only when -i comes along.
  for (const auto& words : refused) {
    Parsed p = Check(words);
    std::string line;
    for (auto& w : words) line += w + " ";
    EXPECT_FALSE(p.ok) << line;
    EXPECT_EQ(p.message, kUsage) << line;
  }
}

TEST(PullFlags, CombinationsThatStand) {
  const std::vector<std::vector<std::string>> accepted = {
      {},
      {"-l"},
      {"-l", "-s"},
      {"-l", "-j"},
      {"-l", "-j", "-J", "jnl"},
      {"-J", "jnl", "-F", "x=1", "-T", "db.have db.working"},
      {"-u", "-i", "1"},
      {"-d", "-f", "//a", "-r", "1.1", "-u"},
  };
  for (const auto& words : accepted) {
    std::string line;
    for (auto& w : words) line += w + " ";
    EXPECT_TRUE(Check(words).ok) << line;
  }
}

// Both waits are in milliseconds, while -i and -b count seconds. -I is already in milliseconds and
// wins over -i, so 500 beats 2000. The retry wait is 60000 without -b or with -b 0, and is never
// below the interval in these cases: -i 5 -b 1 gives 5000, not 1000.
TEST(PullFlags, RepeatAndRetryWaits) {
  struct Case {
    std::vector<std::string> words;
    int interval;
    int retry;
  } cases[] = {
      {{}, 0, 60000},
      {{"-i", "2"}, 2000, 60000},
      {{"-I", "500", "-i", "2"}, 500, 60000},
      {{"-i", "5", "-b", "1"}, 5000, 5000},
      {{"-i", "1", "-b", "3"}, 1000, 3000},
      {{"-b", "0", "-i", "1"}, 1000, 60000},
  };
  for (const Case& c : cases) {
    Parsed p = Check(c.words);
    ASSERT_TRUE(p.ok) << p.message;
    EXPECT_EQ(p.timing.intervalMs, c.interval);
    EXPECT_EQ(p.timing.retryMs, c.retry);
  }
}

}  // namespace
