#include "server/dm/dmspecdomain.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "server/dm/dmcommandenv.h"
#include "server/dm/dmrows.h"
#include "server/dm/dmserver.h"
#include "server/dm/dmspecstream.h"
#include "server/dm/dmtables.h"
#include "server/dm/serverlocks.h"
#include "support/error.h"
#include "support/maptable.h"
#include "tests/server/dm/dmspectest.h"

namespace {

class DomainSpec : public SpecTest {
 protected:
  void SetUp() override {
    SpecTest::SetUp();
    Error e;
    dm->SetCounterInt(StrRef("change"), 1, 1, 0, &e);
    ASSERT_FALSE(e.Test()) << Messages(e);
  }

  void AddDomain(const char* name, char type, const char* owner, int options,
                 const char* stream = "") {
    DmrDomain d;
    d.DOname = name;
    d.DOtype = static_cast<unsigned char>(type);
    d.DOowner = owner;
    d.DOoptions = options;
    d.DOstream = stream;
    d.DOupdate = d.DOaccess = 1000;
    if (type == 'c') d.DOmount = "/r";
    PutRow(dm->Tables(), kDmtTabDomain, d);
  }
  void AddView(const char* name, int seq, int flag, const char* left, const char* right) {
    DmrView v;
    v.VIname = name;
    v.VIseq = seq;
    v.VImapflag = flag;
    v.VIdfile = left;
    v.VIvfile = right;
    PutRow(dm->Tables(), kDmtTabView, v);
  }
  void AddHave(const char* cfile, const char* dfile) {
    DmrHave h;
    h.HAcfile = cfile;
    h.HAdfile = dfile;
    h.HArev = 1;
    PutRow(dm->Tables(), kDmtTabHave, h);
  }
  void AddOpened(const char* client, const char* cfile, const char* dfile) {
    DmrWorking w;
    w.WOcfile = cfile;
    w.WOdfile = dfile;
    w.WOclient = client;
    w.WOuser = "bob";
    PutRow(dm->Tables(), kDmtTabWorking, w);
  }
  void AddPending(int number, const char* client, int status) {
    DmrChange c;
    c.CHchange = c.CHkey = number;
    c.CHclient = client;
    c.CHuser = "bob";
    c.CHstatus = static_cast<unsigned char>(status);
    PutRow(dm->Tables(), kDmtTabChange, c);
    PutRow(dm->Tables(), kDmtTabChangex, c);
  }

  // A stream made through its own form.
  void AddStream(const char* name, const char* type, const char* parent) {
    Error e;
    StrRef t(type);
    MapTable accessible;
    StreamMgr show(dm.get(), &caller, &text, &accessible, nullptr, &t, 0, &e);
    std::string f = FormOf(show, name, &e);
    ASSERT_FALSE(e.Test()) << Messages(e);
    f = Replace(f, "Parent:\tnone", std::string("Parent:\t") + parent);
    StreamMgr save(dm.get(), &caller, &text, &accessible, nullptr, &t, 0, &e);
    ASSERT_EQ(Submit(save, f), std::string("Stream ") + name + " saved.\n");
  }

