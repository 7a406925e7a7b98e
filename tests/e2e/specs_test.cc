// The spec commands against a running qxd, as a user runs them: forms shown,
// read from standard input, edited, deleted and refused, with their form
// triggers and the spec depot's archive.

#include <sys/stat.h>
#include <unistd.h>

#include <memory>
#include <cctype>
#include <sstream>
#include <string>
#include <vector>

#include "server/db/dbquery.h"
#include "server/db/dbtable.h"
#include "server/db/dbtableinfo.h"
#include "server/dm/dmcontext.h"
#include "server/dm/dmrows.h"
#include "server/dm/dmtables.h"
#include "client/client.h"
#include "client/clientuser.h"
#include "server/lbr/lbr.h"
#include "support/error.h"
#include "tests/e2e/e2econnection.h"
#include "tests/e2e/e2etest.h"

namespace {

const char kNoPerms[] = "You don't have permission for this operation.\n";

// What a user wrote in a form: no comments, blank lines or dates.
std::string Body(const std::string& form) {
  std::istringstream in(form);
  std::string out;
  for (std::string line; std::getline(in, line);) {
    if (line.empty() || line[0] == '#') continue;
    if (!line.compare(0, 7, "Update:") || !line.compare(0, 7, "Access:") ||
        !line.compare(0, 5, "Date:"))
      continue;
    out += line + "\n";
  }
  return out;
}

QxOptions Input(const std::string& form, const std::string& user = "alice") {
  QxOptions o;
  o.input = form;
  o.user = user;
  return o;
}

class SpecsTest : public QxdTest {
 protected:
  // Runs a command that must succeed; its standard output.
  std::string Ok(const std::vector<std::string>& command, const QxOptions& o = QxOptions()) {
    QxResult r = Qx(command, o);
    EXPECT_EQ(r.status, 0) << command[0] << " " << (command.size() > 1 ? command[1] : "") << ": "
                           << r.err;
    return r.out;
  }

  void Depots() {
    Ok({"depot", "-i"}, Input("Depot:\tdepot\nOwner:\talice\nDescription:\n\tMain.\n"
                              "Type:\tlocal\nMap:\tdepot/...\n"));
    Ok({"depot", "-i"}, Input("Depot:\tstreams\nOwner:\talice\nDescription:\n\tStreams.\n"
                              "Type:\tstream\nMap:\tstreams/...\n"));
  }


