/*
 * Creates, shows, changes and deletes streams through their text form, and checks the messages and
 * the rows left in the stream, template and domain tables. The fixture sets up two stream depots,
 * one local depot and the map of accessible depots, and its helpers build a new StreamMgr with the
 * options of one command. Paths are stored under the current value of the change counter, so the
 * counter must be set before a save and moved on before a second generation can be told from the
 * first. Parents have to be created before their children and can't be deleted while those remain.
 */
#include "server/dm/dmspecstream.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "server/dm/dmrows.h"
#include "server/dm/dmstreams.h"
#include "server/dm/dmtables.h"
#include "support/error.h"
#include "support/maptable.h"
#include "support/msgdm.h"
#include "support/strdict.h"
#include "tests/server/dm/dmspectest.h"

namespace {

// The command's -P, -t and -v.
struct Args {
  // Null means that the option was not given, which is not the same as an empty value.
  const char* parent = nullptr;
  const char* type = nullptr;
  int withView = 0;
};

class StreamSpec : public SpecTest {
 protected:
  // The depots of type 3 pass as stream depots and the one of type 0 does not. "local" is also
  // left out of the accessible map.
  void SetUp() override {
    SpecTest::SetUp();
    AddDepot("ace", 3);
    AddDepot("other", 3);
    AddDepot("local", 0);
    accessible.Insert(StrRef("//ace/..."), StrRef("//ace/..."));
    accessible.Insert(StrRef("//other/..."), StrRef("//other/..."));
    SetChange(1);
  }

  // Sets the change number that the next saved paths carry. With 1, a share line is stored as "1:0
  // ... ".
  void SetChange(int n) {
    Error e;
    dm->SetCounterInt(StrRef("change"), n, 1, 0, &e);
    ASSERT_FALSE(e.Test()) << Messages(e);
  }

  std::unique_ptr<StreamMgr> Mgr(const Args& a = Args()) {
    Error e;
    // The empty strings merely let the StrRefs be built; an absent option reaches the manager as a
    // null pointer.
    StrRef parent(a.parent ? a.parent : ""), type(a.type ? a.type : "");
    std::unique_ptr<StreamMgr> m(new StreamMgr(dm.get(), &caller, &text, &accessible,
                                               a.parent ? &parent : nullptr,
                                               a.type ? &type : nullptr, a.withView, &e));
    EXPECT_FALSE(e.Test()) << Messages(e);
    return m;
  }
  // For forms that must load: an error fails the test here, where its text is at hand.
  std::string Show(const char* name, const Args& a = Args(), int force = 0) {
    Error e;
    std::string f = FormOf(*Mgr(a), name, &e, force);
    EXPECT_FALSE(e.Test()) << Messages(e);
    return f;
  }
  // Returns the messages and drops the form. A form that loads without complaint gives an empty
  // string.
  std::string ShowError(const char* name, const Args& a = Args(), int force = 0) {
    Error e;
    FormOf(*Mgr(a), name, &e, force);
    return Messages(e);
  }
  // Creates a stream through its form: the new-stream form with the lines
  // replaced.
  std::string Create(const char* name, const char* type, const char* parent,
                     const std::vector<std::pair<std::string, std::string>>& edits = {}) {
    Args a;
    a.type = type;
    std::string form = Show(name, a);
    // The new form says "none" for the parent, so this puts in the real one; passing "none" leaves
    // the form as it is. It comes before the edits, which therefore see the final parent line.
    form = Replace(form, "Parent:\tnone", std::string("Parent:\t") + parent);
    for (const auto& ed : edits) form = Replace(form, ed.first, ed.second);
    return Submit(*Mgr(a), form);
  }
  // Renders each path row as change, path type, view file and depot file. An empty last part
  // leaves a trailing blank, as in "1:0 ... ", so the expected strings need it too. Rows keep the
  // order of the table.
  std::vector<std::string> StoredPaths(const char* stream) {
    std::vector<std::string> out;
    for (const DmrTemplate& t : AllRows<DmrTemplate>(dm->Tables(), kDmtTabTemplate))
      if (t.TVname == stream)
        out.push_back(std::to_string(t.TVchange) + ":" + std::to_string(t.TVpath) + " " +
                      t.TVvfile.Text() + " " + t.TVdfile.Text());
    return out;
  }
  // Stores just the domain row, which is enough for the stream to count as used.
  void AddClient(const char* name, const char* stream) {
    DmrDomain c;
    c.DOname = name;
    c.DOtype = 'c';
    c.DOstream = stream;
    PutRow(dm->Tables(), kDmtTabDomain, c);
  }

