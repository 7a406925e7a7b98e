/*
 * Checks how progress calls become terminal text, then how the report layer filters calls before
 * they reach an indicator. A later update erases the figure before it with backspaces and moves a
 * spinner on one step, so the tests compare the whole captured stream rather than what a screen
 * would show.
 */
#include "client/clientprogressreport.h"
#include "client/clientprogresstext.h"

#include <stdio.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "support/strbuf.h"

namespace {

// What a text indicator writes, collected in memory.
class Captured {
 public:
  Captured() { out = open_memstream(&buf, &len); }
  ~Captured() {
    // Closing comes first, as the stream may still write to the buffer; after that the buffer is
    // ours to free.
    if (out) fclose(out);
    free(buf);
  }
  FILE* File() { return out; }
  std::string Text() {
    // The buffer pointer and length are valid only after a flush.
    fflush(out);
    return std::string(buf, len);
  }

 private:
  char* buf = nullptr;
  size_t len = 0;
  FILE* out = nullptr;
};

TEST(ClientProgressText, PercentagesReplaceEachOther) {
  Captured c;
  ClientProgressText p(0, c.File());
  StrRef desc("sending");
  p.Description(&desc, 1);
  p.Total(1000);
  EXPECT_EQ(p.Update(0), 0);
  EXPECT_EQ(c.Text(), "sending   0% |");
  p.Update(500);
  EXPECT_EQ(c.Text(), "sending   0% |\b\b\b\b\b\b 50% /");
  p.Update(1000);
  p.Update(999);
  p.Update(1000);
  p.Done(0);
  EXPECT_EQ(c.Text(),
            "sending   0% |\b\b\b\b\b\b 50% /\b\b\b\b\b\b100% -\b\b\b\b\b\b 99% \\"
            "\b\b\b\b\b\b100% |\bfinishing\n");
}

TEST(ClientProgressText, UnknownSizeShowsARunningCount) {
  Captured c;
  ClientProgressText p(0, c.File());
  // With no total the count is padded to six places, plus a space and the spinner: eight
  // backspaces. Seven digits run wider.
  p.Update(12);
  p.Update(1234567);
  EXPECT_EQ(c.Text(), "    12 |\b\b\b\b\b\b\b\b1234567 /");
}

TEST(ClientProgressText, DoneForms) {
  struct Case {
    bool updated;
    int how;
    const char* tail;
  } cases[] = {
      {false, 0, "x finishing\n"},
      {false, 1, "x finishing\n"},
      {false, 2, "x failed!\n"},
      {true, 2, "x   0% |\bfailed!\n"},
      {true, 1, "x   0% |\bfinishing\n"},
  };
  for (const Case& k : cases) {
    Captured c;
    ClientProgressText p(0, c.File());
    StrRef desc("x");
    p.Description(&desc, 0);
    p.Total(10);
    if (k.updated) p.Update(0);
    // Only 2 reads as a failure; a backspace is written only if a spinner was drawn.
    p.Done(k.how);
    EXPECT_EQ(c.Text(), k.tail) << k.how;
  }
}

TEST(ClientProgressText, DescriptionStartsAfresh) {
  Captured c;
  ClientProgressText p(0, c.File());
  StrRef a("a"), b("b");
  p.Description(&a, 0);
  p.Total(4);
  p.Update(1);
  p.Update(2);
  p.Description(&b, 0);
  // No backspaces, the spinner back at its start, and no total.
  p.Update(7);
  EXPECT_EQ(c.Text(), "a  25% |\b\b\b\b\b\b 50% /b      7 |");
}

TEST(ClientProgressText, PositionFarPastTheTotalStaysDefined) {
  Captured c;
  ClientProgressText p(0, c.File());
  p.Total(1);
  // Position times 100 does not fit a long; the figure shown is held at the largest int.
  p.Update(0x7fffffffffffffffL);
  EXPECT_EQ(c.Text(), "2147483647% |");
}

// Records the calls that reach it.
class Recorder : public ClientProgress {
 public:
  void Description(const StrPtr* d, int u) override {
    calls.push_back("desc " + std::string(d->Text()) + " " + std::to_string(u));
  }
  void Total(long t) override { calls.push_back("total " + std::to_string(t)); }
  int Update(long p) override {
    calls.push_back("update " + std::to_string(p));
    return 0;
  }
  void Done(int how) override { calls.push_back("done " + std::to_string(how)); }
  std::vector<std::string> calls;
};

TEST(ClientProgressReport, PassesOnlyChangesThenDone) {
  Recorder r;
  // Description and units go on as one call, so the text waits until the units are known. A
  // repeated position is not passed again, but its done is.
  ClientProgressReport rep(&r);
  rep.Description(StrRef("file"));
  rep.Units(2);
  rep.Total(100);
  rep.Position(10, ProgressReport::ReportDone);
  rep.Position(10, ProgressReport::ReportDone);
  EXPECT_EQ(r.calls, (std::vector<std::string>{"desc file 2", "total 100", "update 10", "done 0",
                                                "done 0"}));
}

TEST(ClientProgressReport, FailedSendEndsTheTextIndicatorAsAFailure) {
  Captured c;
  ClientProgressText text(0, c.File());
  ClientProgressReport rep(&text);
  rep.Description(StrRef("f"));
  rep.Total(2);
  rep.Position(1, ProgressReport::ReportFailDone);
  EXPECT_EQ(c.Text(), "f  50% |\bfailed!\n");
}

}  // namespace