  // The spec depot revisions of depotFile, newest first, as "rev action".
  std::vector<std::string> SpecRevs(const std::string& depotFile, std::vector<DmrRev>* rows) {
    std::vector<std::string> out;
    InRoot([&](DmContext& dm, Error& e) {
      DbQuery q(dm.Tables());
      DbTable* t = q.GetDb(kDmtTabRevsx, 1);
      if (!q.LockAll(&e)) return;
      DbCursor c(t);
      DmrRev r;
      while (c.Scan(reinterpret_cast<char*>(&r), &e)) {
        if (depotFile != r.REdfile.Text()) continue;
        out.push_back(std::to_string(r.RErev) + " " + std::to_string(r.REaction));
        if (rows) rows->push_back(r);
      }
    });
    return out;
  }
};

TEST_F(SpecsTest, ANewClientRootMustBeAbsolute) {
  Depots();
  auto form = [&](const std::string& name, const std::string& root) {
    return Input("Client:\t" + name + "\nOwner:\talice\nRoot:\t" + root +
                 "\nView:\n\t//depot/... //" + name + "/...\n");
  };
  struct Case {
    std::string root;
    bool saved;
  } cases[] = {{"../../etc", false}, {"ws", false}, {"./here", false}, {"C:", false},
               {"null", true},       {"/abs/ws", true}, {"C:\\ws", true}, {"d:/ws", true},
               {"\\\\host\\share\\ws", true}};
  int n = 0;
  for (const Case& c : cases) {
    const std::string name = "c" + std::to_string(++n);
    QxResult r = Qx({"client", "-i"}, form(name, c.root));
    if (c.saved) {
      EXPECT_EQ(r.out, "Client " + name + " saved.\n") << c.root << ": " << r.err;
    } else {
      EXPECT_NE(r.status, 0) << c.root;
      EXPECT_EQ(r.err, "Error in client specification.\nClient root " + c.root +
                           " is not an absolute path.\n")
          << c.root;
    }
  }
  // A relative root stored before stays readable and the rest of its form
  // editable; it cannot be changed to another relative one.
  InRoot([&](DmContext& dm, Error& e) {
    DmrDomain c;
    c.DOname = "old";
    c.DOtype = 'c';
    c.DOowner = "alice";
    c.DOmount = "../old";
    dm.PutDomain(c, 1, &e);
  });
  EXPECT_NE(Ok({"client", "-o", "old"}).find("Root:\t../old\n"), std::string::npos);
  EXPECT_EQ(Qx({"client", "-i"}, form("old", "../old")).out, "Client old saved.\n");
  EXPECT_NE(Qx({"client", "-i"}, form("old", "../older")).status, 0);
}

TEST_F(SpecsTest, AClientFormIsShownCreatedEditedAndDeleted) {
  Depots();
  // No such client yet: the default form, with a view of the depots the
  // user may list (not the stream depot).
  std::string form = Ok({"client", "-o"});
  EXPECT_NE(form.find("Client:\tws\n"), std::string::npos) << form;
  EXPECT_NE(form.find("Owner:\talice\n"), std::string::npos) << form;
  EXPECT_NE(form.find("Root:\t" + Path("ws") + "\n"), std::string::npos) << form;
  EXPECT_NE(form.find("View:\n\t//depot/... //ws/...\n"), std::string::npos) << form;
  EXPECT_EQ(form.find("//streams/"), std::string::npos) << form;

  // Showing stores nothing; the form read back creates the client.
  EXPECT_EQ(Qx({"client", "-d", "ws"}).err, "Client 'ws' doesn't exist.\n");
  std::string mine = form;
  mine.replace(mine.find("\tCreated by alice."), 18, "\tMy workspace.");
  EXPECT_EQ(Ok({"client", "-i"}, Input(mine)), "Client ws saved.\n");
  EXPECT_EQ(Body(Ok({"client", "-o"})), Body(mine));

  // Edited in the user's editor: the form given is the stored one, the
  // edited one is saved, the same one again changes nothing.
  QxOptions edit;
  edit.keepForm = true;
  std::string edited = mine;
  edited.replace(edited.find("\tMy workspace."), 14, "\tEdited.");
  edit.formIn = edited;
  EXPECT_EQ(Ok({"client"}, edit), "Client ws saved.\n");
  EXPECT_EQ(Body(Form()), Body(mine));
  EXPECT_EQ(Ok({"client"}, edit), "Client ws not changed.\n");
  EXPECT_EQ(Body(Ok({"client", "-o", "ws"})), Body(edited));

  // Anyone may change an unlocked client.
  QxOptions other = As("bob");
  other.formIn = edited;
  other.formIn.replace(other.formIn.find("\tEdited."), 8, "\tBob's.");
  EXPECT_EQ(Ok({"client", "ws"}, other), "Client ws saved.\n");
  EXPECT_EQ(Body(Ok({"client", "-o"})), Body(other.formIn));
  EXPECT_EQ(Ok({"client", "-d", "ws"}), "Client ws deleted.\n");
  EXPECT_EQ(Qx({"client", "-d", "ws"}).err, "Client 'ws' doesn't exist.\n");
}

TEST_F(SpecsTest, FormsReadFromInputComeBackAsTheyWentIn) {
  Depots();
  struct Case {
    std::vector<std::string> in, out;
    std::string form, saved;
  } cases[] = {
      {{"depot", "-i"}, {"depot", "-o", "archive"},
       "Depot:\tarchive\nOwner:\talice\nDescription:\n\tOld work.\nType:\tlocal\n"
       "Map:\tarchive/...\n",
       "Depot archive saved.\n"},
      {{"user", "-i", "-f"}, {"user", "-o", "bob"},
       "User:\tbob\nEmail:\tbob@example.com\nFullName:\tBob Builder\n", "User bob saved.\n"},
      {{"group", "-i"}, {"group", "-o", "devs"},
       "Group:\tdevs\nMaxResults:\t1000\nMaxScanRows:\tunset\nMaxLockTime:\tunset\n"
       "Timeout:\t43200\nPasswordTimeout:\tunset\nSubgroups:\nOwners:\nUsers:\n\talice\n\tbob\n",
       "Group devs created.\n"},
      {{"protect", "-i"}, {"protect", "-o"},
       "Protections:\n\twrite user * * //...\n\tsuper user alice * //...\n"
       "\tread group devs * //depot/...\n",
       "Protections saved.\n"},
      {{"triggers", "-i"}, {"triggers", "-o"},
       "Triggers:\n\tnoop form-out job pass\n\tcheck change-submit //depot/... fail\n",
       "Triggers saved.\n"},
      {{"typemap", "-i"}, {"typemap", "-o"},
       "TypeMap:\n\tbinary //depot/....png\n\ttext+k //depot/....c\n", "Typemap saved.\n"},
      {{"stream", "-i"}, {"stream", "-o", "//streams/main"},
       "Stream:\t//streams/main\nOwner:\talice\nName:\tmain\nParent:\tnone\nType:\tmainline\n"
       "Description:\n\tThe main line.\nOptions:\tallsubmit unlocked notoparent nofromparent\n"
       "Paths:\n\tshare ...\n",
       "Stream //streams/main saved.\n"},
      {{"job", "-i"}, {"job", "-o", "job000001"},
       "Job:\tjob000001\nStatus:\topen\nUser:\talice\nDescription:\n\tA bug.\n",
       "Job job000001 saved.\n"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Ok(c.in, Input(c.form)), c.saved) << c.in[0];
    EXPECT_EQ(Body(Ok(c.out)), Body(c.form)) << c.in[0];
  }
}

TEST_F(SpecsTest, ABadFormGivesTheManagersMessageAndChangesNothing) {
  Depots();
  Ok({"protect", "-i"}, Input("Protections:\n\tsuper user alice * //...\n"));
  struct Case {
    std::vector<std::string> in, out;
    std::string form, err;
  } cases[] = {
      {{"depot", "-i"}, {"depot", "-o", "depot"},
       "Depot:\tdepot\nOwner:\talice\nDescription:\n\tMain.\nType:\tbogus\nMap:\tdepot/...\n",
       "Error in depot specification.\nError detected at line 5.\nInvalid depot type 'bogus'.\n"},
      {{"user", "-i"}, {"user", "-o"}, "User:\talice\nEmail:\ta@b\nFullName:\tA\nColour:\tred\n",
       "Error in user specification.\nError detected at line 4.\nUnknown field name 'Colour'.\n"},
      {{"protect", "-i"}, {"protect", "-o"}, "Protections:\n\twrite user * * //...\n",
       "Error in protect specification.\n"
       "Can't delete last valid 'super' entry from protections table.\n"},
      {{"job", "-i"}, {"job", "-o", "job000001"},
       "Job:\tjob000001\nStatus:\tpending\nUser:\talice\nDescription:\n\tA bug.\n",
       "Error in job specification.\n"},
  };
  for (const Case& c : cases) {
    const std::string before = Body(Ok(c.out));
    QxResult r = Qx(c.in, Input(c.form));
    EXPECT_EQ(r.status, 1) << c.in[0];
    EXPECT_EQ(r.err.compare(0, c.err.size(), c.err), 0) << c.in[0] << ": " << r.err;
    EXPECT_EQ(Body(Ok(c.out)), before) << c.in[0];
  }

  // An edited form that fails goes back once more; saved unchanged, the
  // user gives up and nothing is stored.
  QxOptions edit;
  edit.formIn = "Client:\tws\nBogus:\tx\n";
  edit.answers = "\n";
  QxResult r = Qx({"client"}, edit);
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("Unknown field name 'Bogus'."), std::string::npos) << r.err;
  EXPECT_NE(r.out.find("Specification not corrected -- giving up."), std::string::npos) << r.out;
  EXPECT_EQ(Qx({"client", "-d", "ws"}).err, "Client 'ws' doesn't exist.\n");
}

