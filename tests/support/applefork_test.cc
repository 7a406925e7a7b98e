// AppleSingle/AppleDouble streams: splitting in pieces of any size, the
// header checks and stream errors, and the combiner's stream and spill file.

#include "support/applefork.h"

#include <dirent.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "support/error.h"
#include "tests/support/appletest.h"
#include "tests/support/scratch_dir.h"

namespace {

// Records what the splitter hands it: "open N", the bytes, "close".
class Recorder : public AppleFork {
 public:
  // The ids given here are the ones this handler claims; an id claimed by no Recorder leaves the
  // splitter without a handler for that entry.
  explicit Recorder(std::vector<unsigned int> ids) : ids_(std::move(ids)) {}
  bool WillHandle(unsigned int id) override {
    for (unsigned int i : ids_)
      if (i == id) return true;
    return false;
  }
  void WriteOpen(unsigned int id, Error*) override { log += "[open " + std::to_string(id) + "]"; }
  void Write(const char* buf, int len, Error*) override { log.append(buf, static_cast<size_t>(len)); }
  void WriteClose(Error*) override { log += "[close]"; }
  std::string log;

 private:
  std::vector<unsigned int> ids_;
};

std::string Message(const Error& e) {
  // Fmt may end its text with newlines. They are stripped so that tests can compare the message
  // with a plain literal.
  StrBuf b;
  e.Fmt(b);
  std::string s(b.Text(), static_cast<size_t>(b.Length()));
  while (!s.empty() && s.back() == '\n') s.pop_back();
  return s;
}

// Splits the stream in pieces of the given size; returns the log.
std::string Split(const std::string& stream, int piece, Error* e) {
  // Ids 1, 2, 4 and 9 are claimed between the two recorders. Id 3 is deliberately absent, and
  // StreamErrors relies on that to get its missing handler error. Each recorder has its own log,
  // so the order of entries shows only within a recorder, not between them.
  Recorder data({1});
  Recorder rest({2, 4, 9});
  AppleForkSplit split;
  split.AddHandler(&rest);
  split.AddHandler(&data);
  for (size_t i = 0; i < stream.size(); i += static_cast<size_t>(piece)) {
    const size_t n = std::min(stream.size() - i, static_cast<size_t>(piece));
    split.Write(stream.data() + i, static_cast<int>(n), e);
  }
  // Only Done tells the splitter that no more bytes will come, so a stream that was cut short can
  // be told from one still arriving.
  split.Done(e);
  return "rest:" + rest.log + " data:" + data.log;
}

TEST(AppleForkSplit, PiecesOfAnySizeSplitAlike) {
  const std::vector<std::vector<Entry>> streams = {
      {{9, std::string(32, 'f')}, {2, "resource"}, {1, "data fork bytes"}},
      {{4, ""}, {1, "x"}},
      {{2, "r"}, {9, ""}},
      {},
  };
  for (const auto& entries : streams) {
    const std::string s = Stream(entries);
    Error whole;
    // One more than the stream's length puts everything in a single Write, which gives the log
    // that the split runs must match.
    const std::string expect = Split(s, static_cast<int>(s.size()) + 1, &whole);
    EXPECT_FALSE(whole.Test()) << Message(whole);
    // The header is 26 bytes, so a first piece of 27 ends one byte into the first descriptor, if
    // there is one. Size 1 breaks every multi-byte field.
    for (int piece : {1, 5, 27}) {
      Error e;
      EXPECT_EQ(Split(s, piece, &e), expect) << piece;
      EXPECT_FALSE(e.Test()) << Message(e);
    }
  }
  // Empty entries still get an open and a close, even the last one, which no further byte follows.
  Error e;
  EXPECT_EQ(Split(Stream({{4, ""}, {1, "x"}, {2, ""}}), 1, &e),
            "rest:[open 4][close][open 2][close] data:[open 1]x[close]");
}

TEST(AppleForkSplit, StreamErrors) {
  std::string badVersion = Stream({{1, "x"}});
  // Bytes 4 to 7 hold the version 00 02 00 00, and this turns it into 00 01 00 00. The magic stays
  // valid, so only the version check can refuse the stream.
  badVersion[5] = 1;
  std::string badMagic = Stream({{1, "x"}});
  badMagic[3] = 0x01;
  std::string tooMany = Stream({});
  // Bytes 24 and 25 hold the entry count, high byte first: 1001 becomes 03 E9. No descriptors
  // follow, yet the expected message is the bad header one, so the count must be refused before
  // the end of the data is noticed.
  tooMany[24] = static_cast<char>(1001 >> 8);
  tooMany[25] = static_cast<char>(1001 & 0xFF);
  struct Row {
    std::string stream;
    const char* message;
    std::string log;
  };
  // With one entry the data starts at 26 + 12 = 38, so a cut at 41 leaves "abc", a cut at 30 falls
  // in the descriptor and one at 10 in the header.
  const Row rows[] = {
      {Stream({{2, "res"}, {9, "info"}}) + "xyz", "AppleSingle/Double corrupted.",
       "rest:[open 2]res[close][open 9]info[close] data:"},
      {badVersion, "Bad AppleSingle/Double header.", "rest: data:"},
      {badMagic, "Bad AppleSingle/Double header.", "rest: data:"},
      {tooMany, "Bad AppleSingle/Double header.", "rest: data:"},
      {Stream({{2, "r"}, {3, "name"}}), "Missing AppleSingle/Double handler.",
       "rest:[open 2]r[close] data:"},
      // Cut inside an entry: the entry is closed, then the end is reported.
      {Stream({{1, "abcdef"}}).substr(0, 41), "Premature end of AppleSingle/Double data.",
       "rest: data:[open 1]abc[close]"},
      // Cut inside the descriptors or the header: nothing was delivered.
      {Stream({{1, "abcdef"}}).substr(0, 30), "Premature end of AppleSingle/Double data.",
       "rest: data:"},
      {Stream({{1, "abcdef"}}).substr(0, 10), "Premature end of AppleSingle/Double data.",
       "rest: data:"},
  };
  for (const Row& r : rows) {
    for (int piece : {1, 1000}) {
      Error e;
      EXPECT_EQ(Split(r.stream, piece, &e), r.log) << r.message << " " << piece;
      EXPECT_EQ(Message(e), r.message) << piece;
    }
  }
  // The two errors differ in severity: an entry without a handler is fatal, while surplus bytes
  // after a complete stream are only E_FAILED.
  Error fatal;
  Split(Stream({{3, "name"}}), 100, &fatal);
  EXPECT_TRUE(fatal.IsFatal());
  Error failed;
  Split(Stream({}) + "x", 100, &failed);
  EXPECT_EQ(failed.GetSeverity(), E_FAILED);
}

TEST(AppleForkSplit, AThousandEntriesAreAccepted) {
  // 1000 is the largest count accepted, next to the 1001 refused above. The entries share one id,
  // so repeated ids must be delivered too.
  std::vector<Entry> entries(1000, Entry{4, ""});
  Error e;
  const std::string log = Split(Stream(entries), 4096, &e);
  EXPECT_FALSE(e.Test()) << Message(e);
  // Comparing lengths is enough here: 11 characters of labels plus 1000 times 15 make 15011.
  EXPECT_EQ(log.size(), std::string("rest: data:").size() + 1000 * std::string("[open 4][close]").size());
}

// Reads until the combiner returns zero or less. A failure also ends the loop, so callers must
// look at the Error to tell it from the normal end.
std::string ReadAll(AppleForkCombine& c, int piece, Error* e) {
  std::string out;
  std::vector<char> buf(static_cast<size_t>(piece));
  for (;;) {
    const int n = c.Read(buf.data(), piece, e);
    if (n <= 0) break;
    out.append(buf.data(), static_cast<size_t>(n));
  }
  return out;
}

// Empty data skips the loop, and the open and close alone must still produce an entry. The 200000
// byte fork below takes 29 writes, the last of 4000 bytes.
void Add(AppleForkCombine& c, unsigned int id, const std::string& data, Error* e) {
  c.WriteOpen(id, e);
  for (size_t i = 0; i < data.size(); i += 7000)
    c.Write(data.data() + i, static_cast<int>(std::min<size_t>(7000, data.size() - i)), e);
  c.WriteClose(e);
}

TEST(AppleForkCombine, DeliversDoubleOrSingleStreams) {
  struct Row {
    std::vector<Entry> entries;
    bool single;
  };
  const Row rows[] = {
      {{{2, "resource fork"}, {9, std::string(32, 'i')}}, false},
      {{{9, std::string(32, 'i')}, {4, ""}, {2, ""}, {1, "the data"}}, true},
      {{}, false},
  };
  for (const Row& r : rows) {
    for (int piece : {1, 3, 4096}) {
      AppleForkCombine c;
      Error e;
      for (const Entry& en : r.entries) Add(c, en.id, en.data, &e);
      // The expected magic follows from the entries: a data fork (id 1) makes the stream
      // AppleSingle, otherwise it is AppleDouble, even with no entries at all.
      EXPECT_EQ(ReadAll(c, piece, &e), Stream(r.entries, r.single)) << piece;
      EXPECT_EQ(c.HasDataFork(), r.single ? 1 : 0);
      EXPECT_FALSE(e.Test()) << Message(e);
      // Once drained, the combiner must return 0 without touching the buffer, which is null here.
      EXPECT_EQ(c.Read(nullptr, 10, &e), 0);
    }
  }
}

TEST(AppleForkCombine, CloseWithoutOpenAddsNoEntry) {
  AppleForkCombine c;
  Error e;
  // A stray entry from this close, or from the one after Add, would change the count and the
  // offsets in the header, so the exact comparison would catch it.
  c.WriteClose(&e);
  Add(c, 2, "r", &e);
  c.WriteClose(&e);
  EXPECT_EQ(ReadAll(c, 100, &e), Stream({{2, "r"}}));
}

// Names starting with a dot are skipped, which leaves out "." and "..". A directory that cannot be
// opened counts as 0.
int FilesIn(const std::string& dir) {
  int n = 0;
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* ent = readdir(d))
      if (ent->d_name[0] != '.') ++n;
    closedir(d);
  }
  return n;
}

