// The command policy of the QXJsApi object: its tables, its decisions per
// flavour, the list a page reads, and the two questions of the runner.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "desktop/applets/commandpolicy.h"
#include "desktop/applets/strongbox.h"
#include "desktop/op/operation.h"
#include "tests/desktop/applets/testutil_applets.h"

namespace {

// These tests pin the command policy from two sides: decisions, lists and refusal texts asked of
// StrongBox objects, and the policy rows compared with the server's own command table. The
// fixture's helpers turn one line into a command and its words and put them to a fresh StrongBox,
// so nothing carries over between cases. The first tests hold literal expectations, while the
// later ones walk kServerCommands, the rows, the aliases and the refused names, so that a change
// on either side shows up. Lines are judged here, not run.
class CommandPolicyTest : public AppletsTest::Fixture {
 protected:
  // Splits at plain spaces with no quoting, so a case cannot hold an argument with a space in it.
  // "sync -n //depot/..." becomes the command "sync" and the words "-n" and "//depot/...". The
  // line needs at least one word, because takeFirst() must not be called on an empty list. The
  // flavour number goes through flavorsOfSandBoxes() before the box sees it.
  bool allowed(int flavour, const QString& line, bool otherServer = false) {
    StrongBox box(ws.get(), StrongBox::flavorsOfSandBoxes(flavour), nullptr);
    QStringList words = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    const QString command = words.takeFirst();
    return box.isAllowed(otherServer, command, words);
  }
  // Also checks that the result map has the single key "allowedCommands". The list is sorted so
  // that two flavours can be compared with == whatever order getCommands() gives.
  QStringList commands(int flavour) {
    StrongBox box(ws.get(), StrongBox::flavorsOfSandBoxes(flavour), nullptr);
    const QVariantMap result = box.getCommands().toMap();
    EXPECT_EQ(result.keys(), QStringList{"allowedCommands"});
    QStringList list = result.value("allowedCommands").toStringList();
    std::sort(list.begin(), list.end());
    return list;
  }
};

TEST_F(CommandPolicyTest, EachFlavourDecidesByItsTableAndRules) {
  // Many lines appear under more than one flavour, so a row shows where the tables part: "client
  // -i" is refused for 0 and admitted for 2 and 4. Others show that a flag after the first
  // argument does not count: "edit f -n" is refused, as the flags have ended at "f". When adding a
  // case, give the flavour as the number flavorsOfSandBoxes() takes, not as a StrongBox constant.
  const struct {
    int flavour;
    const char* line;
    bool admitted;
  } cases[] = {
      {0, "sync -n //depot/...", true},
      {0, "sync", true},
      {0, "sync -fn //depot/...", true},
      {0, "sync //depot/...", false},
      {0, "sync -c -n", false},
      {0, "sync -N x", false},
      {0, "sync -n5 x", false},
      {0, "sync --dry-run x", false},
      {0, "sync --n x", false},
      {0, "edit -c 12 -n f", false},
      {0, "edit f -n", false},
      {0, "client -o", true},
      {0, "client -i", false},
      {2, "client -i", true},
      {4, "client -i", true},
      {0, "change -i", false},
      {3, "change -i", true},
      {0, "changelist -i", false},
      {0, "changelist -d -f 1", false},
      {1, "changelist -f -i", false},
      {0, "changelist -o 1", true},
      {3, "changelist -i", true},
      {0, "integ //a/... //b/...", false},
      {0, "integ -n //a/... //b/...", true},
      {0, "describe -s 12", true},
      {0, "info -s", true},
      {0, "login", false},
      {0, "login -s", true},
      {0, "login -a -p", false},
      {0, "login -s -p", false},
      {0, "login -p", false},
      {4, "login -p", false},
      {4, "login bob", false},
      {4, "login -h elsewhere", false},
      {2, "login -a", false},
      {2, "login -s", true},
      {4, "login -s -a", false},
      {0, "login -a", false},
      {0, "monitor show", true},
      {0, "monitor", false},
      {2, "monitor terminate 12", false},
      {4, "monitor clear", false},
      {0, "monitor terminate 12", false},
      {0, "counter name", true},
      {0, "counter name 5", false},
      {0, "counter -d name", false},
      {2, "counter name 5", false},
      {4, "counter name 5", false},
      {0, "obliterate //depot/x", false},
      {4, "obliterate -h //depot/x", false},
      {0, "submit -d x", false},
      {3, "submit -d x", true},
      {4, "submit -d x", true},
      {0, "xyzzy", false},
      // A value glued to its flag is no preview, however it is spelt.
      {0, "add -tbinary //ws1/f", false},
      {0, "edit -tunicode //ws1/a.txt", false},
      {0, "integrate -bmain //a/...", false},
      {0, "populate -Smain //a/... //b/...", false},
      {0, "resolve -an //a", false},
      {0, "add -ntbinary //ws1/f", false},
      {0, "edit -tbinary -n //ws1/f", true},
      // A flag given apart from its value takes the next word, "-n" too.
      {0, "populate -d -n //a/... //b/...", false},
      {0, "copy -d -n //a/... //b/...", false},
      {0, "sync -n -m 5 //depot/...", true},
      {0, "tag -n -l rel //depot/...", true},
      {0, "tag -l rel -n //depot/...", false},
      {0, "resolve -n -am //a", true},
      // Input wins over output wherever it stands.
      {0, "client -o -i", false},
      {0, "client -i -o", false},
      {0, "user -o", true},
      {0, "user -o -f", false},
      // The full table runs the viewer's own workspace and pending changes,
      // and writes nothing of another user nor of the server.
      {4, "change -i", true},
      {4, "change -d 3", true},
      {4, "change -f -i", false},
      {4, "change -d -f 3", false},
      {4, "changelist -u -i", false},
      {4, "client -i", true},
      {4, "client -o bobws", true},
      {4, "client -s -S //s/main", true},
      {4, "client -s -S //s/main ws", true},
      {4, "client -s -S //s/main bobws", false},
      {4, "client bobws", false},
      {4, "client -d bobws", false},
      {4, "client -f -i", false},
      {4, "workspace -d -f bobws", false},
      {4, "user -i", true},
      {4, "user -f -i", false},
      {4, "user -d carol", false},
      {4, "user", true},
      {2, "protect -i", false},
      {4, "protect", false},
      {0, "protect", false},
      {0, "typemap", false},
      {0, "change", false},
      {4, "group -i", false},
      {4, "typemap -i", false},
      {4, "depot -i", false},
      {4, "triggers -i", false},
      {4, "spec -i change", false},
      {4, "stream -i", false},
      {4, "stream -d //s/x", false},
      {4, "job -i", false},
      {3, "job -i", false},
      {4, "label -i", false},
      {4, "branch -d b", false},
      {4, "configure set security=3", false},
      {4, "counter -f change 90", false},
      {4, "counter -i review8", false},
      {4, "review -c 5 -t r8", false},
      {4, "review -t r8", true},
      {0, "logger -c 3 -t r8", false},
      {0, "logger -c3 -tr8", false},
      {0, "logger -ct 3", true},
      {0, "logger -t r8", true},
      {0, "logger -c 3", true},
      {4, "logout -a", false},
      {4, "passwd", false},
      {4, "shelve -d -f -c 3", false},
      {4, "shelve -df -c 3", false},
      {4, "shelve -d -c 3", true},
      {4, "shelve -f -c 3", true},
      {4, "unlock -f //depot/x", false},
      {4, "unlock -c 3", true},
      {4, "attribute -f -n a //depot/x", false},
      {4, "attribute -n a //ws/x", true},
      {4, "archive -D arch //depot/...", false},
      {4, "restore -D arch //depot/...", false},
      {4, "verify -v //depot/...", false},
      {4, "verify -u //depot/...", false},
      {4, "verify -q //depot/...", true},
      {4, "admin stop", false},
      {4, "fix -c 1 job000001", false},
      {3, "fix -c 1 job000001", false},
      {4, "populate //a/... //b/...", false},
      {4, "populate -n //a/... //b/...", true},
      {4, "tag -l rel //depot/...", false},
      {4, "tag -n -l rel //depot/...", true},
      {4, "export -j 0", false},
      // "broker" runs what a broker is told, server commands too.
      {0, "broker xyz a", false},
      {0, "broker submit -d x", false},
      {4, "broker admin stop", false},
      {2, "broker xyz", false},
  };
  // EXPECT rather than ASSERT lets the loop go on after a mismatch, so one run reports all the
  // rows that differ, each with its flavour and line.
  for (const auto& c : cases)
    EXPECT_EQ(allowed(c.flavour, c.line), c.admitted) << "flavour " << c.flavour << ": " << c.line;
  // What holds in all flavours: a bare "client" or "workspace" is refused, although a bare "user"
  // is admitted for flavour 4, and names are case-sensitive, so "Sync" is not "sync". The loop
  // counts from the first constant to the last, both included, so it relies on their values being
  // consecutive.
  for (int f = StrongBox::CENTRAL_SETTINGS; f <= StrongBox::OTHER_SERVER; ++f) {
    EXPECT_FALSE(allowed(f, "client")) << f;
    EXPECT_FALSE(allowed(f, "workspace")) << f;
    EXPECT_FALSE(allowed(f, "Sync -n")) << f;
    EXPECT_TRUE(allowed(f, "info")) << f;
  }
}

// A flag that writes a local file the page names, or makes a client whose
// roots the page does not control, read as qxd reads the command's flags,
// in every flavour and for another server too.
TEST_F(CommandPolicyTest, NoFlavourAdmitsAFlagThatWritesALocalFile) {
  // The outcome turns on reading each word letter by letter. In "-qo x" q takes no value, so o is
  // a flag and x its file. In "-m -o //depot/x.sh" m takes the next word as its value, so "-o" is
  // no flag and the line is admitted. Flags end at the first argument or at a lone "-", which is
  // why an "-o" after either is admitted too. "client -fst evil" gives t in the same joined way.
  const struct {
    const char* line;
    bool admitted;
  } cases[] = {
      {"print -o /home/u/.profile //depot/x.sh", false},
      {"print -q -o x //depot/x.sh", false},
      {"print -qo x //depot/x.sh", false},
      {"print -o/tmp/x //depot/x.sh", false},
      {"print -oq //depot/x.sh", false},
      {"print -q -ox //depot/x.sh", false},
      {"print -aAeqo x //depot/x.sh", false},
      {"print -m 1 -o x //depot/x.sh", false},
      {"print -m1 -ox //depot/x.sh", false},
      {"print -a -q -e -o x //depot/x.sh", false},
      // A word qxd cannot read as flags of print: another server may.
      {"print -Z -o x //depot/x.sh", false},
      {"print -- -o x", false},
      {"print -q //depot/x.sh", true},
      {"print -a -q //depot/x.sh", true},
      {"print -m 5 //depot/x.sh", true},
      {"print -m -o //depot/x.sh", true},
      {"print //depot/x.sh -o y", true},
      {"print - -o y", true},
      {"print //depot/x.sh", true},
      // A client made or switched from a template takes the template's
      // roots, wherever they are.
      {"client -t evil new", false},
      {"client -s -t evil", false},
      {"workspace -tevil new", false},
      {"client -fst evil", false},
      {"client -o -t evil", false},
      {"client -Z -o", false},
      {"client -o new", true},
      {"workspace -o -S //s/main", true},
  };
  for (const auto& c : cases)
    for (int f = StrongBox::CENTRAL_SETTINGS; f <= StrongBox::OTHER_SERVER; ++f) {
      // The expected answer is the same with and without another server, so these refusals cannot
      // hang on which table is consulted.
      EXPECT_EQ(allowed(f, c.line), c.admitted) << "flavour " << f << ": " << c.line;
      EXPECT_EQ(allowed(f, c.line, true), c.admitted) << "flavour " << f << ", another server: " << c.line;
    }
}

TEST_F(CommandPolicyTest, AnotherServerIsJudgedByTheRestrictedTable) {
  // The applet pane has the full table on its own server, which holds submit. With another server
  // the same box turns to the restricted table, which has no submit and holds client to "-o",
  // while print stays admitted.
  EXPECT_FALSE(allowed(StrongBox::APPLET_PANE, "submit -d x", true));
  EXPECT_TRUE(allowed(StrongBox::APPLET_PANE, "print //depot/a", true));
  EXPECT_FALSE(allowed(StrongBox::APPLET_PANE, "client -i", true));
  EXPECT_FALSE(allowed(StrongBox::UNRESTRICTED, "counter name 5", true)) << "the special rules apply there";
}

TEST_F(CommandPolicyTest, TheTablesHoldTheirCommandsAndRestrictions) {
  // The flavour of the box does not matter here, since commandsByFlavor() takes the flavour asked
  // about as its argument.
  StrongBox box(ws.get(), StrongBox::CENTRAL_SETTINGS, nullptr);
  const StrongBox::CommandMap& full = box.commandsByFlavor(StrongBox::UNRESTRICTED);
  const StrongBox::CommandMap& restricted = box.commandsByFlavor(StrongBox::RESTRICTED);
  const StrongBox::CommandMap& changeSubmit = box.commandsByFlavor(StrongBox::CHANGE_SUBMIT);
  // The sizes and the counts below are exact on purpose: adding, dropping or restricting a command
  // in a table must be matched by a change here.
  EXPECT_EQ(full.size(), 82);
  EXPECT_EQ(restricted.size(), 73);
  EXPECT_EQ(changeSubmit.size(), 72);
  // Addresses are compared, not contents: these flavours must share one table object, so a
  // separate copy with equal entries would fail. Number 6, mapped by flavorsOfSandBoxes(), must
  // end at the restricted table rather than at a wider one.
  EXPECT_EQ(&box.commandsByFlavor(StrongBox::APPLET_PANE), &full);
  EXPECT_EQ(&box.commandsByFlavor(StrongBox::CENTRAL_SETTINGS), &restricted);
  EXPECT_EQ(&box.commandsByFlavor(StrongBox::OTHER_SERVER), &restricted);
  EXPECT_EQ(&box.commandsByFlavor(StrongBox::flavorsOfSandBoxes(6)), &restricted);

  // Iterating over a Qt map yields its values, so this counts restrictions and not command names.
  const auto count = [](const StrongBox::CommandMap& table, const QString& value) {
    return std::count(table.begin(), table.end(), value);
  };
  // The counts of the restricted table add up to its size, 13 + 17 + 2 + 2 + 39 = 73, so no entry
  // can carry a restriction of another kind unnoticed.
  EXPECT_EQ(count(restricted, "-n"), 13);
  EXPECT_EQ(count(restricted, "-o"), 17);
  EXPECT_EQ(count(restricted, "none"), 2);
  EXPECT_EQ(count(restricted, "notallowed"), 2);
  EXPECT_EQ(count(restricted, ""), 39);
  EXPECT_EQ(count(changeSubmit, "-o"), 15);
  EXPECT_EQ(count(changeSubmit, ""), 40);
  // The server's tables only shown, the previews only previewed, even
  // where everything else runs.
  EXPECT_EQ(count(full, "-o"), 10);
  EXPECT_EQ(count(full, "-n"), 2);
  EXPECT_EQ(count(full, "notallowed"), 2);
  // These ten names account for all the "-o" entries counted in the full table, so no other
  // command there has that restriction.
  for (const char* shown : {"branch", "depot", "group", "job", "label", "protect", "spec", "stream", "triggers",
                            "typemap"})
    EXPECT_EQ(full.value(shown), "-o") << shown;
  EXPECT_FALSE(changeSubmit.contains("cstat"));
  EXPECT_FALSE(changeSubmit.contains("logger"));
  // The default "absent" tells a command missing from the table from one that is present without a
  // named restriction.
  EXPECT_EQ(changeSubmit.value("submit", "absent"), "");
  EXPECT_EQ(changeSubmit.value("change", "absent"), "");
  EXPECT_EQ(restricted.value("change"), "-o");
  // An alias is judged as its command.
  EXPECT_EQ(restricted.value("changelist"), "-o");
  // Aliases have keys of their own in the maps, so each table is asked for "changelist" as well as
  // for "change".
  EXPECT_EQ(changeSubmit.value("changelist", "absent"), "");
  EXPECT_EQ(full.value("changelist", "absent"), "");
  for (const char* gone : {"attribute", "dbschema", "lock", "reopen", "review", "shelve", "submit", "unlock",
                           "verify"})
    EXPECT_FALSE(restricted.contains(gone)) << gone;
  // What controls the server, ends a session, sets a credential or
  // rewrites history: in no table.
  for (const StrongBox::CommandMap* table : {&full, &restricted, &changeSubmit})
    for (const char* gone : {"broker", "archive", "configure", "export", "fix", "logout", "obliterate", "passwd",
                             "replicate", "restore"})
      EXPECT_FALSE(table->contains(gone)) << gone;
}

TEST_F(CommandPolicyTest, TheListOfAFlavourNamesEachCommandWithItsRestriction) {
  const QStringList pane = commands(StrongBox::APPLET_PANE);
  // One fewer than the 82 commands of the full table: "spec" is in the table with "-o" but is left
  // out of the list a page reads.
  EXPECT_EQ(pane.size(), 81);
  EXPECT_FALSE(pane.contains("spec -o"));
  int bare = 0;
  // An entry is the command, a space and its restriction, so an unrestricted command ends in the
  // space, as "files " does. Asking for exactly one space, at the end, counts "files " and passes
  // over "populate -n" and the entries written as sentences.
  for (const QString& entry : pane) bare += entry.endsWith(QLatin1Char(' ')) && entry.count(QLatin1Char(' ')) == 1;
  EXPECT_EQ(bare, 67);
  // Commands judged by a special rule are listed as a sentence for the page's author, while the
  // others show the bare flag they need.
  for (const char* entry : {"counter supports only a counter name to return the value of",
                            "monitor supports only 'show' parameter", "login supports only the '-s' flag",
                            "protect -o", "populate -n"})
    EXPECT_TRUE(pane.contains(entry)) << entry;

  const QStringList settings = commands(StrongBox::CENTRAL_SETTINGS);
  EXPECT_EQ(settings.size(), 72);
  for (const char* entry : {"add -n", "info none", "login supports only the '-s' flag", "client -o", "files "})
    EXPECT_TRUE(settings.contains(entry)) << entry;
  // Both flavours use the full table, and the comparison works because commands() has sorted the
  // two lists.
  EXPECT_EQ(commands(StrongBox::UNRESTRICTED), pane);
}

TEST_F(CommandPolicyTest, TheRunnersQuestionsAndTheEnginesCommands) {
  StrongBox box(ws.get(), StrongBox::APPLET_PANE, nullptr);
  // Near names get opposite answers, "changelist" false and "changelists" true, so a lookup by
  // prefix would fail here.
  EXPECT_FALSE(box.iIsFlag("integ"));
  EXPECT_TRUE(box.iIsFlag("integrate"));
  EXPECT_FALSE(box.iIsFlag("changelist"));
  EXPECT_TRUE(box.iIsFlag("changelists"));
  EXPECT_FALSE(box.iIsFlag("change"));
  EXPECT_FALSE(box.isDefaultZTagged("diff2"));
  EXPECT_TRUE(box.isDefaultZTagged("annotate"));
  // Each command of the full table must be known to the engine's operation types, where -1 means
  // no type. A command added to the table without one fails here by name.
  for (const QString& command : box.commandsByFlavor(StrongBox::UNRESTRICTED).keys())
    EXPECT_NE(Op::Operation::translateOpType(command), -1) << command.toStdString();
}

// The table of the flavour (OTHER_SERVER: the other-server table).
Applets::PolicyTable TableOf(int flavour) {
  // Flavours not named here fall to the restricted table, as they do in commandsByFlavor(). The
  // two choices must stay in step, because the walk below uses this one for sub-commands and the
  // map for the other names.
  if (flavour == StrongBox::CHANGE_SUBMIT) return Applets::ChangeSubmitTable;
  if (flavour == StrongBox::UNRESTRICTED || flavour == StrongBox::APPLET_PANE) return Applets::FullTable;
  return Applets::RestrictedTable;
}

bool IsListed(const char* const* list, const QString& name) {
  // The list must end with a null pointer, which is what stops the loop. The comparison is exact,
  // case included.
  for (; *list; ++list)
    if (name == QLatin1String(*list)) return true;
  return false;
}

// The words that give the flag, a value after it when it takes one, and an
// argument.
QStringList Giving(const ServerCommand& c, char letter) {
  // The letter must occur in the command's flags: strchr() would otherwise give null, and the next
  // line reads past it. The callers pass letters taken from the flags or from a row.
  const char* at = strchr(c.flags, letter);
  // A marker right after the letter says that it takes a value: in "aAem#qo:" m and o do, q does
  // not. The test of at[1] has to come first, because strchr() also finds the terminating zero,
  // and the last letter of the flags would then count as taking a value.
  const bool valued = at[1] && strchr(":#+", at[1]);
  // For m this gives "-m", "1", "//depot/x", and for q it gives "-q", "//depot/x". The argument
  // comes last, which the check of flags given together relies on when it cuts it off.
  QStringList words{QStringLiteral("-") + QLatin1Char(letter)};
  if (valued) words << QStringLiteral("1");
  return words << QStringLiteral("//depot/x");
}

// Every command and other name of the server's table, and every flag of
// each one's option table, as each flavour and the other-server table
// judge it: a row of the written policy admits or refuses each, so that
// nothing the server gains goes through unjudged.
TEST_F(CommandPolicyTest, EveryCommandAliasAndFlagOfTheServerIsJudged) {
  // An entry with a null name ends the table. For an alias, name is the word typed and command the
  // one it stands for. For a command itself the two are equal.
  for (const ServerCommand* c = kServerCommands; c->name; ++c) {
    const QString name = QLatin1String(c->name);
    const QString command = QLatin1String(c->command);
    SCOPED_TRACE(name.toStdString());
    const Applets::PolicyRow* row = Applets::PolicyRowOf(command);
    const bool refusedName = IsListed(Applets::kPolicyRefused, name);
    // The row is looked up by command, so an alias would find its command's row by itself. Asking
    // that the alias is also in kPolicyAliases keeps a new alias from being taken as judged.
    const bool rowOfName = row && (name == command || IsListed(Applets::kPolicyAliases, name));
    if (name.contains(' ')) {
      // A sub-command: judged by its command's refusal, its own, or a row.
      const QString parent = name.section(' ', 0, 0);
      // A refused parent settles its sub-commands. Otherwise exactly one of the two must hold: the
      // sub-command is refused by name, or it has a row.
      EXPECT_TRUE(IsListed(Applets::kPolicyRefused, parent) || refusedName != bool(row))
          << "no row judges the sub-command, or it is refused and has one";
    } else {
      // Both sides are booleans, so "not equal" means exactly one is true. It fails when nothing
      // judges the name and also when it is both refused and given a row.
      EXPECT_NE(refusedName, rowOfName) << "no row judges the name, or two do";
    }
    for (int f = 0; f <= StrongBox::OTHER_SERVER; ++f) {
      // Another server is not a kind of box but an argument of the question, so that round builds
      // the box of flavour 0 and passes other as true.
      StrongBox box(ws.get(), StrongBox::flavorsOfSandBoxes(f == StrongBox::OTHER_SERVER ? 0 : f), nullptr);
      const bool other = f == StrongBox::OTHER_SERVER;
      const StrongBox::CommandMap& table = box.commandsByFlavor(StrongBox::flavorsOfSandBoxes(f));
      // A refused name must be refused alike in three places: missing from the table, not allowed
      // without arguments, and named in the refusal text when given one.
      if (refusedName) {
        EXPECT_FALSE(table.contains(name)) << f;
        EXPECT_FALSE(box.isAllowed(other, name, {})) << f;
        EXPECT_EQ(box.refusal(other, name, {"x"}), name + " not supported in QXJsApi") << f;
      }
      // Without a row there are no letters to compare, and a command without an option table has
      // null flags, which the loop below must not walk.
      if (!row || !c->flags) continue;
      const bool sub = name.contains(' ');
      // Sub-commands such as "monitor show" are looked up in the row's restrictions for the table,
      // where a null entry means that the table does not have them. Other names are looked up in
      // the map. What the table lacks is skipped, since its flags are never reached.
      if (sub ? !row->restrictions[TableOf(f)] : !table.contains(name)) continue;
      for (const char* l = c->flags; *l; ++l) {
        // The markers that follow a letter in the option table are not flags themselves.
        if (strchr(":#.+", *l)) continue;
        // A letter in neither string of the row fails here, so a flag added to the server's option
        // table calls for a decision in the policy.
        EXPECT_TRUE(strchr(row->allowed, *l) || strchr(row->refused, *l))
            << "flavour " << f << ": no row judges -" << *l;
        if (!strchr(row->refused, *l)) continue;
        // A sub-command's own word goes in front of its flags: "monitor show" with x asks about
        // the command "monitor" with "show", "-x" and "//depot/x", and the text must read "monitor
        // show -x not supported in QXJsApi".
        const QStringList words = sub ? QStringList{name.section(' ', 1)} + Giving(*c, *l) : Giving(*c, *l);
        EXPECT_EQ(box.refusal(other, name.section(' ', 0, 0), words),
                  QStringLiteral("%1 -%2 not supported in QXJsApi").arg(name).arg(QLatin1Char(*l)))
            << "flavour " << f;
      }
      // Flags that write together: each may be given, not all of them.
      if (*row->together) {
        // Giving() ends in an argument, which would end the flags, so mid() drops it for each
        // letter and a single "x" closes the line. Letters c and t, both with values, give "-c 1
        // -t 1 x". Here any reason will do, as the wording is pinned in the last test.
        QStringList words;
        for (const char* l = row->together; *l; ++l) words += Giving(*c, *l).mid(0, Giving(*c, *l).size() - 1);
        EXPECT_NE(box.refusal(other, name, words + QStringList{"x"}), "") << "flavour " << f;
      }
    }
  }
  // No row judges what the server does not have, and each flag once.
  for (const Applets::PolicyRow* row = Applets::kPolicyRows; row->command; ++row) {
    // The walk goes the other way here, from the policy to the server, and finds rows left behind
    // by a command or flag that is gone. ASSERT ends the test when the command is not found,
    // because c is read right after.
    const ServerCommand* c = FindServerCommand(row->command);
    ASSERT_NE(c, nullptr) << row->command;
    EXPECT_STREQ(c->command, row->command) << "a row is a command's, not another name's";
    for (const char* flags : {row->allowed, row->refused})
      for (const char* l = flags; *l; ++l) {
        EXPECT_TRUE(c->flags && strchr(c->flags, *l)) << row->command << " -" << *l;
        // Comparing the pointers tells which of the two strings is being walked, so an overlap is
        // looked for on the pass over the allowed letters and reported once.
        EXPECT_FALSE(flags == row->allowed && strchr(row->refused, *l)) << row->command << " -" << *l;
      }
    // A flag that is refused alone needs no rule about company, so the letters listed together
    // must all be allowed ones.
    for (const char* l = row->together; *l; ++l) EXPECT_TRUE(strchr(row->allowed, *l)) << row->command << " -" << *l;
  }
  for (const char* const* a = Applets::kPolicyAliases; *a; ++a) {
    const ServerCommand* c = FindServerCommand(*a);
    ASSERT_NE(c, nullptr) << *a;
    // If the server turned an alias into a command of its own, the entry would no longer be an
    // alias and would need a row.
    EXPECT_STRNE(c->command, *a) << *a << " is another name of a command";
  }
  for (const char* const* r = Applets::kPolicyRefused; *r; ++r) EXPECT_NE(FindServerCommand(*r), nullptr) << *r;
}

// A command, another name of one, or a flag that the server gains stays
// refused until a row admits it.
TEST_F(CommandPolicyTest, WhatTheServerGainsLaterStaysRefused) {
  std::vector<ServerCommand> later;
  for (const ServerCommand* c = kServerCommands; c->name; ++c) {
    // Works on a copy of the entry, so the new flags X and Y exist in this test's table and not in
    // kServerCommands.
    ServerCommand row = *c;
    if (!strcmp(c->name, "sync")) row.flags = "fLkm#npqsX";
    if (!strcmp(c->name, "print")) row.flags = "aAem#qo:Y";
    later.push_back(row);
  }
  // A new alias of a known command and a wholly new command: the first has a row through "sync",
  // the second has none, and both must be refused.
  later.push_back({"syncs", "sync", "fLkm#npqsX"});
  later.push_back({"zap", "zap", "n"});
  // The null entry ends the table as in the server's own and must be added last. data() is taken
  // after it, since a later push_back() could move the entries.
  later.push_back({nullptr, nullptr, nullptr});
  for (const auto t : {Applets::RestrictedTable, Applets::ChangeSubmitTable, Applets::FullTable}) {
    const auto judge = [&](const QString& line) {
      QStringList words = line.split(' ');
      const QString name = words.takeFirst();
      return Applets::PolicyRefusal(t, name, words, QStringLiteral("ws"), later.data());
    };
    // The new flag is named whether it stands alone or is joined to -n, so an admitted letter does
    // not carry an unknown one along. "syncs -n" is refused by name although "sync -n" passes, as
    // the last line shows for the same table.
    EXPECT_EQ(judge("sync -n -X //depot/..."), "sync -X not supported in QXJsApi") << t;
    EXPECT_EQ(judge("sync -nX //depot/..."), "sync -X not supported in QXJsApi") << t;
    EXPECT_EQ(judge("print -Y //depot/x"), "print -Y not supported in QXJsApi") << t;
    EXPECT_EQ(judge("syncs -n //depot/..."), "syncs not supported in QXJsApi") << t;
    EXPECT_EQ(judge("zap -n"), "zap not supported in QXJsApi") << t;
    EXPECT_EQ(judge("sync -n //depot/..."), "") << t;
  }
}

// Each refusal says why.
TEST_F(CommandPolicyTest, EachRefusalNamesItsReason) {
  // The text uses the name as typed, so "workspace -t" is not reported as client. An unknown flag
  // such as "print -Z" reads like a refused one. In "client -s -S //s/main bobws" the flags pass
  // and the argument is what stops it, hence the different wording.
  const struct {
    int flavour;
    const char* line;
    const char* reason;
  } cases[] = {
      {4, "print -o /tmp/x //depot/x", "print -o not supported in QXJsApi"},
      {4, "print -qo/tmp/x //depot/x", "print -o not supported in QXJsApi"},
      {0, "print -Z //depot/x", "print -Z not supported in QXJsApi"},
      {4, "client -t evil new", "client -t not supported in QXJsApi"},
      {4, "workspace -t evil new", "workspace -t not supported in QXJsApi"},
      {4, "reconcile //ws1/...", "reconcile not supported in QXJsApi"},
      {4, "clean //ws1/...", "clean not supported in QXJsApi"},
      {4, "set QXCLIENT=x", "set not supported in QXJsApi"},
      {4, "tickets", "tickets not supported in QXJsApi"},
      {4, "trust -y", "trust not supported in QXJsApi"},
      {4, "login -p", "login -p not supported in QXJsApi"},
      {4, "login bob", "login with a user argument not supported in QXJsApi"},
      {4, "passwd -P x", "passwd not supported in QXJsApi"},
      {4, "login", "login supports only the '-s' flag in QXJsApi"},
      {0, "login -a", "login -a not supported in QXJsApi"},
      {0, "monitor terminate 12", "monitor terminate not supported in QXJsApi"},
      {4, "monitor show -x", "monitor show -x not supported in QXJsApi"},
      {0, "counter name 5", "counter takes only a counter's name in QXJsApi"},
      {0, "sync //depot/...", "sync without -n not supported in QXJsApi"},
      {0, "client -i", "client -i not supported in QXJsApi"},
      {0, "change -d 1", "change without -o not supported in QXJsApi"},
      {0, "changelist -d 1", "changelist without -o not supported in QXJsApi"},
      {4, "obliterate //depot/x", "obliterate not supported in QXJsApi"},
      {4, "change -f -i", "change -f not supported in QXJsApi"},
      {4, "client -d bobws", "client -d not supported in QXJsApi"},
      {4, "client -s -S //s/main bobws", "client bobws: not this workspace's client"},
      {4, "user -d -f carol", "user -d not supported in QXJsApi"},
      {4, "protect -i", "protect -i not supported in QXJsApi"},
      {0, "protect", "protect without -o not supported in QXJsApi"},
      {4, "typemap", "typemap without -o not supported in QXJsApi"},
      {4, "configure set security=3", "configure not supported in QXJsApi"},
      {4, "counter -f change 90", "counter -f not supported in QXJsApi"},
      {4, "review -c 5 -t r8", "review -c -t not supported in QXJsApi"},
      {0, "logger -c 3 -t r8", "logger -c -t not supported in QXJsApi"},
      {4, "logout -a", "logout not supported in QXJsApi"},
      {4, "monitor clear", "monitor clear not supported in QXJsApi"},
      {4, "shelve -d -f -c 3", "shelve -d -f not supported in QXJsApi"},
      {4, "unlock -f //depot/x", "unlock -f not supported in QXJsApi"},
      {4, "verify -v //depot/...", "verify -v not supported in QXJsApi"},
      {4, "populate //a/... //b/...", "populate without -n not supported in QXJsApi"},
      {4, "export -j 0", "export not supported in QXJsApi"},
      {4, "fix -c 1 job000001", "fix not supported in QXJsApi"},
      {4, "admin stop", "admin not supported in QXJsApi"},
      {4, "client", "client without arguments not supported in QXJsApi"},
      {4, "Sync -n", "Sync not supported in QXJsApi"},
      {0, "submit -d x", "submit not supported in QXJsApi"},
  };
  for (const auto& c : cases) {
    // Asks about the box's own server, with false as the first argument, so the flavour's own
    // table gives the reason: "submit -d x" is refused for 0 because its table has no submit.
    StrongBox box(ws.get(), StrongBox::flavorsOfSandBoxes(c.flavour), nullptr);
    QStringList words = QString(c.line).split(' ');
    const QString command = words.takeFirst();
    EXPECT_EQ(box.refusal(false, command, words), c.reason) << c.flavour << ": " << c.line;
  }
}

}  // namespace