TEST_F(SpecsTest, AFormHoldingANulIsRefusedWithNothingSaved) {
  Depots();
  Ok({"protect", "-i"}, Input("Protections:\n\tsuper user alice * //...\n"
                              "\tread user bob * //depot/public/...\n"));
  Ok({"client", "-i"}, Input("Client:\tws\nRoot:\t" + Path("ws") + "\nView:\n\t//depot/... //ws/...\n"));
  struct Case {
    std::vector<std::string> in, out;
    std::string form, err;
  } cases[] = {
      // What came before the NUL would be an empty table: everyone super.
      {{"protect", "-i"}, {"protect", "-o"},
       std::string("\0Protections:\n\tsuper user * * //...\n", 36),
       "Error in protect specification.\nError detected at line 1.\n"
       "Field 'Protections' holds a NUL byte.\n"},
      {{"change", "-i"}, {"changes"},
       std::string("Change:\tnew\nClient:\tws\nUser:\talice\nStatus:\tnew\n"
                   "Description:\n\tbefore\0after\n", 74),
       "Error in change specification.\nError detected at line 6.\n"
       "Field 'Description' holds a NUL byte.\n"},
  };
  for (const Case& c : cases) {
    ASSERT_NE(c.form.find('\0'), std::string::npos);
    const std::string before = Ok(c.out);
    QxResult r = Qx(c.in, Input(c.form));
    EXPECT_EQ(r.status, 1) << c.in[0];
    EXPECT_EQ(r.err, c.err) << c.in[0];
    EXPECT_EQ(Ok(c.out), before) << c.in[0];
  }
}

