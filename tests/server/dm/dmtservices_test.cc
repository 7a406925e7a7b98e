/*
 * Tests turning server service words, minimum client levels and release names into stored values
 * and back. Each test walks a table of cases, and refused inputs check both the message and what
 * is left in the output.
 */
#include "server/dm/dmtservices.h"

#include <gtest/gtest.h>

#include <string>

#include "support/error.h"

namespace {

std::string Fmt(const Error& e) {
  StrBuf b;
  e.Fmt(b);
  return b.Text();
}

TEST(DmtServerServices, ScanAndFormat) {
  struct Case {
    const char* text;
    // Service bits are joined with or: db-read, db-write, rmt-depot and rmt-journal make 0x903.
    // Formatting prefers a preset name for an exact mask, so that list prints as standard, while
    // 0x201 has no such name and prints as words.
    long long mask;
    const char* shown;
  } cases[] = {
      {"QXAUTH", 0x203, "QXAUTH"},
      {"db-read,rmt-auth", 0x201, "db-read,rmt-auth"},
      {"db-read rmt-auth", 0x201, "db-read,rmt-auth"},
      {"standard", 0x903, "standard"},
      {"forwarding-replica", 0xE5, "forwarding-replica"},
      {"db-read,db-write,rmt-depot,rmt-journal", 0x903, "standard"},
      {"db-read,db-write,db-replication,bound-clients,brokering,forwarding,file-replication,"
       "file-cacheing,rmt-depot,rmt-auth,rmt-change,rmt-journal",
       0xFFF,
       "db-read,db-write,db-replication,bound-clients,brokering,forwarding,file-replication,"
       "file-cacheing,rmt-depot,rmt-auth,rmt-change,rmt-journal"},
  };
  for (const Case& c : cases) {
    Error e;
    // Starting at -1 shows that the scan replaces the old mask instead of adding bits to it.
    long long mask = -1;
    DmtScanServerServices(mask, StrRef(c.text), &e);
    EXPECT_FALSE(e.Test()) << c.text;
    EXPECT_EQ(mask, c.mask) << c.text;
    EXPECT_STREQ(DmtFmtServerServices(&mask).Text(), c.shown) << c.text;
  }
  Error cut;
  long long part = 0;
  // Only the first 6 characters belong to the text; reading on to the NUL would give a different
  // word.
  DmtScanServerServices(part, StrRef("QXAUTHX", 6), &cut);
  EXPECT_EQ(part, 0x203);

  Error e;
  long long mask = 5;
  DmtScanServerServices(mask, StrRef("everything"), &e);
  EXPECT_EQ(mask, 0);
  EXPECT_EQ(Fmt(e), "Invalid server services 'everything'.");
}

TEST(DmtMinClient, ReleasesAndLevels) {
  struct Case {
    const char* text;
    // The caller's level is an upper limit, equality allowed: 71 may set 2012.1, but 60 may not
    // set 2010.2, which is level 68. With 0 no limit applies.
    int caller;
    const char* stored;  // null: refused
    const char* message;
  } cases[] = {
      {"2003.1", 0, "55", nullptr},
      {"55", 0, "55", nullptr},
      {"70", 0, "70", nullptr},
      {"2012.1", 71, "71", nullptr},
      {"69", 0, nullptr, "There was no Vostrell release named '69'."},
      {"055", 0, nullptr, "There was no Vostrell release named '055'."},
      {"2013.1", 0, nullptr, "There was no Vostrell release named '2013.1'."},
      {"2010.2", 60, nullptr, "You may not set minClient to a release newer than your client."},
  };
  for (const Case& c : cases) {
    Error e;
    // Unlike the service scan, which stores 0 on failure, a refusal here must leave the old value
    // alone.
    StrBuf out("kept");
    DmtScanMinClient(out, StrRef(c.text), c.caller, &e);
    if (c.stored) {
      EXPECT_FALSE(e.Test()) << c.text << ": " << Fmt(e);
      EXPECT_STREQ(out.Text(), c.stored) << c.text;
    } else {
      EXPECT_EQ(Fmt(e), c.message) << c.text;
      EXPECT_STREQ(out.Text(), "kept") << c.text;
    }
  }
}

TEST(DmtFmtRelease, Names) {
  struct Case {
    const char* level;
    // 55 prints as 2002.2 although 2003.1 scans to 55 too, so a release name may come back as an
    // earlier one.
    const char* text;
  } cases[] = {{"68", "2010.2: 68"}, {"55", "2002.2: 55"}, {"7", "unknown: 7"}, {"1", "97.1: 1"}};
  for (const Case& c : cases) {
    StrBuf out;
    DmtFmtRelease(StrRef(c.level), out);
    EXPECT_STREQ(out.Text(), c.text);
  }
}

}  // namespace
