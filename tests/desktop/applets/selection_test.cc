// Objects as addresses and the selection between the program and a page:
// which objects have an address, the selection the page reads and hears of
// (with names that hold quotes and backslashes), what resends it, and the
// addresses a page may select by, on a fake connection.

#include <gtest/gtest.h>

#include "desktop/applets/qxwebpage.h"
#include "desktop/applets/selection.h"
#include "desktop/applets/strongbox.h"
#include "desktop/obj/change.h"
#include "desktop/obj/directory.h"
#include "desktop/obj/filerevision.h"
#include "desktop/obj/filespec.h"
#include "desktop/obj/filestate.h"
#include "desktop/obj/stash.h"
#include "desktop/obj/job.h"
#include "tests/desktop/applets/testutil_applets.h"

namespace {

using AppletsTest::Eval;
using Objects = QVector<Ptr<Obj::Object>>;

// The tests drive box from the program's side and the page from the script side, and compare what
// each sees. Files are made up in the stash, so no server has to answer for them.
class SelectionAddressesTest : public AppletsTest::PageFixture {
 protected:
  void SetUp() override {
    PageFixture::SetUp();
    if (HasFatalFailure()) return;
    // One events entry per qxselection event, as JSON text, and one calls entry per callback key.
    // The keys land in the same list that some tests let their callbacks push results into.
    Eval(page, "window.events = []; document.addEventListener('qxselection', function(e) {"
                "events.push(JSON.stringify(e.customData)); });"
                "window.calls = []; var proxy = QXJsApi.callbackProxy;"
                "QXJsApi.callbackProxy = function(k) { calls.push(k); proxy(k); };");
  }
  Obj::Stash* stash() const { return ws->stash(); }
  // A depot file known to the stash.
  Ptr<Obj::Object> file(const QString& path) const {
    // The state is filled by hand and the file marked valid, in place of a server's answer. The
    // path serves as both the file's name and its depot path.
    Ptr<Obj::File> f = stash()->createFile(path);
    Obj::FileState* s = f->state();
    s->disposition = Op::FileDisp_InDepot;
    s->depotPath = path;
    f->markValid(true);
    return Ptr<Obj::Object>(f);
  }
  QString events() { return Eval(page, "events.join(' ')").toString(); }
  QString getSelection() { return Eval(page, "JSON.stringify(QXJsApi.getSelection())").toString(); }

};

TEST_F(SelectionAddressesTest, OnlyFilesAndFoldersHaveAddresses) {
  // An empty address in the table stands for an object that has none; the null object is treated
  // the same way.
  const struct {
    const char* what;
    Ptr<Obj::Object> object;
    const char* address;
  } cases[] = {
      {"file", file("//depot/main/a.txt"), "qx:///files/depot/main/a.txt"},
      {"folder", Ptr<Obj::Object>(new Obj::Directory(stash(), "//depot/main")), "qx:///files/depot/main"},
      {"changelist", Ptr<Obj::Object>(new Obj::Change(stash(), "12")), ""},
      {"job", Ptr<Obj::Object>(new Obj::Job(stash(), "job1")), ""},
      {"revision", Ptr<Obj::Object>(new Obj::FileRevision(stash(), "//depot/main/a.txt#2")), ""},
      {"null", Ptr<Obj::Object>(), ""},
  };
  Objects all;
  QStringList addresses;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const QString address = QString::fromUtf8(c.address);
    EXPECT_EQ(ObjectToURI(c.object, ws.get(), false), address);
    // With the last argument true the address comes inside double quotes, but an object without an
    // address gives the empty string and not a pair of quotes.
    EXPECT_EQ(ObjectToURI(c.object, ws.get(), true), address.isEmpty() ? "" : '"' + address + '"');
    all << c.object;
    addresses << address;
  }
  // The list keeps one entry per object, in order: six objects give six entries, four of them
  // empty.
  EXPECT_EQ(ObjectsToURI(all, ws.get(), false), addresses);
}