// A change counter behind the changes there are (set back by hand) costs
// one refused new change, not every one after it.
TEST_F(SpecsTest, ANewChangeRefusedOverAnExistingNumberLetsTheNextOneThrough) {
  Depots();
  Ok({"client", "-i"}, Input("Client:\tws\nRoot:\t" + Path("ws") + "\nView:\n\t//depot/... //ws/...\n"));
  const std::string form = "Change:\tnew\nClient:\tws\nUser:\talice\nStatus:\tnew\nDescription:\n\tx\n";
  Ok({"change", "-i"}, Input(form));
  Ok({"change", "-i"}, Input(form));
  Ok({"counter", "-f", "change", "1"});
  QxResult r = Qx({"change", "-i"}, Input(form));
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("'Change 2' already exists"), std::string::npos) << r.err;
  EXPECT_EQ(Ok({"change", "-i"}, Input(form)), "Change 3 created.\n");
  EXPECT_EQ(Ok({"counter", "change"}), "3\n");
}

TEST_F(SpecsTest, DeletesAndRefusals) {
  Depots();
  Ok({"protect", "-i"}, Input("Protections:\n\tsuper user alice * //...\n"
                              "\twrite user bob * //...\n"));
  Ok({"user", "-i", "-f"}, Input("User:\tbob\nEmail:\tbob@x\nFullName:\tBob\n"));
  Ok({"group", "-i"}, Input("Group:\tdevs\nUsers:\n\tbob\n"));
  Ok({"job", "-i"}, Input("Job:\tnew\nStatus:\topen\nUser:\talice\nDescription:\n\tA bug.\n"));
  Ok({"label", "-i"}, Input("Label:\trel1\nOwner:\talice\nView:\n\t//depot/...\n"));
  Ok({"branch", "-i"}, Input("Branch:\tb1\nOwner:\talice\nView:\n\t//depot/a/... //depot/b/...\n"));
  Ok({"stream", "-i"}, Input("Stream:\t//streams/main\nOwner:\talice\nName:\tmain\n"
                             "Parent:\tnone\nType:\tmainline\nPaths:\n\tshare ...\n"));
  Ok({"depot", "-i"}, Input("Depot:\tspare\nOwner:\talice\nType:\tlocal\nMap:\tspare/...\n"));

  // Another user's form is shown, and nothing can come back without -f.
  QxOptions look;
  look.keepForm = true;
  look.formIn = "User:\tbob\nEmail:\tnew@x\nFullName:\tChanged\n";
  const std::string bob = Body(Ok({"user", "-o", "bob"}));
  QxResult seen = Qx({"user", "bob"}, look);
  EXPECT_EQ(seen.status, 0) << seen.err;
  EXPECT_EQ(seen.out, "");
  EXPECT_EQ(Body(Form()), bob);
  EXPECT_EQ(Body(Ok({"user", "-o", "bob"})), bob);

  struct Case {
    std::vector<std::string> command;
    std::string user, out, err;
  } cases[] = {
      // Protections are super users' even to look at.
      {{"protect", "-o"}, "bob", "", kNoPerms},
      {{"triggers", "-o"}, "bob", "", kNoPerms},
      {{"depot", "-d", "spare"}, "bob", "", kNoPerms},
      {{"typemap", "-i"}, "bob", "", kNoPerms},
      // A spec type other than the job's is not the site's to change.
      {{"spec", "-i", "label"}, "alice", "",
       "Custom spec of type 'label' is not allowed. Set spec.custom=1 to override.\n"},
      {{"group", "-d", "devs"}, "alice", "Group devs deleted.\n", ""},
      {{"job", "-d", "job000001"}, "alice", "Job job000001 deleted.\n", ""},
      {{"job", "-d", "job000001"}, "alice", "", "Job 'job000001' doesn't exist.\n"},
      {{"label", "-d", "rel1"}, "alice", "Label rel1 deleted.\n", ""},
      {{"branch", "-d", "b1"}, "alice", "Branch b1 deleted.\n", ""},
      {{"stream", "-d", "//streams/main"}, "alice", "Stream //streams/main deleted.\n", ""},
      {{"depot", "-d", "spare"}, "alice", "Depot spare deleted.\n", ""},
      {{"user", "-d", "-f", "bob"}, "alice", "User bob deleted.\n", ""},
      {{"change", "-d", "1"}, "alice", "", "Change 1 unknown.\n"},
      // Usage.
      {{"client", "-i", "-o"}, "alice", "", "Usage: client -i [ -f ]\n"},
      {{"client", "-s", "ws"}, "alice", "",
       "Usage: client -s [ -f ] -t template | -S stream [ clientname ]\n"},
      {{"depot", "-o"}, "alice", "",
       "Usage: depot -o depotname\nMissing/wrong number of arguments.\n"},
      {{"protect", "x"}, "alice", "", "Usage: protect [ -i | -o ]\nUnexpected arguments.\n"},
      {{"spec", "-o", "-d", "job"}, "alice", "", "Usage: spec [ -d | -i | -o ] type\n"},
      {{"server", "-g", "-d"}, "alice", "", "Usage: server -d serverID\n"},
      {{"stream", "//streams/none"}, "alice", "",
       "Usage: stream [ -P parent ] -t type streamname\n"},
      {{"change", "-t", "restricted"}, "alice", "",
       "Usage: change -t restricted | public  [ -f | -u | -O ] changelist#\n"
       "Missing/wrong number of arguments.\n"},
  };
  for (const Case& c : cases) {
    QxResult r = Qx(c.command, As(c.user));
    EXPECT_EQ(r.status, c.err.empty() ? 0 : 1) << c.command[0] << " " << c.command[1];
    EXPECT_EQ(r.out, c.out) << c.command[0] << " " << c.command[1];
    EXPECT_EQ(r.err, c.err) << c.command[0] << " " << c.command[1];
  }

  // Shown, a new server identity is stored nowhere; -o of any spec type
  // needs only list access.
  std::string shown = Ok({"server", "-g", "-o"});
  const size_t at = shown.find("\nServerID:\t");
  ASSERT_NE(at, std::string::npos) << shown;
  const std::string id = shown.substr(at + 11, shown.find('\n', at + 11) - at - 11);
  ASSERT_EQ(id.size(), 36u) << id;
  for (size_t i = 0; i < id.size(); ++i) {
    const bool dash = i == 8 || i == 13 || i == 18 || i == 23;
    EXPECT_TRUE(dash ? id[i] == '-' : isxdigit(id[i]) && !islower(id[i])) << id;
  }
  EXPECT_NE(Ok({"server", "-g", "-o"}), shown);
  EXPECT_EQ(Rows(kDmtTabServer), 0);
  EXPECT_NE(Ok({"spec", "-o", "label"}, As("bob")).find("Fields:"), std::string::npos);
}

