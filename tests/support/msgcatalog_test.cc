/*
 * Checks the message tables as data: how many entries each group holds, how a code packs its
 * fields, which entries share a code, and whether the texts agree with their severity and with the
 * server's flag table. The entries come from including the .def tables again under a local QX_MSG,
 * so a new message joins the table-wide tests without being named here. Those tests walk the copy
 * that AllEntries returns. Counts, shared codes and exceptions are written out by hand, so a table
 * change that touches them must change the expected values too.
 */
#include <gtest/gtest.h>

#include <cctype>
#include <iterator>

#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "support/error.h"
#include "support/msgclient.h"
#include "support/msgdb.h"
#include "support/msgdm.h"
#include "support/msgos.h"
#include "support/msgrpc.h"
#include "support/msgserver.h"
#include "support/msgspec.h"
#include "support/msgsupp.h"
#include "support/servercommands.h"
#include "support/strdict.h"

namespace {

// Pairs the spelled-out name, such as "MsgOs::Sys", with the address of the message. Exception
// lists and failure texts use the name, and the part before "::" is the group.
struct Entry {
  const char* name;
  const ErrorId* id;
};

// Every entry of every group, read from the same tables as the catalogue.
const Entry kAll[] = {
#define QX_MSG(n, sev, argc, gen, sub, uniq, text) {"MsgOs::" #n, &MsgOs::n},
#include "support/msgos.def"
#undef QX_MSG
#define QX_MSG(n, sev, argc, gen, sub, uniq, text) {"MsgSupp::" #n, &MsgSupp::n},
#include "support/msgsupp.def"
#undef QX_MSG
#define QX_MSG(n, sev, argc, gen, sub, uniq, text) {"MsgRpc::" #n, &MsgRpc::n},
#include "support/msgrpc.def"
#undef QX_MSG
#define QX_MSG(n, sev, argc, gen, sub, uniq, text) {"MsgDb::" #n, &MsgDb::n},
#include "support/msgdb.def"
#undef QX_MSG
#define QX_MSG(n, sev, argc, gen, sub, uniq, text) {"MsgDm::" #n, &MsgDm::n},
#include "support/msgdm.def"
#undef QX_MSG
#define QX_MSG(n, sev, argc, gen, sub, uniq, text) {"MsgServer::" #n, &MsgServer::n},
#include "support/msgserver.def"
#undef QX_MSG
#define QX_MSG(n, sev, argc, gen, sub, uniq, text) {"MsgClient::" #n, &MsgClient::n},
#include "support/msgclient.def"
#undef QX_MSG
#define QX_MSG(n, sev, argc, gen, sub, uniq, text) {"MsgSpec::" #n, &MsgSpec::n},
#include "support/msgspec.def"
#undef QX_MSG
};

// Builds a new vector on each call. A range-for over the returned temporary works because the loop
// keeps it alive until it ends.
std::vector<Entry> AllEntries() { return std::vector<Entry>(std::begin(kAll), std::end(kAll)); }

TEST(MsgCatalog, GroupsHoldEveryEntry) {
  std::map<std::string, int> counts;
  for (const Entry& e : AllEntries()) {
    std::string n = e.name;
    // "MsgOs::Sys" is cut at "::" to "MsgOs"; operator[] starts a group not seen before at zero.
    counts[n.substr(0, n.find("::"))]++;
  }
  std::map<std::string, int> want = {{"MsgOs", 8},   {"MsgSupp", 45},  {"MsgRpc", 55},     {"MsgDb", 82},
                                     {"MsgDm", 652}, {"MsgServer", 685}, {"MsgClient", 60},
                                     {"MsgSpec", 14}};
  // Comparing whole maps also fails for a group that is missing or was not expected, not just for
  // a wrong count.
  EXPECT_EQ(counts, want);
}

TEST(MsgCatalog, CodesPackTheirFields) {
  EXPECT_EQ(MsgSupp::NoParm.code, 0x41210409);
  // The MsgDm::MaxResults row takes its expected severity, argument count and generic code from
  // the MsgDb twin, so it checks that the two agree. The ShelveXOpen row takes those three from
  // itself, so only its subsystem and unique number are really tested.
  struct {
    const ErrorId& id;
    int severity, argc, generic, subsystem, unique;
  } cases[] = {
      {MsgOs::Sys, E_FAILED, 3, GenericFault, 0, 1},
      {MsgOs::SysUn2, E_FAILED, 3, GenericFault, 0, 10},
      {MsgSupp::PartialChar, E_INFO, 0, GenericIllegal, 1, 13},
      {MsgSupp::NoSuchVariable, E_WARN, 1, GenericNone, 1, 34},
      {MsgClient::Connect, E_FAILED, 0, GenericComm, 8, 1},
      {MsgClient::BadMarshalInput, E_FAILED, 0, GenericClientSide, 8, 29},
      {MsgClient::CheckFileAssumeWild, E_INFO, 4, GenericClientSide, 8, 41},
      {MsgRpc::Break, E_FAILED, 0, GenericComm, 3, 21},
      {MsgDm::DescMissing, E_FATAL, 1, GenericFault, 6, 25},
      {MsgDm::MaxResults, MsgDb::MaxResults.Severity(), MsgDb::MaxResults.ArgCount(),
       MsgDb::MaxResults.Generic(), 4, 32},
      {MsgServer::ShelveXOpen, MsgServer::ShelveXOpen.Severity(), MsgServer::ShelveXOpen.ArgCount(),
       MsgServer::ShelveXOpen.Generic(), 6, 430},
  };
  for (const auto& c : cases) {
    // The rows have no name of their own, so the message text tells which one failed.
    SCOPED_TRACE(c.id.fmt);
    EXPECT_EQ(c.id.Severity(), c.severity);
    EXPECT_EQ(c.id.ArgCount(), c.argc);
    EXPECT_EQ(c.id.Generic(), c.generic);
    EXPECT_EQ(c.id.Subsystem(), c.subsystem);
    EXPECT_EQ(c.id.SubCode(), c.unique);
    // The subsystem sits above ten bits of unique number: subsystem 8 with number 41 gives 8 *
    // 1024 + 41 = 8233.
    EXPECT_EQ(c.id.UniqueCode(), c.subsystem << 10 | c.unique);
  }
}

// A command that refuses its whole work exits non-zero, and the client's exit
// follows the levels of what it was told: below a failure, a text that says
// something can't be done is only a row of a command that goes on (it names
// the file it skips first), a help or form text, or a warning of a
// client-side setting. A whole refusal left informational would exit 0.
TEST(MsgCatalog, ARefusalOfAWholeCommandIsAFailure) {
  // Exceptions are matched by full name, so a renamed message drops out of this set and is tested
  // like the rest.
  const std::set<std::string> partOfOutput = {
      "MsgDm::DescribePriorMissing",    // describe goes on with the other files
      "MsgServer::InertAuthServer",     // told at start; the server serves
      "MsgSupp::NoUnixReg",             // `set` of a registry value, client-side
      "MsgSupp::NoQXConfig",
  };
  // The word bounds keep the pattern from matching inside longer words. It is written in lower
  // case, so the text must be lowered before the search.
  const std::regex refusal("\\b(can't|cannot|can not|not allowed|refused|unable)\\b");
  for (const Entry& e : AllEntries()) {
    if (e.id->Severity() >= E_FAILED || partOfOutput.count(e.name)) continue;
    std::string text = e.id->fmt;
    std::string lower;
    // The cast to unsigned char is needed because tolower is undefined for a negative char, which
    // a byte above 127 can be.
    for (char c : text) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (!std::regex_search(lower, refusal)) continue;
    bool row = false;
    // rfind with position 0 can match only at the start, so this asks whether the text begins with
    // the file name. The last item is a longer prefix, for a row that puts words before the file.
    for (const char* file : {"%depotFile%", "%toFile%", "%fromFile%", "%clientFile%", "%file%",
                             "Can't unshelve %depotFile%"})
      row = row || text.rfind(file, 0) == 0;
    bool helpOrForm = text[0] == '\n' || text[0] == '#';
    // EXPECT lets the loop go on, so one run lists every offending message.
    EXPECT_TRUE(row || helpOrForm) << e.name << " is below a failure: \"" << text << "\"";
  }
}

// Unique codes are unique except where peers and callers rely on a shared one.
TEST(MsgCatalog, OnlyTheKnownEntriesShareUniqueCodes) {
  // Sets inside a set make the order of names and groups irrelevant. A group must be listed in
  // full: a third entry joining a known pair gives a different inner set and fails.
  std::set<std::set<std::string>> shared = {
      {"MsgDb::MaxResults", "MsgDm::MaxResults"},
      {"MsgDb::NotUnderRoot", "MsgDm::NotUnderRoot"},
      {"MsgDb::NotUnderClient", "MsgDm::NotUnderClient"},
      {"MsgDb::MaxScanRows", "MsgDm::MaxScanRows"},
      {"MsgDb::ClientGone", "MsgDb::CommandCancelled", "MsgDm::CommandCancelled"},
      {"MsgDm::NoProtect", "MsgDm::TooManyRoots"},
      {"MsgDm::TraitNotSet", "MsgServer::ShelveXOpen"},
      {"MsgDm::InvalidEscape", "MsgServer::GrepIllegalContext"},
      {"MsgDm::JobHasChanged", "MsgServer::GrepContextTooLarge"},
      {"MsgServer::InfoUnknownClient", "MsgServer::MonitorDisabled"},
      {"MsgServer::InfoClientRoot", "MsgServer::MonitorBadId"},
      {"MsgServer::No973Wingui", "MsgServer::UseSpec"},
      {"MsgServer::UseCopyb", "MsgServer::UsePopulateb"},
      {"MsgServer::UseCopyS", "MsgServer::UsePopulateS"},
      {"MsgServer::InfoServerEncryption", "MsgServer::InfoServerCertExpire", "MsgServer::InfoProxyCertExpire"},
  };
  std::map<int, std::set<std::string>> byCode;
  for (const Entry& e : AllEntries()) {
    EXPECT_GE(e.id->Severity(), E_INFO) << e.name;
    EXPECT_LE(e.id->Severity(), E_FATAL) << e.name;
    // The low ten bits are the number within the subsystem, and zero is not allowed there.
    EXPECT_NE(e.id->UniqueCode() & 0x3ff, 0) << e.name;
    byCode[e.id->UniqueCode()].insert(e.name);
  }
  std::set<std::set<std::string>> found;
  // Only codes held by two or more names count as shared.
  for (const auto& [code, names] : byCode)
    if (names.size() > 1) found.insert(names);
  // Equality works both ways: a new clash fails, and so does a listed sharing that has gone away.
  EXPECT_EQ(found, shared);

  // Some of the shared ones are the same message in full.
  EXPECT_EQ(MsgDb::MaxResults.code, MsgDm::MaxResults.code);
  EXPECT_EQ(MsgDb::NotUnderRoot.code, MsgDm::NotUnderRoot.code);
  EXPECT_EQ(MsgDb::ClientGone.code, MsgDb::CommandCancelled.code);
  // These two have the same unique code, as the list above demands, but differ in the full code,
  // so comparing full codes tells them apart.
  EXPECT_NE(MsgDb::CommandCancelled.code, MsgDm::CommandCancelled.code);
  EXPECT_EQ(MsgServer::InfoServerEncryption.code, MsgServer::InfoProxyCertExpire.code);
}

// Arguments are bound in the order given, after Set has chosen the message. The result is copied
// into a std::string before the local StrBuf goes away.
std::string Format(const ErrorId& id, std::initializer_list<const char*> args) {
  Error e;
  e.Set(id);
  for (const char* a : args) e << a;
  StrBuf b;
  e.Fmt(b);
  return b.Text();
}

// The two NoTrans rows show an optional part of a text: with one argument " file a.c" is left out,
// with two it appears. OptionData does the same with an empty argument, which leaves no trace in
// "-v='net=3'".
TEST(MsgCatalog, TextsFormatWithTheirArguments) {
  struct {
    const ErrorId& id;
    std::initializer_list<const char*> args;
    const char* want;
  } cases[] = {
      {MsgOs::Sys, {"open", "/x", "No such file or directory"}, "open: /x: No such file or directory"},
      {MsgSupp::NoTrans, {"12"}, "Translation of file content failed near line 12"},
      {MsgSupp::NoTrans, {"12", "a.c"}, "Translation of file content failed near line 12 file a.c"},
      {MsgSupp::PartialCharFile, {"3", "a.c"},
       "Translation of file content failed: partial character at the end near line 3 file a.c"},
      {MsgSupp::OptionData, {"v", "", "net=3"}, "-v='net=3'"},
      {MsgRpc::TcpConnect, {"host:1"}, "TCP connect to host:1 failed."},
  };
  for (const auto& c : cases) EXPECT_EQ(Format(c.id, c.args), c.want);

  // Only the start, the inserted argument and the closing ": " are checked, so the wording between
  // them may change freely.
  std::string prompt = Format(MsgClient::MergePrompt, {"am"});
  EXPECT_EQ(prompt.substr(0, 10), "Accept(a) ");
  EXPECT_NE(prompt.find("am"), std::string::npos);
  EXPECT_EQ(prompt.substr(prompt.size() - 2), ": ");
}

// Every usage line of the help and usage texts ("qx cmd ..." and "Usage:
// cmd ...") offers only flags the server's table gives that command.
TEST(MsgCatalog, UsageLinesOfferOnlyFlagsTheServerTakes) {
  // Counts the usage lines matched to a server command, so that the test can't pass by finding
  // nothing to check.
  int lines = 0;
  for (const Entry& e : AllEntries()) {
    const std::string name = e.name;
    // rfind gives 0 when the name starts with the prefix and a non-zero value otherwise, so an
    // entry is skipped only when neither prefix fits.
    if (name.rfind("MsgServer::Help", 0) && name.rfind("MsgServer::Use", 0)) continue;
    const std::string text = e.id->fmt;
    // Takes the text line by line. A last line without a newline ends at the text's size, which
    // puts the next start past the end and stops the loop.
    for (size_t at = 0; at < text.size();) {
      size_t end = text.find('\n', at);
      if (end == std::string::npos) end = text.size();
      std::string line = text.substr(at, end - at);
      at = end + 1;
      // On a blank line the search returns npos, which erases the whole line; it then has no lead
      // and is skipped.
      line.erase(0, line.find_first_not_of(" \t"));
      std::string lead = line.rfind("qx ", 0) == 0 ? "qx " : line.rfind("Usage: ", 0) == 0 ? "Usage: " : "";
      if (lead.empty()) continue;
      // A line with nothing after the command offers no flags and is not counted.
      size_t cmdEnd = line.find(' ', lead.size());
      if (cmdEnd == std::string::npos) continue;
      // A sub-command's row when there is one ("monitor show").
      const std::string command = line.substr(lead.size(), cmdEnd - lead.size());
      const size_t subEnd = line.find(' ', cmdEnd + 1);
      // Tries two words first. In "qx monitor show -a" the lead is 3 long and the second space is
      // at 15, so 12 characters, "monitor show", are looked up. With no second space the length is
      // huge and substr stops at the end of the line.
      const ServerCommand* row = FindServerCommand(line.substr(lead.size(), subEnd - lead.size()).c_str());
      if (row)
        cmdEnd = subEnd == std::string::npos ? line.size() : subEnd;
      else
        row = FindServerCommand(command.c_str());
      if (!row) continue;
      // A row with null flags is read as taking none, so a flag offered for it fails.
      const char* flags = row->flags ? row->flags : "";
      ++lines;
      for (size_t i = cmdEnd; i + 1 < line.size(); ++i) {
        const unsigned char flag = static_cast<unsigned char>(line[i + 1]);
        // A dash opens a flag only after a space, "[" or "|", which leaves out hyphens inside
        // words. Looking back one character is valid since the scan starts behind the lead and the
        // command.
        const bool starts = line[i] == '-' && (line[i - 1] == ' ' || line[i - 1] == '[' || line[i - 1] == '|');
        // The letter must stand alone: "-a]" is checked, while a dash followed by a longer word is
        // passed over.
        const bool alone = i + 2 >= line.size() || !std::isalnum(static_cast<unsigned char>(line[i + 2]));
        if (!starts || !alone || !std::isalpha(flag)) continue;
        EXPECT_NE(std::string(flags).find(static_cast<char>(flag)), std::string::npos)
            << name << ": -" << flag << " in \"" << line << "\", the server takes \"" << flags << "\"";
      }
    }
  }
  // A floor rather than an exact count, so help texts can change a little without touching this
  // test.
  EXPECT_GT(lines, 100);
}

}  // namespace