TEST_F(SelectionAddressesTest, ThePageReadsAndHearsOneEntryPerObject) {
  const Ptr<Obj::Object> change(new Obj::Change(stash(), "12"));
  const Ptr<Obj::Object> a = file("//depot/a.txt");
  // An object without an address keeps its place as an empty string, so positions on the page
  // match positions in the selection. An empty selection is still sent, as an empty list.
  const struct {
    Objects selection;
    const char* seen;
  } cases[] = {
      {{change, a}, "[\"\",\"qx:///files/depot/a.txt\"]"},
      {{a, change}, "[\"qx:///files/depot/a.txt\",\"\"]"},
      {{}, "[]"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.seen);
    // Cleared per case, so the text compared below is the one event of this case.
    Eval(page, "events = [];");
    box->setSelectedItems(c.selection);
    EXPECT_EQ(events(), c.seen);
    EXPECT_EQ(getSelection(), c.seen);
  }
}

TEST_F(SelectionAddressesTest, NamesReachThePageAsData) {
  // Pasted unescaped into a script, this name would end the string and the call and then set
  // window.hit. The second name tries a backslash and both kinds of quote.
  const QString quoted = QStringLiteral("//depot/a\");window.hit=1;(\"b.txt");
  const QString backslash = QStringLiteral("//depot/back\\slash'\\\".txt");
  box->setSelectedItems({file(quoted), file(backslash)});
  // Stays undefined only while no part of the name has run as script.
  EXPECT_EQ(Eval(page, "typeof window.hit").toString(), "undefined");
  ASSERT_EQ(Eval(page, "events.length").toInt(), 1);
  const QStringList expected = {"qx:///files/" + quoted.mid(2), "qx:///files/" + backslash.mid(2)};
  EXPECT_EQ(Eval(page, "JSON.parse(events[0])").toStringList(), expected);
  EXPECT_EQ(Eval(page, "QXJsApi.getSelection()").toStringList(), expected);
}

TEST_F(SelectionAddressesTest, EachPaneOperationResendsTheSelection) {
  const Ptr<Obj::Object> a = file("//depot/a.txt");
  // A null object means nothing is selected, so the page hears an empty list and not a list with
  // one empty entry.
  box->setSelectedItem(Ptr<Obj::Object>());
  EXPECT_EQ(events(), "[]");
  box->setSelectedItem(a);
  // Setting a form changes the displayed item, not the selection, yet the page is sent the same
  // selection again.
  box->setForm(Ptr<Obj::Form>(new Obj::Job(stash(), "job1")));
  EXPECT_EQ(box->displayItem()->objectType(), Obj::JOB);
  box->setDisplayItem(file("//depot/shown.txt"));
  EXPECT_EQ(box->displayItem()->objectType(), Obj::FILE);
  const QString one = "[\"qx:///files/depot/a.txt\"]";
  // Four operations, four events: the empty one from the null object, then the same file for the
  // selection, the form and the displayed item.
  EXPECT_EQ(events(), "[] " + one + " " + one + " " + one);

  // Without a page the selection is only kept.
  StrongBox alone(ws.get(), StrongBox::APPLET_PANE, nullptr);
  // The same object twice is kept twice; the selection does not drop duplicates.
  alone.setSelectedItems({a, a});
  EXPECT_EQ(alone.selectedItems().size(), 2);
  EXPECT_EQ(alone.getSelection(), QStringList({"qx:///files/depot/a.txt", "qx:///files/depot/a.txt"}));
  // The second box shares the workspace but not the page, so the page's events have not grown.
  EXPECT_EQ(events(), "[] " + one + " " + one + " " + one);
}