TEST_F(SpecsTest, FormTriggersSeeAndRewriteTheForm) {
  Depots();
  // Each trigger records its form's type and name, and rewrites the form.
  WriteFile("trig.sh",
            "#!/bin/sh\necho \"$1 $2\" >> " + Path("trig.log") +
                "\nsed -i \"s/$3/$4/\" \"$5\"\n");
  ASSERT_EQ(chmod(Path("trig.sh").c_str(), 0755), 0);
  const std::string script = Path("trig.sh");
  Ok({"triggers", "-i"},
     Input("Triggers:\n\tout form-out job \"" + script +
           " %formtype% %formname% enter.description.here Shown.by.trigger %formfile%\"\n"
           "\tin form-in job \"" + script +
           " %formtype% %formname% Typed Rewritten %formfile%\"\n"));

  // A new job has no name yet: "new".
  std::string job = Ok({"job", "-o"});
  EXPECT_NE(job.find("\t<Shown.by.trigger>\n"), std::string::npos) << job;
  EXPECT_EQ(ReadFile("trig.log"), "job new\n");

  // What the form-in trigger leaves is what is saved.
  Ok({"job", "-i"}, Input("Job:\tjob000001\nStatus:\topen\nUser:\talice\nDescription:\n\tTyped\n"));
  EXPECT_EQ(ReadFile("trig.log"), "job new\njob job000001\n");
  job = Ok({"job", "-o", "job000001"});
  EXPECT_NE(job.find("Description:\n\tRewritten\n"), std::string::npos) << job;
}

