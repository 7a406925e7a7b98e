#include "support/filestrptr.h"

#include <gtest/gtest.h>

#include <string>

#include "support/error.h"
#include "support/msgsupp.h"

namespace {

TEST(FileStrPtr, ReadsTheStringInPiecesThenReportsTheEnd) {
  StrRef text("hello, world");
  FileStrPtr f(&text);
  Error e;
  f.Open(OpenRead, &e);
  ASSERT_FALSE(e.Test());
  EXPECT_EQ(f.GetSize(), 12);
  EXPECT_EQ(f.Stat(), StatExists);
  char buf[8];
  ASSERT_EQ(f.Read(buf, 5, &e), 5);
  EXPECT_EQ(std::string(buf, 5), "hello");
  EXPECT_EQ(f.Read(buf, 0, &e), 0);
  EXPECT_EQ(f.Read(buf, -3, &e), 0);
  ASSERT_EQ(f.Read(buf, 8, &e), 7);
  EXPECT_EQ(std::string(buf, 7), ", world");
  EXPECT_EQ(f.Read(buf, 8, &e), 0);
  // Reopening rewinds.
  f.Open(OpenRead, &e);
  ASSERT_EQ(f.Read(buf, 8, &e), 8);
  EXPECT_EQ(std::string(buf, 8), "hello, w");
  EXPECT_FALSE(e.Test());
}

TEST(FileStrPtr, EmptyStringHasNothingToRead) {
  StrRef text("");
  FileStrPtr f(&text);
  Error e;
  f.Open(OpenRead, &e);
  char buf[4];
  EXPECT_EQ(f.GetSize(), 0);
  EXPECT_EQ(f.Read(buf, sizeof buf, &e), 0);
}

TEST(FileStrPtr, WholeFileHelpersSeeTheString) {
  StrRef text("line one\nline two\n");
  FileStrPtr f(&text);
  Error e;
  StrBuf out;
  f.ReadFile(&out, &e);
  ASSERT_FALSE(e.Test());
  EXPECT_STREQ(out.Text(), "line one\nline two\n");
}

TEST(FileStrPtr, OpeningForWriteIsFatal) {
  StrRef text("abc");
  FileStrPtr f(&text);
  Error e;
  f.Open(OpenWrite, &e);
  EXPECT_TRUE(e.IsFatal());
  EXPECT_TRUE(e.CheckId(MsgSupp::FileStrPtrWrite));
  StrBuf msg;
  e.Fmt(msg);
  EXPECT_STREQ(msg.Text(), "can't write to a FileStrPtr!");
  // The string is untouched by a write.
  f.Write("xyz", 3, &e);
  EXPECT_STREQ(text.Text(), "abc");
}

}  // namespace