TEST_F(SelectionAddressesTest, RefusedAddressesChangeNothing) {
  // A known selection to begin with, so that the end of the test can tell an untouched selection
  // from an emptied one.
  box->setSelectedItem(file("//depot/kept.txt"));
  Eval(page, "events = [];");
  // One bad address refuses the whole list, even when a good one stands before it. A differing
  // host, port or user counts as another server, while an address without any of them means the
  // workspace's own.
  const struct {
    const char* addresses;
    const char* error;
  } cases[] = {
      {"['qx://srv']", "Could not parse the URI 'qx://srv'"},
      {"['qx:///files/depot/a.txt', 'qx://srv']", "Could not parse the URI 'qx://srv'"},
      {"['qx://otherhost/files/depot/a.txt']", "Cannot select objects on different servers"},
      {"['qx://127.0.0.1:2/files/depot/a.txt']", "Cannot select objects on different servers"},
      {"['qx://:1666/files/depot/a.txt']", "Cannot select objects on different servers"},
      {"['qx:///files/depot/a.txt', 'qx://eve@/files/depot/a.txt']", "Cannot select objects on different servers"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.addresses);
    const QString call = QStringLiteral("JSON.stringify(QXJsApi.setSelection(%1, function(r) { calls.push(r); }))");
    // The refusal is the call's return value, an object with an error text, so the page learns of
    // it without its callback being used.
    EXPECT_EQ(Eval(page, call.arg(c.addresses)).toString(), QStringLiteral("{\"error\":\"%1\"}").arg(c.error));
  }
  // Commands queued by a refused request would be run here and leave a record for the next check.
  ASSERT_TRUE(context()->deliver());
  EXPECT_TRUE(context()->records.isEmpty()) << "nothing was looked for";
  EXPECT_EQ(Eval(page, "calls.length").toInt(), 0);
  EXPECT_EQ(events(), "");
  EXPECT_EQ(getSelection(), "[\"qx:///files/depot/kept.txt\"]");
}

TEST_F(SelectionAddressesTest, AnEmptyRequestFindsNothingAtOnce) {
  box->setSelectedItem(file("//depot/kept.txt"));
  EXPECT_EQ(Eval(page, "QXJsApi.setSelection([], function(r) { calls.push(r); })").toBool(), true);
  // Two entries from one answer: the wrapper first pushes the key setSelection0, then the page's
  // callback pushes false, as nothing was found. Both are there as soon as the call returns.
  EXPECT_EQ(Eval(page, "JSON.stringify(calls)").toString(), "[\"setSelection0\",false]");
  // Without a callback the empty request is accepted as well, and it too leaves the selection
  // alone.
  EXPECT_TRUE(Eval(page, "QXJsApi.setSelection([])").toBool());
  ASSERT_TRUE(context()->deliver());
  EXPECT_TRUE(context()->records.isEmpty());
  EXPECT_EQ(getSelection(), "[\"qx:///files/depot/kept.txt\"]");
}

// A link the page resolved against its canonical URL selects on the
// workspace's own connection, whatever form its port text has.
TEST_F(SelectionAddressesTest, CanonicalAddressesOfTheWorkspaceAreAccepted) {
  // The port text and the address need not look alike. Port 1666 has no host, so its address has
  // an empty one; srv has no port number, and its address carries 1666; for the ssl text the
  // address names the user alone.
  const struct {
    const char* port;
    const char* address;
  } cases[] = {
      {AppletsTest::kOwnPort, "qx://bob@127.0.0.1:1/files/depot/a.txt"},
      {"1666", "qx://bob@:1666/files/depot/a.txt"},
      {"srv", "qx://srv:1666/files/depot/a.txt"},
      {"ssl:srv:1666", "qx://bob@/files/depot/a.txt"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.port);
    // A workspace per case, because the port is part of the configuration it is initialised with.
    AppletsTest::Workspace other;
    ASSERT_EQ(other.init(ShellTest::Config(QStringLiteral("ws"), QStringLiteral("bob"), QLatin1String(c.port)), false),
              Op::CCS_Ok);
    ASSERT_TRUE(other.fake()->deliver());
    // Drops what opening the workspace ran, so that any record found below comes from the
    // selection.
    other.fake()->records.clear();
    StrongBox alone(&other, StrongBox::APPLET_PANE, nullptr);
    // The second argument is empty, as no page callback waits. True means accepted; an address
    // taken for another server would give an error object instead.
    EXPECT_EQ(alone.internalSetSel({QString::fromUtf8(c.address)}, QString()), QVariant(true));
    ASSERT_TRUE(other.fake()->deliver());
    EXPECT_FALSE(other.fake()->records.isEmpty()) << "the depot is asked";
  }
}

}  // namespace