// A connection kept across commands (as the desktop's pages keep one) runs
// the trigger table as it is at each command: a form-out trigger added,
// changed or removed by another user between two of its commands is the
// one its next command runs, and the first command, before any, ran none.
TEST_F(SpecsTest, EachCommandOfAKeptConnectionRunsTheTriggerTableAsItIsThen) {
  WriteFile("mark.sh", "#!/bin/sh\nsed -i \"s/enter.description.here/$1/\" \"$2\"\n");
  ASSERT_EQ(chmod(Path("mark.sh").c_str(), 0755), 0);
  auto marking = [&](const char* mark) {
    return "Triggers:\n\tout form-out job \"" + Path("mark.sh") + " " + mark + " %formfile%\"\n";
  };
  const struct {
    const char* step;
    std::string table;  // the trigger table set before the command
    const char* shown;  // the Description line the job form then shows
  } steps[] = {
      {"none yet", "", "\t<enter description here>\n"},
      {"added", marking("Marked.first"), "\t<Marked.first>\n"},
      {"changed", marking("Marked.again"), "\t<Marked.again>\n"},
      {"removed", "Triggers:\n", "\t<enter description here>\n"},
      {"added again", marking("Marked.first"), "\t<Marked.first>\n"},
  };
  OneConnection kept(port);
  ASSERT_TRUE(kept.Opened());
  for (const auto& s : steps) {
    SCOPED_TRACE(s.step);
    if (!s.table.empty()) Ok({"triggers", "-i"}, Input(s.table));
    const std::string form = kept.Run({"job", "-o"});
    EXPECT_NE(form.find("Description:\n" + std::string(s.shown)), std::string::npos) << form;
    // A connection made now sees the same.
    EXPECT_NE(Ok({"job", "-o"}).find("Description:\n" + std::string(s.shown)), std::string::npos);
  }
}