  MapTable accessible;
};

TEST_F(StreamSpec, ANewStreamGetsTheDefaultsOfItsType) {
  Args release;
  release.type = "release";
  std::string f = Show("//ace/dev", release);
  EXPECT_EQ(f.rfind("# A Vostrell Stream Specification.\n", 0), 0u) << f;
  for (const char* line :
       {"\nStream:\t//ace/dev\n", "\nOwner:\tbob\n", "\nName:\tdev\n", "\nParent:\tnone\n",
        "\nType:\trelease\n", "\nDescription:\n\tCreated by bob.\n",
        "\nOptions:\tallsubmit unlocked toparent nofromparent\n", "\nPaths:\n\tshare ...\n"})
    EXPECT_NE(f.find(line), std::string::npos) << line << " in\n" << f;
  // The View field is left out unless it is asked for.
  EXPECT_EQ(f.find("View:"), std::string::npos);

  // Only a mainline may have no parent.
  EXPECT_EQ(Submit(*Mgr(release), f),
            "Invalid parent field 'none'. Check stream, parent and type.\n");

  // The defaults of the two flow options depend on the type: a mainline or virtual stream has
  // neither, a development stream has both, and the release stream above has toparent alone.
  struct Case {
    const char* type;
    const char* options;
  } types[] = {{"mainline", "allsubmit unlocked notoparent nofromparent"},
               {"development", "allsubmit unlocked toparent fromparent"},
               {"virtual", "allsubmit unlocked notoparent nofromparent"}};
  for (const Case& c : types) {
    Args a;
    a.type = c.type;
    EXPECT_NE(Show("//ace/x", a).find(std::string("\nOptions:\t") + c.options + "\n"),
              std::string::npos)
        << c.type;
  }
  Error e;
  StrRef bad("feature");
  // Built by hand because the type is refused in the constructor, and Mgr would report that error
  // as a failed test.
  StreamMgr m(dm.get(), &caller, &text, &accessible, nullptr, &bad, 0, &e);
  EXPECT_EQ(Messages(e), "Invalid stream type 'feature'.\n");
}

TEST_F(StreamSpec, NamesAndDepotsAreChecked) {
  // A name needs the leading "//", a depot and one further part. The missing slashes are reported
  // ahead of the general format error, and a depot that doesn't exist gets the same message as one
  // of the wrong type.
  struct Case {
    const char* name;
    const char* message;
  } cases[] = {
      {"//ace", "Stream '//ace' is not the correct format of '//depotname/string' \n"},
      {"//ace/dev/sub", "Stream '//ace/dev/sub' is not the correct format of '//depotname/string' \n"},
      {"ace/dev", "Stream 'ace/dev' must begin with '//'.\n"},
      {"//local/dev", "Depot type for 'local' must be 'stream'.\n"},
      {"//nodepot/dev", "Depot type for 'nodepot' must be 'stream'.\n"},
  };
  // The refusal comes while the form is being loaded, before anything could be submitted.
  for (const Case& c : cases) EXPECT_EQ(ShowError(c.name), c.message) << c.name;
}

TEST_F(StreamSpec, SavingTwiceChangesNothingTheSecondTime) {
  int ret;
  Args main;
  main.type = "mainline";
  std::string form = Show("//ace/main", main);
  EXPECT_EQ(Submit(*Mgr(main), form, &ret), "Stream //ace/main saved.\n");
  EXPECT_EQ(ret, 1);
  EXPECT_EQ(StoredPaths("//ace/main"), (std::vector<std::string>{"1:0 ... "}));

  // With the counter at 2, paths written again would appear as "2:0 ... ". That the list still
  // holds just the row of change 1 proves that nothing was rewritten.
  SetChange(2);
  // No type is given from here on, as the stored stream supplies it.
  form = Show("//ace/main");
  EXPECT_EQ(Submit(*Mgr(), form, &ret), "Stream //ace/main not changed.\n");
  EXPECT_EQ(ret, 0);
  EXPECT_EQ(StoredPaths("//ace/main"), (std::vector<std::string>{"1:0 ... "}));

  // Changed paths are a new generation; the old one stays.
  EXPECT_EQ(Submit(*Mgr(), Replace(form, "\tshare ...\n", "\tshare ...\n\texclude tmp/...\n"), &ret),
            "Stream //ace/main saved.\n");
  // The newest generation comes first and is complete: the unchanged share line is stored again at
  // change 2 along with the new exclude line, which has path type 3.
  EXPECT_EQ(StoredPaths("//ace/main"),
            (std::vector<std::string>{"2:0 ... ", "2:3 tmp/... ", "1:0 ... "}));
}

TEST_F(StreamSpec, FormLinesAreReadAndShownBack) {
  ASSERT_EQ(Create("//ace/main", "mainline", "none"), "Stream //ace/main saved.\n");
  struct Case {
    const char* what;
    std::string from, to;
    const char* messages;
    // Null for the cases that are refused.
    const char* shown;  // a line of the form shown afterwards
  } cases[] = {
      {"three words only for import", "\tshare ...\n", "\tshare src/... //x/src/...\n",
       "'share' unknown or wrong number of fields for path-type.\n", nullptr},
      {"an unknown path type", "\tshare ...\n", "\tborrow src/...\n",
       "'borrow' unknown or wrong number of fields for path-type.\n", nullptr},
      {"Remapped belongs in its own field", "\tshare ...\n", "\tRemapped a/... b/...\n",
       "'Remapped' unknown or wrong number of fields for path-type.\n", nullptr},
      {"an import from a depot path", "\tshare ...\n",
       "\tshare ...\n\timport lib/... //other/lib/...\n", "Stream //ace/dev saved.\n",
       "\timport lib/... //other/lib/...\n"},
      {"an import from a depot the user may not see", "\tshare ...\n",
       "\tshare ...\n\timport lib/... //secret/lib/...\n",
       "Import path '//secret/lib/...' is not under an accessible depot.\n", nullptr},
      {"an ignored name", "\tshare ...\n", "\tshare ...\nIgnored:\n\t.tmp\n",
       "Stream //ace/dev saved.\n", "Ignored:\n\t.tmp\n"},
      {"remapped lines", "\tshare ...\n", "\tshare ...\nRemapped:\n\tsrc/... source/...\n",
       "Stream //ace/dev saved.\n", "Remapped:\n\tsrc/... source/...\n"},
      {"locked alone", "allsubmit unlocked toparent fromparent", "locked",
       "Stream //ace/dev saved.\n", "Options:\tallsubmit locked notoparent nofromparent\n"},
      {"an unknown option", "allsubmit unlocked toparent fromparent", "sometimes",
       "Invalid option 'sometimes' in stream option field.\n", nullptr},
      {"a parent in another depot", "Parent:\t//ace/main", "Parent:\t//other/main",
       "Invalid parent field '//other/main'. Check stream, parent and type.\n", nullptr},
      {"a parent that is the stream", "Parent:\t//ace/main", "Parent:\t//ace/dev",
       "Invalid parent field '//ace/dev'. Check stream, parent and type.\n", nullptr},
      {"an unknown parent", "Parent:\t//ace/main", "Parent:\t//ace/nosuch",
       "Stream '//ace/nosuch' unknown - use 'stream' command to create it.\n", nullptr},
      {"no owner", "Owner:\tbob\n", "", "Owner field of Stream '//ace/dev' required.\n", nullptr},
  };
  // This parent has to exist, so that naming it fails because of its depot and not because it is
  // unknown.
  ASSERT_EQ(Create("//other/main", "mainline", "none"), "Stream //other/main saved.\n");
  for (const Case& c : cases) {
    Args dev;
    dev.type = "development";
    // Each case starts from a valid development form and makes one change. The parent goes in
    // first because some cases replace that very line.
    std::string form = Replace(Show("//ace/dev", dev), "Parent:\tnone", "Parent:\t//ace/main");
    std::string got = Submit(*Mgr(dev), Replace(form, c.from, c.to));
    // Compares the first message line only, since a form error can be followed by the place where
    // it was found. If there is no newline, npos + 1 wraps to 0 and an empty string is compared,
    // which fails.
    EXPECT_EQ(got.substr(0, got.find('\n') + 1), c.messages) << c.what << "\n" << got;
    // Reads the saved stream back through a new manager. With "locked" alone the stream also loses
    // toparent and fromparent: options that are not named fall back to the plain values, not to
    // the defaults of the type.
    if (c.shown) {
      std::string shown = Show("//ace/dev");
      EXPECT_NE(shown.find(c.shown), std::string::npos) << c.what << "\n" << shown;
    }
    Error d;
    // Removes what the case saved, so that the next one gets a new-stream form again. After a
    // refused case there may be nothing to delete, so the error is not looked at.
    Mgr()->Delete(StrRef("//ace/dev"), 1, &d);
  }
  // An Ignored name is stored behind "...".
  ASSERT_EQ(Create("//ace/dev", "development", "//ace/main",
                   {{"\tshare ...\n", "\tshare ...\nIgnored:\n\t.tmp\n"}}),
            "Stream //ace/dev saved.\n");
  // The name sits in the depot file and the view file is empty, hence the two blanks after "1:5".
  // With "..." in front, ".tmp" becomes "....tmp".
  EXPECT_EQ(StoredPaths("//ace/dev"), (std::vector<std::string>{"1:0 ... ", "1:5  ....tmp"}));
}

TEST_F(StreamSpec, VirtualStreamsDoNotFlow) {
  ASSERT_EQ(Create("//ace/main", "mainline", "none"), "Stream //ace/main saved.\n");
  ASSERT_EQ(Create("//ace/dev", "development", "//ace/main"), "Stream //ace/dev saved.\n");
  // The options a new virtual form starts with; the text has to match them exactly to be replaced.
  const char* opts = "allsubmit unlocked notoparent nofromparent";
  EXPECT_EQ(Create("//ace/v", "virtual", "//ace/dev", {{opts, "allsubmit unlocked toparent"}}),
            "Stream '//ace/v' type of virtual cannot have 'toparent' or 'fromparent' options set.\n");
  EXPECT_EQ(Create("//ace/v", "virtual", "//ace/dev"), "Stream //ace/v saved.\n");

  // A stream below the virtual one reports its first real ancestor.
  ASSERT_EQ(Create("//ace/rel", "release", "//ace/v"), "Stream //ace/rel saved.\n");
  // Kept in a variable because ExtraTags describes the stream that this manager has loaded.
  std::unique_ptr<StreamMgr> m = Mgr();
  Error e;
  // Called to load the stream; the form text is not needed.
  FormOf(*m, "//ace/rel", &e);
  ASSERT_FALSE(e.Test()) << Messages(e);
  StrBufDict tags;
  m->ExtraTags(&tags);
  EXPECT_STREQ(tags.GetVar("firmerThanParent")->Text(), "true");
  // The parent of //ace/rel is the virtual //ace/v, so the search goes on to its parent,
  // //ace/dev, and ends there because that one is real.
  EXPECT_STREQ(tags.GetVar("baseParent")->Text(), "//ace/dev");
  // Extra tags are announced in two lists that run in parallel, so the name and its type have the
  // same index.
  EXPECT_STREQ(tags.GetVar(StrRef("extraTag"), 1)->Text(), "baseParent");
  EXPECT_STREQ(tags.GetVar(StrRef("extraTagType"), 1)->Text(), "word");

  // A parent whose hierarchy leads back to the stream is a loop.
  std::string main = Show("//ace/main");
  // Giving //ace/main the parent //ace/rel closes the ring main, rel, v, dev, main. The type
  // changes as well, so that the form does not describe a mainline with a parent.
  EXPECT_EQ(Submit(*Mgr(), Replace(Replace(main, "Parent:\tnone", "Parent:\t//ace/rel"),
                                   "Type:\tmainline", "Type:\tdevelopment")),
            "Stream hierarchy in endless loop!\n");
}

TEST_F(StreamSpec, ViewsAreGeneratedWithMinusV) {
  ASSERT_EQ(Create("//ace/main", "mainline", "none"), "Stream //ace/main saved.\n");
  ASSERT_EQ(Create("//ace/dev", "development", "//ace/main",
                   {{"\tshare ...\n", "\tshare ...\n\tisolate bin/...\n"}}),
            "Stream //ace/dev saved.\n");
  Args v;
  v.withView = 1;
  std::string f = Show("//ace/dev", v);
  // The isolate line gets a mapping of its own after the one for the whole stream.
  EXPECT_NE(f.find("View:\n\t//ace/dev/... ...\n\t//ace/dev/bin/... bin/...\n"), std::string::npos)
      << f;

  // A stored path row of a type outside the table: no view is made.
  DmrTemplate bad;
  // Put straight into the table, because the form refuses path types it doesn't know. The row
  // belongs to change 1, the same generation as the stream's share line.
  bad.TVname = "//ace/main";
  bad.TVchange = 1;
  bad.TVseq = 1;
  bad.TVparent = "none";
  bad.TVpath = 9;
  bad.TVvfile = "odd/...";
  PutRow(dm->Tables(), kDmtTabTemplate, bad);
  // The form asked for is that of //ace/dev, but the row belongs to its parent: making a view
  // reads the paths of the parent too, and an error there stops it.
  EXPECT_EQ(ShowError("//ace/dev", v), "Stream '//ace/main' has a path of unknown type 9 ('odd/...').\n");
}

TEST_F(StreamSpec, OwnersAndLocks) {
  ASSERT_EQ(Create("//ace/main", "mainline", "none",
                   {{"allsubmit unlocked", "allsubmit locked"}}),
            "Stream //ace/main saved.\n");
  // The managers share this caller, so everything below runs as alice, who does not own the
  // stream.
  caller.User().USuser = "alice";
  EXPECT_EQ(ShowError("//ace/main"), "Stream '//ace/main' is owned by 'bob'.\n");
  // Force gets past the owner check and leaves no message behind.
  EXPECT_EQ(ShowError("//ace/main", Args(), 1), "");

  Error e;
  EXPECT_EQ(Mgr()->Delete(StrRef("//ace/main"), 0, &e), 0);
  EXPECT_EQ(Messages(e), "Stream '//ace/main' is locked and can't be deleted.\n");
  // A fresh Error for each attempt keeps the earlier refusal out of the exact comparisons.
  Error f;
  EXPECT_EQ(Mgr()->Delete(StrRef("//ace/main"), 1, &f), 1);
  EXPECT_EQ(Messages(f), "Stream //ace/main deleted.\n");
  EXPECT_EQ(f.GetSeverity(), E_INFO);
  // A stream is spread over three tables, and the delete has to empty its rows from the template,
  // stream and domain tables alike.
  EXPECT_TRUE(StoredPaths("//ace/main").empty());
  EXPECT_TRUE(AllRows<DmrStream>(dm->Tables(), kDmtTabStream).empty());
  for (const DmrDomain& d : AllRows<DmrDomain>(dm->Tables(), kDmtTabDomain))
    EXPECT_NE(d.DOtype, 's') << d.DOname.Text();

  Error g;
  // Force lifts the lock but does not turn a missing stream into a success.
  EXPECT_EQ(Mgr()->Delete(StrRef("//ace/main"), 1, &g), 0);
  EXPECT_EQ(Messages(g), "Stream '//ace/main' doesn't exist.\n");
}

TEST_F(StreamSpec, StreamsWithChildrenOrClientsStay) {
  ASSERT_EQ(Create("//ace/main", "mainline", "none"), "Stream //ace/main saved.\n");
  ASSERT_EQ(Create("//ace/dev", "development", "//ace/main"), "Stream //ace/dev saved.\n");
  // The client names its stream with "@4" behind it, so the match must be made on the part before
  // the "@".
  AddClient("c1", "//ace/dev@4");
  struct Case {
    const char* stream;
    const char* message;
  } cases[] = {
      {"//ace/main", "Stream '//ace/main' has child streams; cannot delete until they are removed.\n"},
      {"//ace/dev", "Stream '//ace/dev' has active clients; cannot delete until they are removed.\n"},
  };
  for (const Case& c : cases) {
    Error e;
    // Force is set and still does not help: children and clients block the delete regardless.
    EXPECT_EQ(Mgr()->Delete(StrRef(c.stream), 1, &e), 0);
    EXPECT_EQ(Messages(e), c.message);
  }
}

TEST_F(StreamSpec, ADomainWithoutAStreamRowLoadsAsNew) {
  DmrDomain d;
  // The values differ from the defaults on purpose. None of carol, "old" or the owner-submit
  // option may reach the form, which must look as if the stream had never existed.
  d.DOname = "//ace/lost";
  d.DOtype = 's';
  d.DOowner = "carol";
  d.DOdesc = "old";
  d.DOoptions = kDmStreamOwnerSubmit;
  PutRow(dm->Tables(), kDmtTabDomain, d);
  std::string f = Show("//ace/lost");
  for (const char* line : {"\nOwner:\tbob\n", "\nName:\tlost\n", "\nParent:\tnone\n",
                           "\nDescription:\n\tCreated by bob.\n", "\nPaths:\n\tshare ...\n",
                           "\nOptions:\tallsubmit unlocked toparent fromparent\n"})
    EXPECT_NE(f.find(line), std::string::npos) << line << " in\n" << f;
}

TEST_F(StreamSpec, AParentGivenWithMinusP) {
  ASSERT_EQ(Create("//ace/main", "mainline", "none"), "Stream //ace/main saved.\n");
  Args a;
  a.parent = "//ace/main";
  EXPECT_NE(Show("//ace/dev", a).find("\nParent:\t//ace/main\n"), std::string::npos);
  a.parent = "//ace/nosuch";
  // An unknown -P parent is refused when the form is loaded, with another message than the one an
  // unknown Parent line gets on submit.
  EXPECT_EQ(ShowError("//ace/dev", a), "Stream '//ace/nosuch' doesn't exist.\n");
}

}  // namespace
