// What each command that names or reads a file shows a user, by the
// protections table: levels and '=' rights, exclusions, nested groups,
// host forms, paths with '*' and '...' mid-path, and the order of lines.
// One server, one small depot; the table changes between the cases. A
// file is named only where the user may list it, and its content (or its
// use as a branch source) needs the right besides.

#include <algorithm>
#include <string>
#include <vector>

#include "tests/e2e/scenario.h"

namespace {

class RightsTest : public ScenarioTest {};

// The depot's files, each in a folder of its own.
const char* const kFiles[] = {"pub/readme.txt", "hush-merger/plan.txt", "hush-other/notes.c"};

std::string Dir(const std::string& file) { return file.substr(0, file.find('/')); }

// What a command needs of a file to name or use it.
enum Needs { kName, kRead, kBranch };

TEST_F(RightsTest, EveryCommandShowsWhatTheProtectionsGrant) {
  Depot("depot");
  const std::string admin = "\tsuper user alice * //...\n";
  Ok({"protect", "-i"}, At("alice", "admin", "Protections:\n" + admin + "\tlist user bob * //...\n"));
  Client("alice-ws", "alice", "//depot/... //alice-ws/...");
  Client("bob-ws", "bob", "//depot/... //bob-ws/...");
  const QxOptions alice = At("alice", "alice-ws");
  const QxOptions bob = At("bob", "bob-ws");
  std::vector<std::string> add{"add"}, edit{"edit"};
  for (const std::string f : kFiles) {
    WriteFile("alice-ws/" + f, "needle-" + f + "\n");
    add.push_back(f);
    edit.push_back(f);
  }
  Ok(add, alice);
  Ok({"submit", "-d", "first"}, alice);
  Ok(edit, alice);
  for (const std::string f : kFiles) WriteFile("alice-ws/" + f, "needle-" + f + "\nsecond-" + f + "\n");
  Ok({"submit", "-d", "second"}, alice);
  Ok({"group", "-i"}, At("alice", "admin", "Group:\tinner\nUsers:\n\tbob\n"));
  Ok({"group", "-i"}, At("alice", "admin", "Group:\touter\nSubgroups:\n\tinner\n"));
  Ok({"label", "-i"}, At("alice", "admin", "Label:\tbobs\nOwner:\tbob\nOptions:\tunlocked\nView:\n\t//depot/...\n"));

  // Each command over the whole depot, as bob; whether its output names
  // the file (or, for dirs, the file's folder).
  struct Command {
    std::vector<std::string> argv;
    Needs needs;
    std::string (*shows)(const std::string& file);
  };
  const Command commands[] = {
      {{"files", "//depot/..."}, kName, [](const std::string& f) { return "//depot/" + f + "#2"; }},
      {{"dirs", "//depot/*"}, kName, [](const std::string& f) { return "//depot/" + Dir(f) + "\n"; }},
      {{"fstat", "//depot/..."}, kName, [](const std::string& f) { return "depotFile //depot/" + f + "\n"; }},
      {{"filelog", "//depot/..."}, kName, [](const std::string& f) { return "//depot/" + f + "\n"; }},
      {{"describe", "-s", "1"}, kName, [](const std::string& f) { return "//depot/" + f + "#1 add"; }},
      {{"tag", "-n", "-l", "bobs", "//depot/..."}, kName,
       [](const std::string& f) { return "//depot/" + f + "#2 - added"; }},
      {{"print", "//depot/..."}, kRead, [](const std::string& f) { return "second-" + f + "\n"; }},
      {{"annotate", "//depot/..."}, kRead, [](const std::string& f) { return "second-" + f + "\n"; }},
      {{"grep", "-e", "second", "//depot/..."}, kRead,
       [](const std::string& f) { return "//depot/" + f + "#2:second"; }},
      {{"diff2", "//depot/...#1", "//depot/...#2"}, kRead,
       [](const std::string& f) { return "> second-" + f + "\n"; }},
      {{"sync", "-n", "//depot/..."}, kRead, [](const std::string& f) { return "//depot/" + f + "#2 - added"; }},
      {{"integrate", "-n", "//depot/...", "//depot/copy/..."}, kBranch,
       [](const std::string& f) { return "from //depot/" + f + "#"; }},
  };

  // bob's lines (bob may always write the integration target), and which
  // files bob may name, read and branch from: indexes into kFiles.
  const std::string target = "\twrite user bob * //depot/copy/...\n";
  const struct {
    const char* what;
    std::string lines;
    std::vector<int> name, read, branch;
  } tables[] = {
      {"read on one name in every folder", "\tread user bob * //depot/*/readme.txt\n", {0}, {0}, {0}},
      {"read, less a list exclusion with ... mid-path",
       "\tread user bob * //depot/...\n\tlist user bob * -//depot/hush-.../*\n", {0}, {0}, {0}},
      {"an exclusion above the grant takes nothing back",
       "\tlist user bob * -//depot/hush-other/...\n\tread user bob * //depot/...\n", {0, 1, 2},
       {0, 1, 2}, {0, 1, 2}},
      {"list everywhere, read in one folder",
       "\tlist user bob * //depot/...\n\tread user bob * //depot/pub/...\n", {0, 1, 2}, {0}, {0}},
      {"=read without list names nothing",
       "\t=read user bob * //depot/...\n\tlist user bob * //depot/pub/...\n", {0}, {0}, {}},
      {"=branch without list names nothing",
       "\t=branch user bob * //depot/...\n\tread user bob * //depot/pub/...\n", {0}, {0}, {0}},
      {"=read excluded",
       "\tread user bob * //depot/...\n\t=read user bob * -//depot/hush-merger/...\n", {0, 1, 2},
       {0, 2}, {0, 1, 2}},
      {"a nested group's line", "\tread group outer * //depot/hush-merger/...\n", {1}, {1}, {1}},
      {"hosts as an address, a network, a wildcard, another address, a proxy",
       "\tread user bob 127.0.0.1 //depot/pub/...\n\tread user bob 127.0.0.0/8 //depot/hush-merger/...\n"
       "\tread user bob 10.0.0.1 //depot/hush-other/...\n\tread user bob proxy-127.0.0.1 //depot/hush-other/...\n"
       "\tlist user bob 127.0.0.* //depot/hush-other/plan.txt\n",
       {0, 1}, {0, 1}, {0, 1}},
  };
  for (const auto& t : tables) {
    SCOPED_TRACE(t.what);
    Ok({"protect", "-i"}, At("alice", "admin", "Protections:\n" + admin + target + t.lines));
    for (const Command& c : commands) {
      const QxResult r = Qx(c.argv, bob);
      const std::vector<int>& granted = c.needs == kName ? t.name : c.needs == kRead ? t.read : t.branch;
      for (int i = 0; i < 3; ++i) {
        const bool expected = std::find(granted.begin(), granted.end(), i) != granted.end();
        EXPECT_EQ(Has(r.out, c.shows(kFiles[i])), expected)
            << Line(c.argv) << " and " << kFiles[i] << ":\n" << r.out << r.err;
      }
    }
  }
}

}  // namespace