TEST_F(SpecsTest, SavedSpecsAreArchivedInTheSpecDepot) {
  Depots();
  Ok({"depot", "-i"}, Input("Depot:\tspec\nOwner:\talice\nType:\tspec\nSuffix:\t.qxs\n"
                            "Map:\tspec/...\n"));
  Ok({"client", "-i"}, Input("Client:\tws\nOwner:\talice\nRoot:\t" + Path("ws") +
                             "\nView:\n\t//depot/... //ws/...\n"));
  Ok({"stream", "-i"}, Input("Stream:\t//streams/main\nOwner:\talice\nName:\tmain\n"
                             "Parent:\tnone\nType:\tmainline\nPaths:\n\tshare ...\n"));
  Ok({"triggers", "-i"}, Input("Triggers:\n\tnoop form-out job pass\n"));
  // A form shown or not changed adds no revision.
  Ok({"client", "-o"});
  Ok({"client", "-i"}, Input("Client:\tws\nOwner:\talice\nRoot:\t" + Path("ws") +
                             "\nView:\n\t//depot/... //ws/...\n"));

  std::vector<DmrRev> rows;
  EXPECT_EQ(SpecRevs("//spec/client/ws.qxs", &rows), (std::vector<std::string>{"1 0"}));
  ASSERT_EQ(rows.size(), 1u);
  // The leading slashes go from the depot file; the archive file escapes
  // the inner one, in no bucket folder.
  EXPECT_EQ(SpecRevs("//spec/stream/streams/main.qxs", nullptr),
            (std::vector<std::string>{"1 0"}));
  std::vector<DmrRev> streamRows;
  SpecRevs("//spec/stream/streams/main.qxs", &streamRows);
  ASSERT_EQ(streamRows.size(), 1u);
  EXPECT_STREQ(streamRows[0].REafile.Text(), "//spec/stream/streams%2Fmain.qxs");
  // The form with an empty name is the table's and locks "all".
  EXPECT_EQ(SpecRevs("//spec/triggers.qxs", nullptr), (std::vector<std::string>{"1 0"}));
  struct stat st;
  EXPECT_EQ(stat(Path("root/server.locks/triggers/all").c_str(), &st), 0);
  // Its folders name workspaces and users: the server's own.
  for (const char* dir : {"root/server.locks", "root/server.locks/triggers"}) {
    ASSERT_EQ(stat(Path(dir).c_str(), &st), 0) << dir;
    EXPECT_EQ(st.st_mode & 0777, 0700u) << dir;
  }

  // The archive holds the form with who edited it.
  std::string content;
  InRoot([&](DmContext&, Error& e) {
    std::unique_ptr<Lbr> a(Lbr::Create(rows[0].REatype & 0xF, rows[0].REdfile,
                                       StrRef("spec/client/ws.qxs"), rows[0].REarev, &e));
    if (!a) return;
    a->Open(LbrRead, &e);
    char buf[4096];
    for (int n; (n = a->Read(buf, sizeof buf, &e)) > 0;) content.append(buf, n);
    a->Close(&e);
  });
  const std::string by = "# The form data below was edited by alice\n";
  EXPECT_EQ(content.compare(0, by.size(), by), 0) << content;
  EXPECT_NE(content.find("Client:\tws\n"), std::string::npos) << content;

  // A deletion is a revision too; a delete that deletes nothing is not.
  Ok({"client", "-d", "ws"});
  EXPECT_EQ(SpecRevs("//spec/client/ws.qxs", nullptr),
            (std::vector<std::string>{"2 2", "1 0"}));
  Qx({"client", "-d", "ws"});
  EXPECT_EQ(SpecRevs("//spec/client/ws.qxs", nullptr).size(), 2u);
}

}  // namespace

