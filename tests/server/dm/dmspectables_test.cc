/*
 * Checks the protections, the triggers and the typemap, three specs that exist once per server and
 * consist of a single list. The Save helpers turn lines of text into a form and submit it to a new
 * manager; the Stored helpers turn the rows back into short strings that can be compared. A
 * submitted list stands for the entire table, so lines left out disappear, and a refused one must
 * leave the stored rows as they were. Rows are also written directly where a test needs a starting
 * state or a value that the form can't express.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "server/dm/dmrows.h"
#include "server/dm/dmspecadmin.h"
#include "server/dm/dmtables.h"
#include "support/error.h"
#include "tests/server/dm/dmspectest.h"

namespace {

// The form of a list type with its lines replaced.
std::string ListForm(const char* field, const std::vector<std::string>& lines) {
  // ListForm("Triggers", {"a b"}) gives "Triggers:\n\ta b\n". No lines leave the bare heading,
  // which submits an empty list. Lines are taken as they are, so words with blanks must arrive
  // quoted.
  std::string f = std::string(field) + ":\n";
  for (const std::string& l : lines) f += "\t" + l + "\n";
  return f;
}

class TableSpec : public SpecTest {
 protected:
  // Writes a row without the checks that a submitted form goes through. The host is fixed at "*",
  // and group is 0 for a user line.
  void AddProtect(int seq, int perm, int group, const char* name, int flag, const char* path) {
    DmrProtect p;
    p.PRseq = seq;
    p.PRperm = static_cast<unsigned char>(perm);
    p.PRgroup = group;
    p.PRuser = name;
    p.PRhost = "*";
    p.PRmapflag = flag;
    p.PRdfile = path;
    PutRow(dm->Tables(), kDmtTabProtect, p);
  }
  // Makes the user a member of the group, so that protection lines for the group apply to
  // somebody.
  void AddMember(const char* user, const char* group) {
    DmrGroup g;
    g.GRuser = user;
    g.GRgroup = group;
    g.GRtype = 1;
    PutRow(dm->Tables(), kDmtTabGroup, g);
  }
  // Gives sequence, permission, group mark, name, map flag and path; the host is left out. The
  // permission is a byte but prints as a number, such as 255 for super.
  std::vector<std::string> StoredProtections() {
    std::vector<std::string> out;
    for (const DmrProtect& p : AllRows<DmrProtect>(dm->Tables(), kDmtTabProtect))
      out.push_back(std::to_string(p.PRseq) + " " + std::to_string(p.PRperm) + " " +
                    std::to_string(p.PRgroup) + " " + p.PRuser.Text() + " " +
                    std::to_string(p.PRmapflag) + " " + p.PRdfile.Text());
    return out;
  }
  // Gives sequence, name, trigger type, map flag and path, with the command in brackets so that
  // its blanks stay visible.
  std::vector<std::string> StoredTriggers() {
    std::vector<std::string> out;
    for (const DmrTrigger& t : AllRows<DmrTrigger>(dm->Tables(), kDmtTabTrigger))
      out.push_back(std::to_string(t.TRseq) + " " + t.TRname.Text() + " " +
                    std::to_string(t.TRtrigger) + " " + std::to_string(t.TRmapflag) + " " +
                    t.TRdfile.Text() + " [" + t.TRaction.Text() + "]");
    return out;
  }
  // The result pointer may be null when a test needs only the messages.
  std::string SaveProtect(const std::vector<std::string>& lines, int* ret = nullptr) {
    Error e;
    ProtectMgr m(dm.get(), &caller, &text, &e);
    EXPECT_FALSE(e.Test()) << Messages(e);
    return Submit(m, ListForm("Protections", lines), ret);
  }
  std::string SaveTriggers(const std::vector<std::string>& lines, int* ret = nullptr) {
    Error e;
    TriggerMgr m(dm.get(), &caller, &text, &e);
    EXPECT_FALSE(e.Test()) << Messages(e);
    return Submit(m, ListForm("Triggers", lines), ret);
  }
  std::string SaveTypeMap(const std::vector<std::string>& lines, int* ret = nullptr) {
    Error e;
    DmTypeMapMgr m(dm.get(), &caller, &text, &e);
    EXPECT_FALSE(e.Test()) << Messages(e);
    return Submit(m, ListForm("TypeMap", lines), ret);
  }
};

TEST_F(TableSpec, AServerWithoutProtectionsOffersTwoDefaultLines) {
  Error e;
  ProtectMgr m(dm.get(), &caller, &text, &e);
  // The name is empty because there is just one protections table.
  std::string f = FormOf(m, "", &e);
  ASSERT_FALSE(e.Test()) << Messages(e);
  EXPECT_EQ(f.rfind("# Vostrell Protections Specification.\n", 0), 0u) << f;
  // The second line names the current caller, bob, so that saving the offer unchanged leaves
  // somebody with super access.
  EXPECT_NE(f.find("\nProtections:\n\twrite user * * //...\n\tsuper user bob * //...\n"),
            std::string::npos)
      << f;
  // Saving them as offered stores them.
  int ret = -1;
  // The form goes back unedited and still counts as a change, because the table holds no rows yet.
  // Here write is stored as 31 and super as 255.
  EXPECT_EQ(Submit(m, f, &ret), "Protections saved.\n");
  EXPECT_EQ(ret, 1);
  EXPECT_EQ(StoredProtections(),
            (std::vector<std::string>{"0 31 0 * 0 //...", "1 255 0 bob 0 //..."}));
}

TEST_F(TableSpec, SomebodyMustKeepSuperAccess) {
  // The refused cases hold this same pointer, and the loop compares addresses to recognise them. A
  // new case must use the variable, not its own copy of the text, to get the check of the stored
  // table.
  const char* noSuper = "Can't delete last valid 'super' entry from protections table.\n";
  struct Case {
    std::vector<std::string> lines;
    // A super line for a group counts only when the group has a member, so the same lines are
    // refused without one and saved with one.
    bool adminsHasMember;
    const char* result;
  } cases[] = {
      {{"write user * * //...", "super group admins * //..."}, false, noSuper},
      {{"write user * * //...", "super group admins * //..."}, true, "Protections saved.\n"},
      {{"write user * * //...", "super user bob * -//..."}, false, noSuper},
      {{"admin user bob * //..."}, false, noSuper},
      {{"super user bob * +//..."}, false, "Protections saved.\n"},
      // An empty table is no protections at all, as on a new server.
      {{}, false, "Protections saved.\n"},
  };
  for (const Case& c : cases) {
    Error e;
    // Rows of the previous case could supply the super user or the group member that this one must
    // do without.
    dm->ClearTable(kDmtTabProtect, &e);
    dm->ClearTable(kDmtTabGroup, &e);
    ASSERT_FALSE(e.Test()) << Messages(e);
    if (c.adminsHasMember) AddMember("ann", "admins");
    // There has to be a super entry to lose, and a known row to find again after a refusal.
    AddProtect(0, 0xFF, 0, "root", 0, "//...");
    EXPECT_EQ(SaveProtect(c.lines), c.result) << c.lines.size() << " lines";
    // A refusal leaves the stored table alone.
    if (c.result == noSuper) {
      EXPECT_EQ(StoredProtections(), (std::vector<std::string>{"0 255 0 root 0 //..."}));
    }
  }
}

TEST_F(TableSpec, ProtectionLinesAreCheckedAsTheyAreRead) {
  struct Case {
    const char* line;
    const char* message;
  } cases[] = {
      {"write users * * //...", "Indicator must be 'user' or 'group', not 'users'."},
      {"scribble user * * //...", "Invalid permission 'scribble'."},
  };
  AddProtect(0, 0xFF, 0, "root", 0, "//...");
  for (const Case& c : cases) {
    // The valid super line comes first, so that the refusal can't be due to missing super access.
    std::string out = SaveProtect({"super user bob * //...", c.line});
    EXPECT_NE(out.find(c.message), std::string::npos) << out;
  }
  EXPECT_EQ(StoredProtections(), (std::vector<std::string>{"0 255 0 root 0 //..."}));
}

TEST_F(TableSpec, ProtectionsAreRewrittenFromTheFirstChangedRow) {
  // Together the lines cover a user and a group, a host pattern, a path excluded with "-" and a
  // permission with "=".
  std::vector<std::string> lines = {"super user bob * //...", "write group dev * //dev/...",
                                    "read user * 10.0.0.* -//secret/...", "=write user eve * //..."};
  int ret = -1;
  EXPECT_EQ(SaveProtect(lines, &ret), "Protections saved.\n");
  EXPECT_EQ(ret, 1);
  EXPECT_EQ(SaveProtect(lines, &ret), "Protections not changed.\n");
  EXPECT_EQ(ret, 0);

  // The form shows every line as stored.
  Error e;
  ProtectMgr m(dm.get(), &caller, &text, &e);
  std::string f = FormOf(m, "", &e);
  // Joins the lines into one block, so the search below also checks their order and that nothing
  // stands between them.
  std::string expected = "\nProtections:\n";
  for (const std::string& l : lines) expected += "\t" + l + "\n";
  EXPECT_NE(f.find(expected), std::string::npos) << f;

  // Fewer lines shorten the table.
  EXPECT_EQ(SaveProtect({lines[0], lines[2]}), "Protections saved.\n");
  EXPECT_EQ(StoredProtections(), (std::vector<std::string>{"0 255 0 bob 0 //...",
                                                           "1 7 0 * 1 //secret/..."}));
}

TEST_F(TableSpec, StoredMapFlagsBeyondFormInputShowAsADigit) {
  AddProtect(0, 0xFF, 0, "bob", 0, "//...");
  // Map flag 5 is not one that the signs in a form line produce, so the row is written directly.
  // Flag 0 shows no prefix, while this one shows the digit 2 before the path.
  AddProtect(1, 0x07, 0, "*", 5, "//depot/...");
  Error e;
  ProtectMgr m(dm.get(), &caller, &text, &e);
  std::string f = FormOf(m, "", &e);
  EXPECT_NE(f.find("\tread user * * 2//depot/...\n"), std::string::npos) << f;
}

TEST_F(TableSpec, TriggerLinesAreStoredWithTheirTypeAndPath) {
  int ret = -1;
  // The lines take in the short name "submit", a quoted command, a form type, a fix and an auth
  // word in place of a path, and an excluded path.
  EXPECT_EQ(SaveTriggers({"check submit //depot/... check.sh",
                          "f form-save client \"check form.sh %formfile%\"",
                          "x fix-add fix fix.sh", "a auth-check auth auth.sh",
                          "p change-commit -//depot/private/... post.sh"},
                         &ret),
            // An auth-check line came: the form says what users now do.
            "The authentication triggers changed: every user they check proves who they are "
            "through them, with 'qx login', before any other command.\nTriggers saved.\n");
  EXPECT_EQ(ret, 1);
  // The quotes around the command are gone and "-" has become map flag 1, with the path stored
  // bare.
  EXPECT_EQ(StoredTriggers(),
            (std::vector<std::string>{"0 check 0 0 //depot/... [check.sh]",
                                      "1 f 5 0 client [check form.sh %formfile%]",
                                      "2 x 11 0 fix [fix.sh]", "3 a 8 0 auth [auth.sh]",
                                      "4 p 2 1 //depot/private/... [post.sh]"}));

  // Shown back with the long type names, the prefix and the quoted command.
  Error e;
  TriggerMgr m(dm.get(), &caller, &text, &e);
  std::string f = FormOf(m, "", &e);
  for (const char* line : {"\tcheck change-submit //depot/... check.sh\n",
                           "\tf form-save client \"check form.sh %formfile%\"\n",
                           "\tp change-commit -//depot/private/... post.sh\n"})
    EXPECT_NE(f.find(line), std::string::npos) << line << " in\n" << f;
  // The form now says change-submit where "submit" was entered. Both are stored as type 0, so
  // saving it changes nothing.
  EXPECT_EQ(Submit(m, f), "Triggers not changed.\n");
}

TEST_F(TableSpec, ABadTriggerLineLeavesTheTableUnchanged) {
  // A row that must survive every refused form below.
  ASSERT_EQ(SaveTriggers({"keep change-submit //depot/... keep.sh"}), "Triggers saved.\n");
  struct Case {
    const char* line;
    const char* message;
  } cases[] = {
      {"a bogus //depot/... x.sh", "Invalid trigger 'bogus'."},
      {"a form-save clients x.sh", "Invalid form type 'clients'."},
      {"a fix-add //depot/... x.sh", "Invalid fix path '//depot/...'."},
      {"a auth-check authx x.sh", "Invalid auth path 'authx'."},
      {"a change-submit \"\" x.sh", "Empty identifier not allowed."},
  };
  for (const Case& c : cases) {
    // The good line comes before the bad one, so a save that wrote line by line would be caught
    // with "ok" in the table.
    std::string out = SaveTriggers({"ok change-commit //depot/... ok.sh", c.line});
    EXPECT_NE(out.find(c.message), std::string::npos) << c.line << ": " << out;
    EXPECT_EQ(StoredTriggers(),
              (std::vector<std::string>{"0 keep 0 0 //depot/... [keep.sh]"}))
        << c.line;
  }
  // A line without its path and command is refused by the form itself.
  EXPECT_EQ(SaveTriggers({"a change-submit"}),
            "Wrong number of words for field 'Triggers'.\nError detected at line 2.\n");
  EXPECT_EQ(StoredTriggers(), (std::vector<std::string>{"0 keep 0 0 //depot/... [keep.sh]"}));
}

TEST_F(TableSpec, TheTypemapIsKeptAsTheViewOfItsDomain) {
  int ret = -1;
  EXPECT_EQ(SaveTypeMap({"text+x //depot/....sh", "text -//depot/.../private/..."}, &ret),
            "Typemap saved.\n");
  EXPECT_EQ(ret, 1);
  // The file type is kept in the view file and the path in the depot file. An excluded line has
  // map flag 1 and no "-" in its path.
  std::vector<std::string> rows;
  for (const DmrView& v : AllRows<DmrView>(dm->Tables(), kDmtTabView))
    rows.push_back(std::string(v.VIname.Text()) + " " + std::to_string(v.VIseq) + " " +
                   std::to_string(v.VImapflag) + " " + v.VIvfile.Text() + " " +
                   v.VIdfile.Text());
  EXPECT_EQ(rows, (std::vector<std::string>{"typemap 0 0 text+x //depot/....sh",
                                            "typemap 1 1 text //depot/.../private/..."}));
  // The view rows belong to a domain named "typemap" of type 't', which the save has to create as
  // well.
  bool domain = false;
  for (const DmrDomain& d : AllRows<DmrDomain>(dm->Tables(), kDmtTabDomain))
    domain = domain || (d.DOname == "typemap" && d.DOtype == 't');
  EXPECT_TRUE(domain);

  Error e;
  DmTypeMapMgr m(dm.get(), &caller, &text, &e);
  std::string f = FormOf(m, "", &e);
  EXPECT_NE(f.find("\nTypeMap:\n\ttext+x //depot/....sh\n\ttext -//depot/.../private/...\n"),
            std::string::npos)
      << f;
  EXPECT_EQ(Submit(m, f, &ret), "Typemap not changed.\n");
  EXPECT_EQ(ret, 0);

  // A word that is no file type fails the form and adds nothing.
  std::string out = SaveTypeMap({"banana //depot/...", "binary //depot/....gif"});
  EXPECT_NE(out.find("banana"), std::string::npos) << out;
  // The two earlier rows remain, and the valid binary line was not stored either.
  EXPECT_EQ(AllRows<DmrView>(dm->Tables(), kDmtTabView).size(), 2u);
}

}  // namespace
