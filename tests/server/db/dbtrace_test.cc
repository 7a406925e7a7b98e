/*
 * Checks the text that record layouts write at the "db" debug levels, by collecting debug output
 * in a string. A Trace sets the level and hooks the output; the layout call under test runs while
 * the Trace lives, and the destructor unsets the level again.
 */
#include <gtest/gtest.h>

#include <string>

#include "server/db/dbrecord.h"
#include "server/db/dbvtype.h"
#include "support/debug.h"
#include "support/tunable.h"
#include "tests/server/db/dbtest.h"

namespace {

// Collects the debug lines written while the "db" level is set.
class Trace {
 public:
  explicit Trace(const char* level) {
    qxtunable.Set(level);
    config.SetHook(Collect, this);
    config.Install();
  }
  ~Trace() { qxtunable.Unset("db"); }
  static void Collect(void* self, const StrPtr& line) {
    static_cast<Trace*>(self)->text += line.Text();
  }

  QXDebugConfig config;
  std::string text;
};

TEST(DbTrace, DumpWritesTheRecordAsJournalText) {
  DbRecord l;
  l.AddField("TRname", DbvTypeKey::Instance());
  l.AddField("TRnum", DbvTypeInt::Instance());
  TestRecord r(l);
  r.set("TRname", "a@b");
  r.set("TRnum", "5");
  Trace t("db=1");
  l.Dump(r.get());
  EXPECT_EQ(t.text, "@a@@b@ 5 \n") << "no transaction marker";
}

TEST(DbTrace, LayoutTracesFollowTheLevel) {
  DbRecord l;
  l.AddField("TRname", DbvTypeKey::Instance());
  l.AddField("TRnum", DbvTypeInt::Instance(), -1);
  {
    // This Trace ends with its scope, before the next one is made, since its destructor would
    // otherwise unset the level that the second one had set.
    Trace quiet("db=2");
    DbRecord o;
    o.SetOrder(l, "TRnum");
    EXPECT_EQ(quiet.text, "");
  }
  Trace t("db=3");
  DbRecord o;
  o.SetOrder(l, "TRnum,TRname");
  int off = l.Field("TRnum")->offset;
  // The key starts at offset 0 and the int is 4 bytes wide; the -1 given to AddField shows as
  // "down".
  EXPECT_EQ(t.text, "SetOrder:\n\tTRnum " + std::to_string(off) + " + 4 (down)\n\tTRname 0 + " +
                        std::to_string(sizeof(StrBuf)) + " (up)\n");
  t.text.clear();
  l.CheckSize(l.RecordSize(), "trace");
  EXPECT_EQ(t.text, "\ttotal " + std::to_string(l.RecordSize()) + " check\n");
}

}  // namespace