TEST(AppleForkCombine, LargeDataSpillsToATemporaryFileThatGoes) {
  ScratchDir tmp;
  EnvGuard env({"TEMP", "TMP"});
  // The combiner's temporary file has to land in the scratch directory, where FilesIn can count
  // it.
  setenv("TEMP", tmp.path().c_str(), 1);
  std::string big(200000, '\0');
  // Neighbouring bytes differ (0, 16, 32, 49 and so on, repeating after 2048), so a lost or
  // doubled byte shows up in the comparison.
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>((i * 131) >> 3);
  const std::vector<Entry> entries = {{9, std::string(32, 'i')}, {1, big}};
  {
    // The combiner lives only in this inner block. Its destructor has run before the last count,
    // while the scratch directory still exists.
    AppleForkCombine c;
    Error e;
    for (const Entry& en : entries) Add(c, en.id, en.data, &e);
    EXPECT_EQ(FilesIn(tmp.path()), 1);
    const std::string out = ReadAll(c, 8192, &e);
    EXPECT_FALSE(e.Test()) << Message(e);
    EXPECT_TRUE(out == Stream(entries, true));
    // And the stream splits back into the same data fork.
    Recorder data({1});
    // The stream holds entry 9 as well, and without a handler for it the split would fail.
    Recorder info({9});
    AppleForkSplit split;
    split.AddHandler(&info);
    split.AddHandler(&data);
    split.Write(out.data(), static_cast<int>(out.size()), &e);
    split.Done(&e);
    EXPECT_TRUE(data.log == "[open 1]" + big + "[close]");
  }
  EXPECT_EQ(FilesIn(tmp.path()), 0);
}

}  // namespace
