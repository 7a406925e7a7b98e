/*
 * Checks how a journal scanner finds the points where no transaction is open, first through Mark
 * with bare ids and kinds, then through Scan with journal text. Scan keeps its state between
 * calls, so a text may be cut anywhere, even inside a quoted value.
 */
#include "server/rh/journalscanner.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Kind 0 begins a transaction and kind 1 ends it. results[i] is what Mark must return for
// marks[i], so both lists need the same length; 1 means that this end left nothing open.
struct MarkCase {
  const char* name;
  std::vector<std::pair<int, int>> marks;  // id, kind
  std::vector<int> results;
};

TEST(JournalScanner, MarkFindsBoundaries) {
  const MarkCase cases[] = {
      {"interleaved", {{5, 0}, {6, 0}, {5, 1}, {6, 1}}, {0, 0, 0, 1}},
      {"end without begin", {{9, 1}}, {1}},
      {"begin twice", {{5, 0}, {5, 0}, {5, 1}}, {0, 0, 1}},
      {"end of a stranger while one is open", {{5, 0}, {7, 1}, {5, 1}}, {0, 0, 1}},
  };
  for (const MarkCase& c : cases) {
    JournalScanner s;
    for (size_t i = 0; i < c.marks.size(); ++i)
      EXPECT_EQ(s.Mark(c.marks[i].first, c.marks[i].second), c.results[i]) << c.name << " " << i;
    EXPECT_EQ(s.Open(), 0) << c.name;
  }
}

TEST(JournalScanner, ArrayGrowsPastItsFirstCapacity) {
  JournalScanner s;
  for (int id = 1; id <= 40; ++id) EXPECT_EQ(s.Mark(id, 0), 0);
  EXPECT_EQ(s.MostOpen(), 40);
  // Id 40 is held back: the 39 ends before it must each return 0, and only the last one returns 1.
  for (int id = 1; id < 40; ++id) EXPECT_EQ(s.Mark(id, 1), 0);
  EXPECT_EQ(s.Mark(40, 1), 1);
  EXPECT_EQ(s.Begins(), 40);
  EXPECT_EQ(s.Ends(), 40);
}

// The end of 5 is no boundary because 6 is still open, so the sole boundary is the text's full
// length.
const std::string kJournal =
    "@mx@ 5 1600000000\n"                        // 0..17
    "@pv@ 3 @db.counters@ @change@ @1@ \n"       // inside 5
    "@mx@ 6 1600000000\n"
    "@pv@ 3 @db.desc@ @1@ @two\n@@lines@ \n"     // a value with a newline and an at-sign
    "@ex@ 5 1600000000\n"
    "@ex@ 6 1600000000\n";

// Every boundary position Scan reports, the text given in pieces of n.
std::vector<int> Boundaries(const std::string& text, size_t n) {
  JournalScanner s;
  std::vector<int> found;
  for (size_t at = 0; at < text.size(); at += n) {
    // Scan's position counts from the start of the piece and lies just past the newline: in pieces
    // of one byte the last gives 1, added to size - 1.
    int pos = -1;
    size_t len = std::min(n, text.size() - at);
    s.Scan(text.data() + at, static_cast<int>(len), &pos);
    if (pos >= 0) found.push_back(static_cast<int>(at) + pos);
  }
  return found;
}

TEST(JournalScanner, ScanFindsTheEndOfTheLastTransactionInAnyPieces) {
  std::vector<int> expected = {static_cast<int>(kJournal.size())};
  for (size_t n : {kJournal.size(), size_t(1), size_t(7), size_t(19)})
    EXPECT_EQ(Boundaries(kJournal, n), expected) << "pieces of " << n;
}

TEST(JournalScanner, ScanStateIsZeroOnlyBetweenRecords) {
  JournalScanner s;
  std::string first = "@pv@ 3 @db.desc@ @1@ @two\n";
  s.Scan(first.data(), static_cast<int>(first.size()), nullptr);
  EXPECT_NE(s.State(), 0) << "a value spans the newline";
  std::string rest = "lines@ \n";
  s.Scan(rest.data(), static_cast<int>(rest.size()), nullptr);
  EXPECT_EQ(s.State(), 0);
}

// Transaction 5 has no @ex@ record; the @nx@ 7 header closes it, and the boundary falls after that
// header's own line.
TEST(JournalScanner, ServerStartHeaderEndsTheTransactionsBeforeIt) {
  std::string text =
      "@mx@ 5 1600000000\n"
      "@pv@ 3 @db.counters@ @change@ @1@ \n"
      "@nx@ 7 1600000001 @2015.1@ 0 0 0 0 0 @@ @@ @@ @@ @@ \n";
  EXPECT_EQ(Boundaries(text, text.size()), std::vector<int>{static_cast<int>(text.size())});
  JournalScanner s;
  s.Scan(text.data(), static_cast<int>(text.size()), nullptr);
  EXPECT_EQ(s.Open(), 0);
}

// An @nx@ 8 header leaves 5 open, and @mx@ as a row's value begins nothing.
TEST(JournalScanner, OtherHeadersAndRowsMakeNoBoundary) {
  std::string text =
      "@mx@ 5 1600000000\n"
      "@nx@ 8 1600000001 @2015.1@ 0 0 0 0 0 @@ @@ @@ @@ @@ \n"
      "@pv@ 3 @db.counters@ @mx@ @1@ \n";
  EXPECT_TRUE(Boundaries(text, 1).empty());
}

}  // namespace
