#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "server/db/dbarray.h"
#include "server/dm/dmcontext.h"
#include "server/dm/dmstreams.h"
#include "server/dm/dmtables.h"
#include "support/datetime.h"
#include "support/debug.h"
#include "support/maptable.h"
#include "support/tunable.h"
#include "tests/server/dm/dmstreamtest.h"

namespace {

// Collects the debug lines written while the "viewgen" level is 1.
class ViewgenTrace {
 public:
  ViewgenTrace() {
    qxtunable.Set("viewgen=1");
    config.SetHook(Collect, this);
    config.Install();
  }
  ~ViewgenTrace() { qxtunable.Unset("viewgen"); }
  static void Collect(void* self, const StrPtr& line) {
    static_cast<ViewgenTrace*>(self)->text += line.Text();
  }

  QXDebugConfig config;
  std::string text;
};

int Now() { return static_cast<int>(DateTime::Now()); }

// Streams main <- dev whose paths were last changed at times 100 and 200;
// client "ws" bound to dev with an update time of 50.
class ClientViews : public StreamTest {
 protected:
  void SetUp() override {
    StreamTest::SetUp();
    AddStream("//d/main", "none", DmtStreamMainline, 100);
    AddStream("//d/dev", "//d/main", DmtStreamDevelopment, 200);
    SavePaths("//d/main", "none", DmtStreamMainline, 3, {{0, "...", ""}});
    SavePaths("//d/dev", "//d/main", DmtStreamDevelopment, 4, {{0, "old/...", ""}});
    SavePaths("//d/dev", "//d/main", DmtStreamDevelopment, 130, {{0, "src/...", ""}});
    DmrDomain ws;
    ws.DOname = "ws";
    ws.DOtype = 'c';
    ws.DOstream = "//d/dev";
    ws.DOupdate = 50;
    PutRow(dm->Tables(), kDmtTabDomain, ws);
    LoggingViewBuilder::Log().clear();
  }

  int Update() {
    for (const DmrDomain& d : AllRows<DmrDomain>(dm->Tables(), kDmtTabDomain))
      if (d.DOname == "ws") return d.DOupdate;
    ADD_FAILURE() << "no client";
    return 0;
  }
  // "flag dfile vfile" of every stored view row of ws, in sequence order.
  std::vector<std::string> Stored() {
    std::vector<std::string> out;
    for (const DmrView& v : AllRows<DmrView>(dm->Tables(), kDmtTabView))
      if (v.VIname == "ws")
        out.push_back(std::to_string(v.VImapflag) + " " + v.VIdfile.Text() + " " +
                      v.VIvfile.Text());
    return out;
  }
  void StoreView(const std::vector<std::vector<std::string>>& lines) {
    int seq = 0;
    for (const auto& l : lines) {
      DmrView v;
      v.VIname = "ws";
      v.VIseq = seq++;
      v.VImapflag = std::stoi(l[0]);
      v.VIdfile.Set(StrRef(l[1].c_str()));
      v.VIvfile.Set(StrRef(l[2].c_str()));
      PutRow(dm->Tables(), kDmtTabView, v);
    }
  }
  void AddHave(const char* client, const char* depot) {
    DmrHave h;
    h.HAcfile = client;
    h.HAdfile = depot;
    h.HArev = 1;
    PutRow(dm->Tables(), kDmtTabHave, h);
  }
  std::unique_ptr<MapTable> Generate(const char* spec, const int* date, int change, int& changed,
                                     Error& e) {
    return std::unique_ptr<MapTable>(
        dm->GenerateClientView(StrRef("ws"), StrRef(spec), date, change, changed, &e));
  }