namespace {

// Whether a form carries an update or an access date.
bool HasDates(const std::string& form) {
  return form.find("\nUpdate:") != std::string::npos ||
         form.find("\nAccess:") != std::string::npos;
}

}  // namespace

// A client takes a form with dates for a spec that exists: the form of one
// that does not carries none until the spec is saved.
TEST_F(SpecsTest, OnlyASavedSpecsFormCarriesDates) {
  Depots();
  struct Case {
    std::vector<std::string> show;
    std::string form;
  } cases[] = {
      {{"client", "-o", "fresh"},
       "Client:\tfresh\nOwner:\talice\nRoot:\t/tmp/fresh\nView:\n\t//depot/... //fresh/...\n"},
      {{"label", "-o", "rel9"}, "Label:\trel9\nOwner:\talice\nView:\n\t//depot/...\n"},
      {{"branch", "-o", "b9"},
       "Branch:\tb9\nOwner:\talice\nView:\n\t//depot/a/... //depot/b/...\n"},
      {{"stream", "-o", "//streams/dev"},
       "Stream:\t//streams/dev\nOwner:\talice\nName:\tdev\nParent:\tnone\nType:\tmainline\n"
       "Paths:\n\tshare ...\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.show[0]);
    const std::string before = Ok(c.show);
    EXPECT_FALSE(HasDates(before)) << before;
    std::vector<std::string> save = {c.show[0], "-i"};
    Ok(save, Input(c.form));
    const std::string after = Ok(c.show);
    EXPECT_NE(after.find("\nUpdate:\t"), std::string::npos) << after;
    EXPECT_NE(after.find("\nAccess:\t"), std::string::npos) << after;
  }
}

// Commands a long-lived connection runs (as the broker's and the desktop's
// do) see what other connections changed meanwhile.
class OneConnectionUser : public ClientUser {
 public:
  void OutputInfo(char, const char* data) override { out += std::string(data) + "\n"; }
  void HandleError(Error* err) override { Message(err); }
  void Message(Error* err) override {
    StrBuf b;
    err->Fmt(&b);
    std::string text = b.Text();
    if (!text.empty() && text.back() != '\n') text += "\n";
    (err->GetSeverity() <= E_INFO ? out : this->err) += text;
  }
  void OutputStat(StrDict* vars) override {
    StrRef var, val;
    for (int i = 0; vars->GetVar(i, var, val); ++i)
      out += std::string("... ") + var.Text() + " " + val.Text() + "\n";
  }
  std::string out, err;
};

TEST_F(SpecsTest, ALongConnectionSeesDepotsOtherConnectionsMadeAndDeleted) {
  Depots();
  Client c;
  c.SetPort(port.c_str());
  c.SetUser("alice");
  c.SetClient("ws");
  c.SetCwdNoReload(Path("ws").c_str());
  Error e;
  c.Init(&e);
  ASSERT_FALSE(e.Test());
  // What the command says on the connection, errors after output.
  auto run = [&](const char* cmd, std::vector<const char*> args = {}) {
    OneConnectionUser ui;
    c.SetArgv(static_cast<int>(args.size()), const_cast<char* const*>(args.data()));
    c.Run(cmd, &ui);
    return ui.out + ui.err;
  };
  const std::string noDepot = "//spare/... - must refer to client 'ws'.\n";
  EXPECT_EQ(run("files", {"//spare/..."}), noDepot);
  Ok({"depot", "-i"}, Input("Depot:\tspare\nOwner:\talice\nType:\tlocal\nMap:\tspare/...\n"));
  EXPECT_NE(run("depots").find("Depot spare "), std::string::npos);
  EXPECT_EQ(run("files", {"//spare/..."}), "//spare/... - no such file(s).\n");
  Ok({"depot", "-d", "spare"});
  EXPECT_EQ(run("files", {"//spare/..."}), noDepot);
  c.Final(&e);
}