  std::unique_ptr<DmDomainMgr> Mgr(DmDomainMgr::Args a) {
    Error e;
    std::unique_ptr<DmDomainMgr> m(new DmDomainMgr(dm.get(), &caller, &text, a, &e));
    EXPECT_FALSE(e.Test()) << Messages(e);
    return m;
  }
  static DmDomainMgr::Args Kind(int kind) {
    DmDomainMgr::Args a;
    a.kind = kind;
    return a;
  }
  std::string Show(const char* name, DmDomainMgr::Args a, int force = 0) {
    Error e;
    std::string f = FormOf(*Mgr(a), name, &e, force);
    EXPECT_FALSE(e.Test()) << Messages(e);
    return f;
  }
  std::string ShowError(const char* name, DmDomainMgr::Args a, int force = 0) {
    Error e;
    FormOf(*Mgr(a), name, &e, force);
    return Messages(e);
  }
  // A new client's form with the root the test client lacks.
  static std::string WithRoot(const std::string& form) {
    return Replace(form, "\nOptions:", "\nRoot:\t/r\n\nOptions:");
  }
  void Reset() {
    Error e;
    for (int t : {kDmtTabDepot, kDmtTabDomain, kDmtTabView}) dm->ClearTable(t, &e);
    ASSERT_FALSE(e.Test()) << Messages(e);
  }
  // The part of a form from "View:" on.
  static std::string ViewOf(const std::string& form) {
    size_t at = form.find("\nView:\n");
    return at == std::string::npos ? "" : form.substr(at + 1);
  }
  std::vector<std::string> StoredView(const char* name, int table = kDmtTabView) {
    std::vector<std::string> out;
    for (const DmrView& v : AllRows<DmrView>(dm->Tables(), table))
      if (v.VIname == name)
        out.push_back(std::to_string(v.VImapflag) + " " + v.VIdfile.Text() + " " +
                      v.VIvfile.Text());
    return out;
  }
  int Count(int table) {
    switch (table) {
      case kDmtTabWorking: return static_cast<int>(AllRows<DmrWorking>(dm->Tables(), table).size());
      case kDmtTabHave: return static_cast<int>(AllRows<DmrHave>(dm->Tables(), table).size());
      case kDmtTabChange: return static_cast<int>(AllRows<DmrChange>(dm->Tables(), table).size());
      case kDmtTabDomain: return static_cast<int>(AllRows<DmrDomain>(dm->Tables(), table).size());
      case kDmtTabLabel: return static_cast<int>(AllRows<DmrLabel>(dm->Tables(), table).size());
    }
    return -1;
  }
};

TEST_F(DomainSpec, DefaultViewsFollowTheDepotsTheUserMayList) {
  struct Case {
    const char* what;
    int kind;
    std::vector<std::pair<const char*, int>> depots;
    const char* view;
  } cases[] = {
      {"one depot", kDmDomainClient, {{"D", 0}}, "View:\n\t//D/... //N/...\n"},
      {"two depots", kDmDomainClient, {{"D1", 0}, {"D2", 0}},
       "View:\n\t//D1/... //N/D1/...\n\t//D2/... //N/D2/...\n"},
      {"a stream depot neither shows nor counts for a client", kDmDomainClient,
       {{"D", 0}, {"S", 3}}, "View:\n\t//D/... //N/...\n"},
      {"an archive depot is left out", kDmDomainClient, {{"A", 4}, {"D", 0}},
       "View:\n\t//D/... //N/...\n"},
      {"labels take stream depots too, in one column", kDmDomainLabel, {{"D", 0}, {"S", 3}},
       "View:\n\t//D/...\n\t//S/...\n"},
      {"a branch maps each depot but stream depots to itself", kDmDomainBranch,
       {{"D1", 0}, {"D2", 1}, {"S", 3}}, "View:\n\t//D1/... //D1/...\n\t//D2/... //D2/...\n"},
  };
  for (const Case& c : cases) {
    Reset();
    for (const auto& d : c.depots) AddDepot(d.first, d.second);
    EXPECT_EQ(ViewOf(Show("N", Kind(c.kind))), c.view) << c.what;
  }
  // The listing map, when given, decides instead of the depot table.
  Reset();
  AddDepot("D1", 0);
  AddDepot("D2", 0);
  MapTable listed;
  listed.Insert(StrRef("//D2/..."), StrRef("//D2/..."));
  DmDomainMgr::Args a = Kind(kDmDomainClient);
  a.protections = &listed;
  EXPECT_EQ(ViewOf(Show("N", a)), "View:\n\t//D2/... //N/...\n");
}

TEST_F(DomainSpec, ANewClientShowsItsDefaultsAndSavesOnce) {
  AddDepot("depot", 0);
  std::string f = Show("ws", Kind(kDmDomainClient));
  EXPECT_EQ(f.rfind("# A Vostrell Client Specification.\n", 0), 0u) << f;
  for (const char* line :
       {"\nClient:\tws\n", "\nOwner:\tbob\n", "\nDescription:\n\tCreated by bob.\n",
        "\nOptions:\tnoallwrite noclobber nocompress unlocked nomodtime normdir\n",
        "\nSubmitOptions:\tsubmitunchanged\n", "\nLineEnd:\tlocal\n"})
    EXPECT_NE(f.find(line), std::string::npos) << line << " in\n" << f;
  // Dates come with the first save: a form without them is a new spec.
  EXPECT_EQ(f.find("\nUpdate:"), std::string::npos) << f;
  EXPECT_EQ(f.find("\nAccess:"), std::string::npos) << f;
  // A request without streams gets the form without the stream fields.
  EXPECT_EQ(std::string(Mgr(Kind(kDmDomainClient))->SpecDef().Text()),
            LookupSpecType(kSpecTypeClientX, nullptr)->specDef);
  DmDomainMgr::Args streams = Kind(kDmDomainClient);
  streams.streamsEnabled = 1;
  EXPECT_NE(std::string(Mgr(streams)->SpecDef().Text()).find("Stream;code:314"), std::string::npos);
  DmDomainMgr::Args old = Kind(kDmDomainClient);
  old.oldClient = 1;
  EXPECT_EQ(std::string(Mgr(old)->SpecDef().Text()), kDmOldClientSpec);

  f = WithRoot(f);
  int ret;
  EXPECT_EQ(Submit(*Mgr(Kind(kDmDomainClient)), f, &ret), "Client ws saved.\n");
  EXPECT_EQ(ret, 1);
  EXPECT_EQ(StoredView("ws"), (std::vector<std::string>{"0 //depot/... //ws/..."}));
  const std::string saved = Show("ws", Kind(kDmDomainClient));
  EXPECT_NE(saved.find("\nUpdate:\t"), std::string::npos) << saved;
  EXPECT_NE(saved.find("\nAccess:\t"), std::string::npos) << saved;
  EXPECT_EQ(Submit(*Mgr(Kind(kDmDomainClient)), saved, &ret), "Client ws not changed.\n");
  EXPECT_EQ(ret, 0);
  // -f writes the row all the same.
  EXPECT_EQ(Submit(*Mgr(Kind(kDmDomainClient)), Show("ws", Kind(kDmDomainClient)), &ret, 1),
            "Client ws saved.\n");
}

TEST_F(DomainSpec, OptionWordsAndRootsAreReadIntoTheRow) {
  AddDepot("depot", 0);
  AddDomain("ws", 'c', "bob", 0);
  AddView("ws", 0, 0, "//depot/...", "//ws/...");
  struct Case {
    const char* field;
    const char* value;
    const char* messages;
    int options;
  } cases[] = {
      {"Options", "allwrite clobber nocompress locked modtime rmdir", "Client ws saved.\n",
       0x4 | 0x2 | 0x8 | 0x1 | 0x40},
      {"Options", "clobber noclobber", "Client ws saved.\n", 0x2},
      {"LineEnd", "win", "Client ws saved.\n", 0x300},
      {"SubmitOptions", "revertunchanged+reopen", "Client ws saved.\n", 0x5000},
      {"Options", "sometimes", "Invalid option 'sometimes' in client option field.\n", -1},
  };
  for (const Case& c : cases) {
    std::string f = Show("ws", Kind(kDmDomainClient));
    size_t at = f.find(std::string("\n") + c.field + ":\t");
    ASSERT_NE(at, std::string::npos) << c.field;
    size_t end = f.find('\n', at + 1);
    f.replace(at, end - at, std::string("\n") + c.field + ":\t" + c.value);
    std::string m = Submit(*Mgr(Kind(kDmDomainClient)), f);
    EXPECT_NE(m.find(c.messages), std::string::npos) << c.field << " " << c.value << ": " << m;
    if (c.options < 0) continue;
    for (const DmrDomain& d : AllRows<DmrDomain>(dm->Tables(), kDmtTabDomain))
      if (d.DOname == "ws") {
        EXPECT_EQ(d.DOoptions, c.options) << c.value;
      }
    // Back to the defaults for the next case.
    AddDomain("ws", 'c', "bob", 0);
  }

  std::string f = Replace(Show("ws", Kind(kDmDomainClient)), "\nOptions:",
                          "\nAltRoots:\n\t/a\n\t/b\n\t/c\n\nOptions:");
  EXPECT_NE(Submit(*Mgr(Kind(kDmDomainClient)), f).find(
                "Too many client root alternatives -- only 2 allowed."),
            std::string::npos);
}

TEST_F(DomainSpec, ViewLinesMustLieUnderTheListedDepotsAndTheClient) {
  AddDepot("depot", 0);
  AddDomain("ws", 'c', "bob", 0);
  AddView("ws", 0, 0, "//depot/...", "//ws/...");
  std::string f = Show("ws", Kind(kDmDomainClient));
  struct Case {
    const char* line;
    const char* message;
  } cases[] = {
      {"\t//other/... //ws/...\n", "Mapping '//other/...' is not under '//depot/...'.\n"},
      {"\t//depot/... //elsewhere/...\n", "Mapping '//elsewhere/...' is not under '//ws/...'.\n"},
      // A side that is no path of the server's is told so, on either side.
      {"\t//depot/x/... /etc/...\n",
       "Mapping '/etc/...' is not a path of this server: each side begins with '//'.\n"},
      {"\t/tmp/... //ws/tmp/...\n",
       "Mapping '/tmp/...' is not a path of this server: each side begins with '//'.\n"},
      {"\t-//depot/tmp/... //ws/tmp/...\n", "Client ws saved.\n"},
  };
  for (const Case& c : cases) {
    std::string g = Replace(f, "\t//depot/... //ws/...\n", std::string("\t//depot/... //ws/...\n") + c.line);
    EXPECT_NE(Submit(*Mgr(Kind(kDmDomainClient)), g).find(c.message), std::string::npos) << c.line;
  }
  EXPECT_EQ(StoredView("ws"),
            (std::vector<std::string>{"0 //depot/... //ws/...", "1 //depot/tmp/... //ws/tmp/..."}));
}

TEST_F(DomainSpec, HavemapRowsAreAddedByAViewChangeKeptAndHidden) {
  AddDepot("depot", 0);
  AddDomain("ws", 'c', "bob", 0);
  AddView("ws", 0, 0, "//depot/...", "//ws/...");
  AddHave("//ws/a.c", "//depot/a.c");
  AddOpened("ws", "//ws/b.c", "//depot/b.c");

  // Narrowing the view records what the client holds.
  std::string f = Replace(Show("ws", Kind(kDmDomainClient)), "\t//depot/... //ws/...\n",
                          "\t//depot/src/... //ws/src/...\n");
  EXPECT_EQ(Submit(*Mgr(Kind(kDmDomainClient)), f), "Client ws saved.\n");
  // (Files of one directory share a line.)
  const std::vector<std::string> stored{"0 //depot/src/... //ws/src/...", "3 //depot/* //ws/*"};
  EXPECT_EQ(StoredView("ws"), stored);

  // The form never shows them, and an unchanged save keeps them.
  f = Show("ws", Kind(kDmDomainClient));
  EXPECT_EQ(ViewOf(f), "View:\n\t//depot/src/... //ws/src/...\n");
  EXPECT_EQ(Submit(*Mgr(Kind(kDmDomainClient)), f), "Client ws not changed.\n");
  EXPECT_EQ(StoredView("ws"), stored);

  // Output with -f shows them.
  Error e;
  DmDomainMgr out(dm.get(), &caller, &text, Kind(kDmDomainClient), &e);
  std::unique_ptr<SpecData> data(out.NewData(1, 1, &e));
  out.Load(StrRef("ws"), data.get(), &e);
  StrBuf shown;
  out.GetSpec()->Format(data.get(), &shown);
  EXPECT_NE(std::string(shown.Text()).find("\t$//depot/* //ws/*\n"), std::string::npos)
      << shown.Text();
}

TEST_F(DomainSpec, AStreamClientNeedsStreamsAndGetsItsViewGenerated) {
  AddDepot("ace", 3);
  AddStream("//ace/main", "mainline", "none");
  DmDomainMgr::Args streams = Kind(kDmDomainClient);
  streams.streamsEnabled = 1;
  StrRef main("//ace/main");
  streams.stream = &main;
  std::string f = Show("sc", streams);
  EXPECT_NE(f.find("\nStream:\t//ace/main\n"), std::string::npos) << f;
  EXPECT_EQ(ViewOf(f), "View:\n\t//ace/main/... //sc/...\n");
  f = WithRoot(f);
  streams.stream = nullptr;
  EXPECT_EQ(Submit(*Mgr(streams), f), "Client sc saved.\n");
  EXPECT_EQ(StoredView("sc"), (std::vector<std::string>{"0 //ace/main/... //sc/..."}));
  EXPECT_EQ(Submit(*Mgr(streams), Show("sc", streams)), "Client sc not changed.\n");

  // Without streams the client cannot be shown, edited or deleted.
  for (int force : {0, 1})
    EXPECT_EQ(ShowError("sc", Kind(kDmDomainClient), force),
              "Client 'sc' requires an application that can fully support streams.\n");

  // Switching a static client to a stream needs -f.
  AddDomain("static", 'c', "bob", 0);
  DmDomainMgr::Args sw = streams;
  sw.switchMode = 1;
  sw.stream = &main;
  EXPECT_EQ(ShowError("static", sw),
            "Client 'static' has a static view that will be overwritten; use -f to force switch.\n");
  AddOpened("static", "//static/a.c", "//depot/a.c");
  sw.forceSwitch = 1;
  EXPECT_EQ(ShowError("static", sw), "");
  sw.forceSwitch = 0;
  AddDomain("other", 'c', "bob", 0, "//ace/main");
  AddOpened("other", "//other/a.c", "//ace/main/a.c");
  EXPECT_EQ(ShowError("other", sw), "Client 'other' has files opened; use -f to force switch.\n");
}

TEST_F(DomainSpec, ABranchOfAStreamGetsTheViewToItsParent) {
  AddDepot("ace", 3);
  AddDepot("other", 3);
  AddStream("//ace/main", "mainline", "none");
  AddStream("//ace/dev", "development", "//ace/main");
  StrRef dev("//ace/dev"), main("//ace/main"), elsewhere("//other/main");
  DmDomainMgr::Args a = Kind(kDmDomainBranch);
  a.stream = &dev;
  EXPECT_EQ(ViewOf(Show("b", a)), "View:\n\t//ace/dev/... //ace/main/...\n");
  a.templ = &main;
  EXPECT_EQ(ViewOf(Show("b", a)), "View:\n\t//ace/dev/... //ace/main/...\n");
  a.templ = &elsewhere;
  EXPECT_EQ(ShowError("b", a), "Invalid parent field '//other/main'. Check stream, parent and type.\n");

  // Without -S a stored branch keeps its own view, -P or not.
  AddDomain("kept", 'b', "bob", 0);
  AddView("kept", 0, 0, "//ace/dev/...", "//ace/main/...");
  a.stream = nullptr;
  a.templ = &main;
  EXPECT_EQ(ViewOf(Show("kept", a)), "View:\n\t//ace/dev/... //ace/main/...\n");
}

TEST_F(DomainSpec, ALockedSpecIsChangedByItsOwnerOnly) {
  AddDepot("depot", 0);
  const int kLocked = 0x8;
  AddDomain("rel", 'l', "alice", kLocked);
  AddView("rel", 0, 0, "//depot/...", "");
  EXPECT_EQ(ShowError("rel", Kind(kDmDomainLabel)),
            "Locked Label 'rel' owned by 'alice'; use -f to force update.\n");
  std::string f = Show("rel", Kind(kDmDomainLabel), 1);
  EXPECT_NE(f.find("\nOptions:\tlocked\n"), std::string::npos) << f;
  // A form that reaches the save without -f is refused there too.
  EXPECT_EQ(Submit(*Mgr(Kind(kDmDomainLabel)), Replace(f, "\nOptions:", "\nDescription:\n\tmade\n\nOptions:")),
            "Locked Label 'rel' owned by 'alice'; use -f to force update.\n");

  AddDomain("rel", 'l', "alice", 0);
  f = Show("rel", Kind(kDmDomainLabel));
  EXPECT_EQ(Submit(*Mgr(Kind(kDmDomainLabel)), Replace(f, "\t//depot/...\n", "\t//depot/main/...\n")),
            "Label rel saved.\n");
  EXPECT_EQ(StoredView("rel"), (std::vector<std::string>{"0 //depot/main/... "}));

  // Deleting a locked spec needs -f even for its owner.
  AddDomain("mine", 'b', "bob", kLocked);
  EXPECT_EQ(Messages([&] {
              Error e;
              Mgr(Kind(kDmDomainBranch))->Delete(StrRef("mine"), 0, &e);
              return e;
            }()),
            "Branch 'mine' is locked and can't be deleted.\n");
  Error e;
  EXPECT_EQ(Mgr(Kind(kDmDomainBranch))->Delete(StrRef("mine"), 1, &e), 1);
  EXPECT_EQ(Messages(e), "Branch mine deleted.\n");
}

TEST_F(DomainSpec, TheSampleBranchViewMustBeEdited) {
  AddDepot("d1", 0);
  AddDepot("d2", 0);
  std::string f = Show("b", Kind(kDmDomainBranch));
  EXPECT_EQ(Submit(*Mgr(Kind(kDmDomainBranch)), f),
            "You cannot use the default branch view; it is just a sample.\n");
  EXPECT_EQ(Submit(*Mgr(Kind(kDmDomainBranch)),
                   Replace(f, "\t//d2/... //d2/...\n", "\t//d1/... //d2/...\n")),
            "Branch b saved.\n");
  EXPECT_EQ(StoredView("b"),
            (std::vector<std::string>{"0 //d1/... //d1/...", "0 //d1/... //d2/..."}));
}

TEST_F(DomainSpec, ARevisionCanOnlyBeAddedToAnEmptyLabel) {
  AddDepot("depot", 0);
  AddDomain("full", 'l', "bob", 0);
  AddView("full", 0, 0, "//depot/...", "");
  AddDomain("empty", 'l', "bob", 0);
  AddView("empty", 0, 0, "//depot/...", "");
  DmrLabel l;
  l.LAname = "full";
  l.LAfile = "//depot/a.c";
  l.LArev = 1;
  PutRow(dm->Tables(), kDmtTabLabel, l);
  for (const char* name : {"full", "empty"}) {
    std::string f = Replace(Show(name, Kind(kDmDomainLabel)), "\nView:", "\nRevision:\t@5\nView:");
    EXPECT_EQ(Submit(*Mgr(Kind(kDmDomainLabel)), f),
              std::string(name) == "full"
                  ? "The Revision field can only be added to empty labels.\n"
                  : "Label empty saved.\n");
  }
  EXPECT_NE(Show("empty", Kind(kDmDomainLabel)).find("\nRevision:\t@5\n"), std::string::npos);

  // Deleting a label drops its files.
  Error e;
  EXPECT_EQ(Mgr(Kind(kDmDomainLabel))->Delete(StrRef("full"), 0, &e), 1);
  EXPECT_EQ(Count(kDmtTabLabel), 0);
  EXPECT_EQ(StoredView("full"), std::vector<std::string>{});
}

TEST_F(DomainSpec, ATemplateGivesItsViewAndOptions) {
  AddDepot("depot", 0);
  AddDomain("tl", 'l', "bob", 0x8);
  AddView("tl", 0, 0, "//depot/rel/...", "");
  AddDomain("tc", 'c', "bob", 0x2);
  AddView("tc", 0, 0, "//depot/src/...", "//tc/src/...");
  StrRef tl("tl"), tc("tc"), none("none");
  DmDomainMgr::Args label = Kind(kDmDomainLabel);
  label.templ = &tl;
  std::string f = Show("new", label);
  EXPECT_EQ(ViewOf(f), "View:\n\t//depot/rel/...\n");
  EXPECT_NE(f.find("\nOptions:\tlocked\n"), std::string::npos) << f;
  DmDomainMgr::Args client = Kind(kDmDomainClient);
  client.templ = &tc;
  f = Show("nc", client);
  EXPECT_EQ(ViewOf(f), "View:\n\t//depot/src/... //nc/src/...\n");
  EXPECT_NE(f.find("\nOptions:\tnoallwrite clobber"), std::string::npos) << f;
  client.templ = &none;
  EXPECT_EQ(ShowError("nc", client), "Client 'none' doesn't exist.\n");
}

TEST_F(DomainSpec, DeletingAClientTakesItsFilesAndRefusesShelves) {
  AddDepot("depot", 0);
  AddDomain("ws", 'c', "bob", 0);
  AddView("ws", 0, 0, "//depot/...", "//ws/...");
  AddHave("//ws/a.c", "//depot/a.c");
  AddOpened("ws", "//ws/b.c", "//depot/b.c");
  AddHave("//wsx/a.c", "//depot/a.c");
  AddPending(7, "ws", 0);
  auto del = [&](int force) {
    Error e;
    Mgr(Kind(kDmDomainClient))->Delete(StrRef("ws"), force, &e);
    return Messages(e);
  };
  EXPECT_EQ(del(0),
            "Client 'ws' has files opened. To delete the client, revert any opened files and "
            "delete any pending changes first. An administrator may specify -f to force the "
            "delete of another user's client.\n");
  EXPECT_EQ(Count(kDmtTabDomain), 2);

  AddPending(8, "ws", 2);
  EXPECT_EQ(del(1),
            "Client 'ws' has files shelved; use 'shelve -df' to remove them, and then try again.\n");
  EXPECT_EQ(Count(kDmtTabWorking), 1);

  AddPending(8, "other", 2);
  EXPECT_EQ(del(1), "Client ws deleted.\n");
  EXPECT_EQ(Count(kDmtTabWorking), 0);
  EXPECT_EQ(Count(kDmtTabHave), 1);    // another client's
  EXPECT_EQ(Count(kDmtTabChange), 1);  // change 8, now of another client
  EXPECT_EQ(Count(kDmtTabDomain), 1);  // the depot
  EXPECT_EQ(StoredView("ws"), std::vector<std::string>{});
}

TEST_F(DomainSpec, AClientBoundToThisServerKeepsItsViewInTheLocalTables) {
  AddDepot("depot", 0);
  DmServer settings;
  Error e;
  settings.WriteServerId(StrRef("edge"), &e);
  settings.ReadServerId(&e);
  DmrServer row;
  row.SVid = "edge";
  row.SVservices = 0x4D;  // build-server: bound clients
  PutRow(dm->Tables(), kDmtTabServer, row);
  settings.LoadServerSpec(dm.get(), &e);
  DmCommandEnv env(dm.get(), &settings, &e);
  ServerLocks locks(&settings);
  ASSERT_FALSE(e.Test()) << Messages(e);

  DmDomainMgr::Args a = Kind(kDmDomainClient);
  a.streamsEnabled = 1;
  a.env = &env;
  a.locks = &locks;
  EXPECT_EQ(Submit(*Mgr(a), WithRoot(Show("ws", a))), "Client ws saved.\n");
  EXPECT_EQ(locks.HeldCount(), 0);
  EXPECT_EQ(StoredView("ws", kDmtTabViewRp), (std::vector<std::string>{"0 //depot/... //ws/..."}));
  EXPECT_EQ(StoredView("ws", kDmtTabView), std::vector<std::string>{});
  EXPECT_NE(Show("ws", a).find("\nServerID:\tedge\n"), std::string::npos);

  // A refused delete lets the lock go as well.
  dm->SetViewTable(kDmtTabView);
  AddOpened("ws", "//ws/a.c", "//depot/a.c");
  Mgr(a)->Delete(StrRef("ws"), 0, &e);
  EXPECT_NE(Messages(e).find("has files opened"), std::string::npos) << Messages(e);
  EXPECT_EQ(locks.HeldCount(), 0);
}

}  // namespace
