/*
 * Pins the numbers and texts of the broker's messages to literal values and checks rules that hold
 * across the whole message table. The table-wide tests define QX_MSG, include msgbroker.def so
 * that its entries expand into checks or records, and undefine the macro again before the next
 * test gives it another meaning. The remaining tests decode a code into its fields, format a
 * message with its arguments, and fix the key names used in spec forms and in lists.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "sandbox/const.h"
#include "sandbox/errorcodes.h"
#include "sandbox/msgbroker.h"
#include "support/error.h"

namespace {

// ErrorCode takes severity, argument count, generic, subsystem and unique number; the text lists
// subsystem, unique number, severity, generic and argument count. The second row packs as 2<<28 |
// 2<<24 | 7<<16 | 20<<10 | 5 = 570904581.
TEST(ErrorCodeText, FieldsByNameOrNumber) {
  struct Case {
    int code;
    const char* text;
  } cases[] = {
      {822162653, "822162653 (ES_BROKER 221 E_FAILED EV_USAGE 1)"},
      // No names for generic 7 or subsystem 20: their numbers stand in.
      {ErrorCode(E_WARN, 2, 7, 20, 5), "570904581 (20 5 E_WARN 7 2)"},
      // The top bit set: a negative number, an unsigned severity.
      {static_cast<int>(0x90000000u), "-1879048192 (ES_OS 0 9 EV_NONE 0)"},
  };
  for (const Case& c : cases) EXPECT_EQ(API::ErrorCodeText(c.code), c.text) << c.code;
}

// The number covers every field, so changing a severity or an argument count changes what a client
// compares against. 822162666 and 805385450 share the low part 13<<10 | 234, but only the first
// carries 1<<24 for its one argument.
TEST(MsgBroker, CodesAsClientsReceiveThem) {
  struct Case {
    const ErrorId& id;
    int code;
    const char* text;
  } cases[] = {
      {MsgBroker::OsLock, 824259795, "Broker error: unable to acquire OS lock: %oserr%"},
      {MsgBroker::UnknownError, 807482573, "Broker error: unknown error."},
      {MsgBroker::UnknownCommand, 822162653,
       "Unknown command '%command%'. Try 'qxsandbox help' for info."},
      // The two 234s differ only in their argument count.
      {MsgBroker::DeleteNeedsYes, 822162666, "-y required to delete %qxroot%."},
      {MsgBroker::SwitchUsage, 805385450, "Usage: qx switch [streamname]"},
      // The argument count is kept although the text has no placeholder.
      {MsgBroker::NoSandboxes, 318780909, "No QXSandbox servers found."},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(c.id.code, c.code) << c.text;
    EXPECT_STREQ(c.id.fmt, c.text);
    EXPECT_EQ(c.id.Subsystem(), ES_BROKER) << c.text;
  }
}

// Compares whole codes, so entries may share a unique number as long as another field differs.
// insert() reports false in its second member when the code is already in the set.
TEST(MsgBroker, EveryCodeIsItsOwn) {
  std::set<int> codes;
#define QX_MSG(n, sev, argc, gen, sub, uniq, text) \
  EXPECT_TRUE(codes.insert(MsgBroker::n.code).second) << #n;
#include "sandbox/msgbroker.def"
#undef QX_MSG
}

// Two branches that each add a message can pick one number: only the
// entries clients know by a shared number share one.
TEST(MsgBroker, OnlyTheKnownEntriesShareUniqueCodes) {
  // Matched as exact sets of names: a third message joining a known pair fails just as a new pair
  // does.
  const std::set<std::set<std::string>> known = {
      {"HelpGeneral", "HelpTopicAdmin"},     {"HelpStart", "HelpTopicInteg"},
      {"HelpList", "HelpTopicPull"},         {"HelpDelete", "HelpTopicMergedown"},
      {"HelpUndoc", "HelpTopicRemote"},      {"SingleModeRefused", "HelpTopicRemotes"},
      {"DeleteNeedsYes", "SwitchUsage"},
  };
  // Keyed by the unique number alone, so messages of different subsystems with the same number
  // land in one group as well.
  std::map<int, std::set<std::string>> byUnique;
#define QX_MSG(n, sev, argc, gen, sub, uniq, text) byUnique[uniq].insert(#n);
#include "sandbox/msgbroker.def"
#undef QX_MSG
  for (const auto& [unique, names] : byUnique) {
    if (names.size() > 1) {
      EXPECT_TRUE(known.count(names)) << unique << ": " << *names.begin() << ", " << *names.rbegin();
    }
  }
}

// Arguments fill the placeholders in the order the text holds them,
// repeats included: a placeholder named again before a new one would take
// the new one's argument, and the new one none.
TEST(MsgBroker, NoPlaceholderIsRepeatedBeforeANewOne) {
// Walks the text placeholder by placeholder; the braces give each entry its own variables. "%a%
// %b% %a%" passes, while "%a% %a% %b%" fails at b, because a was already repeated. "%%" is stepped
// over as an escaped percent sign, an unpaired "%" ends the scan, and moving to end + 1 keeps a
// closing "%" from being read as the next opening one.
#define QX_MSG(n, sev, argc, gen, sub, uniq, text)                                        \
  {                                                                                       \
    std::vector<std::string> names;                                                       \
    const std::string fmt = text;                                                         \
    bool repeated = false;                                                                \
    for (size_t at = fmt.find('%'); at != std::string::npos; at = fmt.find('%', at)) {    \
      if (fmt.compare(at, 2, "%%") == 0) {                                                \
        at += 2;                                                                          \
        continue;                                                                         \
      }                                                                                   \
      const size_t end = fmt.find('%', at + 1);                                           \
      if (end == std::string::npos) break;                                                \
      const std::string name = fmt.substr(at + 1, end - at - 1);                          \
      const bool known = std::find(names.begin(), names.end(), name) != names.end();      \
      EXPECT_FALSE(repeated && !known) << #n << ": %" << name << "% after a repeat";      \
      if (known) repeated = true;                                                         \
      else names.push_back(name);                                                         \
      at = end + 1;                                                                       \
    }                                                                                     \
  }
#include "sandbox/msgbroker.def"
#undef QX_MSG
}

TEST(MsgBroker, ArgumentsFillTheText) {
  Error e;
  e.Set(MsgBroker::CannotOpenLog) << "/no/dir/log" << "No such file or directory";
  StrBuf text;
  e.Fmt(text);
  // The exact match also shows that Fmt adds neither a severity prefix nor a final newline here.
  EXPECT_STREQ(text.Text(), "Cannot open QXLOG /no/dir/log\nNo such file or directory");
  EXPECT_EQ(e.GetSeverity(), E_WARN);
}

// A list key can't be derived by lowering the first letter of the spec key: Stream and User keep
// their capital, and Depot becomes "name".
TEST(Const, KeyFieldsOfSpecFormsAndLists) {
  struct Case {
    const std::string& constant;
    const char* text;
  } cases[] = {
      {Const::SpecKey::Branch, "Branch"}, {Const::ListKey::Branch, "branch"},
      {Const::SpecKey::Change, "Change"}, {Const::ListKey::Change, "change"},
      {Const::SpecKey::Client, "Client"}, {Const::ListKey::Client, "client"},
      {Const::SpecKey::Depot, "Depot"},   {Const::ListKey::Depot, "name"},
      {Const::SpecKey::Label, "Label"},   {Const::ListKey::Label, "label"},
      {Const::SpecKey::Stream, "Stream"}, {Const::ListKey::Stream, "Stream"},
      {Const::SpecKey::User, "User"},     {Const::ListKey::User, "User"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.constant, c.text);
}

}  // namespace