  const std::vector<std::string> generated{"0 //d/dev/src/... //ws/src/...",
                                           "0 //d/main/... //ws/..."};
};

TEST_F(ClientViews, WithoutADateTheViewIsOnlyGenerated) {
  int changed = -1;
  Error e;
  std::unique_ptr<MapTable> m = Generate("//d/dev", nullptr, 0, changed, e);
  ASSERT_TRUE(m) << Messages(e);
  EXPECT_EQ(Lines(m.get()), generated);
  EXPECT_EQ(changed, 0);
  EXPECT_EQ(LoggingViewBuilder::Log(), (std::vector<std::string>{
                                           "//d/dev<//d/main> 0 src/... ",
                                           "//d/main<none> 0 ... ",
                                           "client ws",
                                       }));
  EXPECT_TRUE(Stored().empty());
  EXPECT_EQ(Update(), 50);
}

TEST_F(ClientViews, AStaleViewIsRegeneratedStoredWithHavemapsAndStamped) {
  AddHave("//ws/src/a.c", "//d/dev/src/a.c");
  AddHave("//other/src/b.c", "//d/dev/src/b.c");
  StoreView({{"0", "//d/dev/old/...", "//ws/old/..."}});
  ViewgenTrace trace;
  int date = 150;  // main changed before, dev after
  int changed = 0;
  Error e;
  int before = Now();
  std::unique_ptr<MapTable> m = Generate("//d/dev", &date, 0, changed, e);
  ASSERT_TRUE(m) << Messages(e);
  EXPECT_EQ(changed, 1);
  std::vector<std::string> withHave = generated;
  // The have row of ws, generalised by the mapping library.
  withHave.push_back("3 //d/dev/... //ws/...");
  EXPECT_EQ(Stored(), withHave);
  EXPECT_EQ(Lines(m.get()), withHave);
  EXPECT_GE(Update(), before);
  EXPECT_NE(trace.text.find("//d/dev @ws <stale> ("), std::string::npos) << trace.text;
  EXPECT_NE(trace.text.find("//d/dev @ws <regenerated/different, view saved, with havemaps>\n"),
            std::string::npos)
      << trace.text;

  // Stamped after the newest stream date: the next call takes the cache.
  LoggingViewBuilder::Log().clear();
  int stamped = Update();
  int changed2 = -1;
  std::unique_ptr<MapTable> cached = Generate("//d/dev", &stamped, 0, changed2, e);
  ASSERT_TRUE(cached) << Messages(e);
  EXPECT_EQ(Lines(cached.get()), withHave);
  EXPECT_EQ(changed2, 0);
  EXPECT_TRUE(LoggingViewBuilder::Log().empty());
  EXPECT_NE(trace.text.find("//d/dev @ws <cache> ("), std::string::npos) << trace.text;
}

TEST_F(ClientViews, AnIdenticalViewKeepsItsStoredHavemaps) {
  StoreView({{"0", "//d/dev/src/...", "//ws/src/..."},
             {"0", "//d/main/...", "//ws/..."},
             {"3", "//d/dev/gone.c", "//ws/gone.c"}});
  AddHave("//ws/src/a.c", "//d/dev/src/a.c");  // not read: the view is unchanged
  ViewgenTrace trace;
  int date = 1;  // just switched: every stream counts as newer
  int changed = -1;
  Error e;
  std::unique_ptr<MapTable> m = Generate("//d/dev", &date, 0, changed, e);
  ASSERT_TRUE(m) << Messages(e);
  EXPECT_EQ(changed, 0);
  std::vector<std::string> kept = generated;
  kept.push_back("3 //d/dev/gone.c //ws/gone.c");
  EXPECT_EQ(Lines(m.get()), kept);
  EXPECT_EQ(Stored(), kept);
  EXPECT_GT(Update(), 50);
  EXPECT_NE(trace.text.find("<regenerated/identical, not saved>"), std::string::npos);
  EXPECT_EQ(dm->UpdateClientStreamView(StrRef("ws"), StrRef("//d/dev"), &date, &e), 0);
}

TEST_F(ClientViews, AViewAtAnOldChangeIsNeverCachedOrStored) {
  StoreView({{"0", "//d/dev/cached/...", "//ws/cached/..."}});
  int fresh = 1000;  // would take the cache
  const std::vector<std::string> old{"0 //d/dev/old/... //ws/old/...", "0 //d/main/... //ws/..."};
  struct {
    const char* spec;
    int change;
  } cases[] = {{"//d/dev@120", 0}, {"//d/dev", 120}, {"//d/dev@120", 999}};
  for (const auto& c : cases) {
    int changed = -1;
    Error e;
    std::unique_ptr<MapTable> m = Generate(c.spec, &fresh, c.change, changed, e);
    ASSERT_TRUE(m) << c.spec << " " << Messages(e);
    EXPECT_EQ(Lines(m.get()), old) << c.spec << " " << c.change;
    EXPECT_EQ(changed, 0);
    EXPECT_EQ(Stored(), (std::vector<std::string>{"0 //d/dev/cached/... //ws/cached/..."}));
    EXPECT_EQ(Update(), 50);
  }
  int changed;
  Error e;
  EXPECT_FALSE(Generate("//d/dev@2", &fresh, 0, changed, e));
  EXPECT_EQ(Messages(e), "No stream '//d/dev' existed at change 2\n");
}

TEST_F(ClientViews, BrokenHierarchies) {
  AddStream("//d/orphan", "//d/lost");
  AddStream("//d/kid", "//d/orphan");
  AddStream("//d/solo", "//d/solo", DmtStreamMainline, 10);
  SavePaths("//d/solo", "//d/solo", DmtStreamMainline, 3, {{0, "...", ""}});
  int date = 1;
  struct {
    const char* spec;
    const int* date;
    const char* message;
  } cases[] = {
      {"//d/gone", nullptr, "Stream '//d/gone' doesn't exist."},
      {"//d/orphan", nullptr, "Missing stream '//d/lost' in stream hierarchy for '//d/orphan'."},
      {"//d/kid", &date, "Missing stream '//d/lost' in stream hierarchy for '//d/kid'."},
      {"//d/solo", &date, ""},
      {"d/dev", nullptr, "Stream 'd/dev' must begin with '//'."},
  };
  for (const auto& c : cases) {
    int changed;
    Error e;
    std::unique_ptr<MapTable> m = Generate(c.spec, c.date, 0, changed, e);
    EXPECT_EQ(Messages(e), c.message[0] ? std::string(c.message) + "\n" : "") << c.spec;
    EXPECT_EQ(m != nullptr, !c.message[0]) << c.spec;
  }
  // Without a date only the stream and its parent are checked.
  int changed;
  Error e;
  std::unique_ptr<MapTable> m = Generate("//d/kid", nullptr, 0, changed, e);
  EXPECT_TRUE(m) << Messages(e);
}

TEST_F(ClientViews, DomainViewRowsByKind) {
  StoreView({{"1", "//d/x/...", "//ws/x/..."}});
  auto rows = [&](char type, const char* stream, const StrPtr* parent, int option) {
    std::unique_ptr<DbArray> a(new DbArray(dm->Tables()->Info(kDmtTabView)->schema));
    Error e;
    dm->GetDomainViewRows(type, StrRef("ws"), StrRef(stream), parent, nullptr, option, *a, &e);
    EXPECT_FALSE(e.Test()) << Messages(e);
    std::vector<std::string> out;
    for (int i = 0; i < a->Count(); ++i) {
      const DmrView& v = *reinterpret_cast<DmrView*>(a->Get(i));
      out.push_back(std::to_string(v.VImapflag) + " " + v.VIdfile.Text() + " " +
                    v.VIvfile.Text());
    }
    return out;
  };
  EXPECT_EQ(rows('c', "", nullptr, 0), (std::vector<std::string>{"1 //d/x/... //ws/x/..."}));
  EXPECT_EQ(rows('c', "//d/dev", nullptr, 0), generated);
  LoggingViewBuilder::Log().clear();
  StrRef main("//d/main");
  EXPECT_EQ(rows('s', "//d/dev", &main, 1),
            (std::vector<std::string>{"0 //d/dev/src/... //d/main/src/...",
                                      "0 //d/main/... none/..."}));
  EXPECT_EQ(LoggingViewBuilder::Log().back(), "branch 1");
}

}  // namespace
