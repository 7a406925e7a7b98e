/*
 * Checks keyword expansion by LbrKeyed, which is laid over a plain archive, against a table of
 * inputs and expected texts. One test stores raw text through the plain archive and expands it on
 * reading; another writes through the wrapper and looks at the stored file. The remaining tests
 * cover an empty value, a null dictionary and the calls the wrapper passes on to its archive.
 * LbrRoot makes a scratch folder the current directory, so archive paths are relative to it.
 */
#include "server/lbr/lbrkeyed.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "support/error.h"
#include "support/strdict.h"
#include "tests/server/lbr/lbrtest.h"

namespace {

using LbrKeywords = LbrRoot;

StrDict* Values() {
  StrBufDict* d = new StrBufDict;
  d->SetVar("Id", "7");
  d->SetVar("Empty", "");
  return d;
}

struct Case {
  std::string in;
  std::string out;
};

// The length 10 in the NUL case keeps the whole text, which a plain literal would end after the
// 'a'. In "$$Id$" the first dollar is passed through and the second opens the keyword.
const Case kCases[] = {
    {"$Id$", "$Id: 7 $"},
    {"x $Id: 1 $ y", "x $Id: 7 $ y"},
    {"$Id:$", "$Id: 7 $"},
    {"$Empty$ $Empty: stale value $", "$Empty$ $Empty$"},
    {"$Foo: x $", "$Foo: x $"},
    {"$$Id$", "$$Id: 7 $"},
    {"$$", "$$"},
    {"cost $5 and $Id$", "cost $5 and $Id: 7 $"},
    {"$Id$$Id$", "$Id: 7 $$Id: 7 $"},
    {"$Id$\n$Id: old $\n", "$Id: 7 $\n$Id: 7 $\n"},
    {"no keyword\nat all\n", "no keyword\nat all\n"},
    {"$Id\n$", "$Id\n$"},
    {std::string("$Id: a\0b $", 10), std::string("$Id: a\0b $", 10)},
    {"ends with $Id", "ends with $Id"},
    {"ends with $", "ends with $"},
    {"$Id$ and $Id: open", "$Id: 7 $ and $Id: open"},
    {"", ""},
};

// Runs check for every case with every buffer size of the wrapper and
// every size of the caller's reads or writes: splitting the content at
// any place gives the same result.
template <class F>
void EachSplit(F check) {
  for (int bufsize : {1, 3, 4096}) {
    LbrRoot::SetBufSize(bufsize);
    for (int chunk : {1, 2, 5, 4096}) {
      for (const Case& c : kCases) {
        SCOPED_TRACE("bufsize " + std::to_string(bufsize) + " chunk " + std::to_string(chunk) +
                     " in '" + c.in + "'");
        check(chunk, c);
      }
    }
  }
}

TEST_F(LbrKeywords, ReadingExpandsTheSameWhateverTheBlockSizes) {
  EachSplit([](int chunk, const Case& c) {
    Error e;
    // Stored through the bare archive, so the file holds c.in unexpanded and the wrapper below
    // does all the expanding.
    Store(Make(1, "depot/k.c", "1.1").get(), c.in, &e);
    LbrKeyed k(Make(1, "depot/k.c", "1.1").release(), Values());
    EXPECT_EQ(Fetch(&k, &e, chunk), c.out);
    EXPECT_FALSE(e.Test()) << Text(e);
  });
}

TEST_F(LbrKeywords, WritingStoresTheExpandedText) {
  EachSplit([](int chunk, const Case& c) {
    Error e;
    LbrKeyed k(Make(1, "depot/w.c", "1.1").release(), Values());
    k.Open(LbrWrite, &e);
    // The last write may be short: 12 bytes in chunks of 5 go out as 5, 5 and 2. Empty input makes
    // no Write call at all.
    for (size_t at = 0; at < c.in.size(); at += chunk)
      k.Write(c.in.data() + at, static_cast<int>(std::min<size_t>(chunk, c.in.size() - at)), &e);
    k.Close(&e);
    k.Checkin(&e);
    ASSERT_FALSE(e.Test()) << Text(e);
    EXPECT_EQ(Slurp("depot/w.c,d/1.1"), c.out);
  });
}

TEST_F(LbrKeywords, AnEmptyValueContractsTheKeyword) {
  Error e;
  Store(Make(1, "depot/e.c", "1.1").get(), "$Id: 1 $ and $Id$", &e);
  StrBufDict* empty = new StrBufDict;
  empty->SetVar("Id", "");
  LbrKeyed k(Make(1, "depot/e.c", "1.1").release(), empty);
  EXPECT_EQ(Fetch(&k, &e), "$Id$ and $Id$");
}

TEST_F(LbrKeywords, WithoutADictionaryNothingChanges) {
  Error e;
  Store(Make(1, "depot/n.c", "1.1").get(), "$Id$ $Id: 3 $", &e);
  LbrKeyed k(Make(1, "depot/n.c", "1.1").release(), nullptr);
  EXPECT_EQ(Fetch(&k, &e, 3), "$Id$ $Id: 3 $");
}

TEST_F(LbrKeywords, TheWrapperActsForItsArchive) {
  Error e;
  LbrKeyed k(Make(3, "depot/main/a.c", "1.2").release(), Values());
  EXPECT_EQ(k.lbrType, 3);
  EXPECT_STREQ(k.file.Text(), "depot/main/a.c");
  EXPECT_STREQ(k.lbrRev.Text(), "1.2");
  EXPECT_STREQ(k.depotFile.Text(), "//depot/x");

  k.Open(LbrWrite, &e);
  k.Write("$Id$", 4, &e);
  k.ModTime(1300000000);
  k.Close(&e);
  EXPECT_FALSE(Exists("depot/main/a.c,d/1.2.gz"));  // not before the check-in
  k.Checkin(&e);
  ASSERT_FALSE(e.Test()) << Text(e);
  EXPECT_EQ(k.ModTime(&e), 1300000000);
  // Read without the wrapper, so the expansion must already be in the stored revision.
  EXPECT_EQ(Fetch(Make(3, "depot/main/a.c", "1.2").get(), &e), "$Id: 7 $");
  k.Delete(&e);
  EXPECT_FALSE(e.Test());
  EXPECT_FALSE(Exists("depot/main/a.c,d"));

  // A failing inner archive fails the wrapper.
  Error f;
  k.Open(LbrRead, &f);
  EXPECT_TRUE(f.Test());
  // f is already set, so a fresh Error is needed to show that FileSize fails too.
  Error g;
  EXPECT_EQ(Lbr::FileSize(&k, &g), 0);
  EXPECT_TRUE(g.Test());
}

}  // namespace
