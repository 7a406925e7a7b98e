#include "server/lbr/lbrstatus.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "support/error.h"
#include "support/msglbr.h"
#include "support/tunable.h"
#include "tests/server/lbr/lbrtest.h"

namespace {

constexpr int kFull = 1;  // a full-copy archive: revisions of their own
constexpr int kRcs = 0;   // revisions sharing one ",v" file

DmrLbr Row(const char* file, const char* rev, int type = kFull, int action = 1) {
  DmrLbr r;
  LbrStatus::Fresh(r);
  r.LSfile = file;
  r.LSrev = rev;
  r.LStype = type;
  r.LSaction = static_cast<unsigned char>(action);
  r.LSsize = 5;
  return r;
}

// Another process of the replica: it runs f on its own queue handle, tells
// the test, and then lives until it is stopped (or exits at once).
class Other {
 public:
  template <class F>
  explicit Other(F f, bool stay = true) {
    int p[2];
    EXPECT_EQ(pipe(p), 0);
    fflush(nullptr);
    pid = fork();
    if (pid == 0) {
      alarm(20);
      close(p[0]);
      {
        LbrStatus q;
        f(q);
      }
      char c = 'x';
      if (write(p[1], &c, 1) != 1) _exit(3);
      if (stay) pause();
      _exit(0);
    }
    close(p[1]);
    char c;
    EXPECT_EQ(read(p[0], &c, 1), 1);
    close(p[0]);
  }
  ~Other() { Stop(); }
  // Stops it and collects it, so that its id names no process any more.
  void Stop() {
    if (pid <= 0) return;
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
    pid = -1;
  }
  int pid = -1;
};

// Another process that claimed file#rev and holds it while it runs.
std::unique_ptr<Other> ClaimedByAnother(const char* file, int type = kFull) {
  return std::make_unique<Other>([file, type](LbrStatus& theirs) {
    Error te;
    DmrLbr r = Row(file, "1.1", type);
    theirs.BecomeOwner(r, &te);
  });
}

class LbrStatusTest : public LbrRoot {
 protected:
  void TearDown() override {
    qxtunable.Unset("lbr.retry.max");
    LbrRoot::TearDown();
  }
  // The stored row of file#rev; its state, or -1 when there is none.
  int State(const char* file, const char* rev, DmrLbr* out = nullptr) {
    LbrStatus q;
    Error e;
    DmrLbr key = Row(file, rev), r;
    int state = -1;
    for (;;) {
      int s = q.Scan(r, &e);
      if (s == LbrStatus::Done) break;
      if (r.LSfile == key.LSfile && r.LSrev == key.LSrev) {
        state = r.LSstatus;
        if (out) LbrStatus::CopyRow(r, *out);
      }
    }
    if (state < 0 && q.TransferPending(key, &e)) state = 99;  // hidden: ours
    EXPECT_FALSE(e.Test()) << Text(e);
    return state;
  }
};

TEST_F(LbrStatusTest, ATransferIsScheduledClaimedAndFinished) {
  LbrStatus q;
  Error e;
  DmrLbr a = Row("//depot/a", "1.1");
  EXPECT_EQ(q.Do(LbrStatus::New, a, &e), 1);
  EXPECT_EQ(q.TransferPending(a, &e), 1);
  EXPECT_EQ(State("//depot/a", "1.1"), LbrStatus::New);

  EXPECT_EQ(q.BecomeOwner(a, &e), 1);
  EXPECT_EQ(a.LSstatus, LbrStatus::Active);
  EXPECT_EQ(a.LSwho, getpid());
  EXPECT_EQ(q.Owner(a, &e), 1);
  // Ours while we hold it: a second claim changes nothing.
  EXPECT_EQ(q.BecomeOwner(a, &e), 1);

  // Scheduled again while it runs: repeated once it is done.
  EXPECT_EQ(q.Do(LbrStatus::New, a, &e), 1);
  EXPECT_EQ(q.Do(LbrStatus::Done, a, &e), 1);
  EXPECT_EQ(State("//depot/a", "1.1"), LbrStatus::New);

  EXPECT_EQ(q.BecomeOwner(a, &e), 1);
  EXPECT_EQ(q.Do(LbrStatus::Done, a, &e), 1);
  EXPECT_EQ(q.TransferPending(a, &e), 0);
  EXPECT_EQ(q.BecomeOwner(a, &e), -1);
  ASSERT_FALSE(e.Test()) << Text(e);
}

TEST_F(LbrStatusTest, AFailedTransferKeepsItsErrorAndTheCallerSeesItToo) {
  LbrStatus q;
  Error e;
  DmrLbr a = Row("//depot/a", "1.1");
  q.Do(LbrStatus::New, a, &e);
  q.BecomeOwner(a, &e);
  e.Set(MsgLbr::RcsCheckout) << "depot/a";
  EXPECT_EQ(q.Do(LbrStatus::Done, a, &e), 1);
  EXPECT_EQ(Text(e), "RCS checkout depot/a failed!");
  e.Clear();

  DmrLbr stored;
  ASSERT_EQ(State("//depot/a", "1.1", &stored), LbrStatus::Failed);
  Error listed;
  LbrStatus::Report(stored, &listed);
  std::string line = Text(listed);
  EXPECT_EQ(line.find("//depot/a 1.1 ltext error edit  5 0 "), 0u) << line;
  EXPECT_NE(line.find(" 0 RCS checkout depot/a failed!"), std::string::npos) << line;

  // Taken up again with one retry more.
  EXPECT_EQ(q.BecomeOwner(a, &e), 1);
  EXPECT_EQ(a.LSretries, 1);
}

TEST_F(LbrStatusTest, TheNextTransferIsTheFirstNewOneElseTheLeastRetried) {
  LbrStatus q;
  Error e;
  struct Seed {
    const char* file;
    int failures;  // times it failed before
  } seeds[] = {{"//depot/a", 3}, {"//depot/b", 1}, {"//depot/c", 1}, {"//depot/d", 0}};
  for (const Seed& s : seeds) {
    DmrLbr r = Row(s.file, "1.1");
    q.Do(LbrStatus::New, r, &e);
    for (int i = 0; i < s.failures; ++i) {
      q.BecomeOwner(r, &e);
      Error failed;
      failed.Set(MsgLbr::RcsCheckout) << s.file;
      q.Do(LbrStatus::Done, r, &failed);
    }
  }
  ASSERT_FALSE(e.Test()) << Text(e);
  // A new row first although it sorts last; then fewest retries, ties to
  // the first; a row past the retry limit never.
  qxtunable.Set("lbr.retry.max=2");
  std::vector<std::string> order;
  DmrLbr got;
  while (q.NextTransfer(got, &e) == 1) {
    order.push_back(std::string(got.LSfile.Text()) + "/" + std::to_string(got.LSretries));
    q.Do(LbrStatus::Done, got, &e);
  }
  EXPECT_EQ(order, (std::vector<std::string>{"//depot/d/0", "//depot/b/1", "//depot/c/1"}));
  EXPECT_EQ(State("//depot/a", "1.1"), LbrStatus::Failed);
  ASSERT_FALSE(e.Test()) << Text(e);
}

TEST_F(LbrStatusTest, ALiveOwnerKeepsItsClaimAndADeadOnesIsTakenOver) {
  Error e;
  DmrLbr a = Row("//depot/a", "1.1");
  LbrStatus q;
  q.Do(LbrStatus::New, a, &e);
  std::unique_ptr<Other> fetcher = ClaimedByAnother("//depot/a");
  EXPECT_EQ(q.Owner(a, &e), 2);
  EXPECT_EQ(q.BecomeOwner(a, &e), 0);
  DmrLbr got;
  EXPECT_EQ(q.NextTransfer(got, &e), 2);
  EXPECT_EQ(q.Do(LbrStatus::Active, a, &e), 0);

  // Scheduled again while the other runs: a restart nobody else takes.
  EXPECT_EQ(q.Do(LbrStatus::New, a, &e), 1);
  EXPECT_EQ(State("//depot/a", "1.1"), LbrStatus::Restart);
  EXPECT_EQ(q.NextTransfer(got, &e), 2);
  EXPECT_EQ(q.BecomeOwner(a, &e), 0);

  // The owner dies holding the restart: the next pull takes it up.
  fetcher->Stop();
  EXPECT_EQ(q.Owner(a, &e), 0);
  EXPECT_EQ(State("//depot/a", "1.1"), LbrStatus::New);  // listed as new
  ASSERT_EQ(q.NextTransfer(got, &e), 1);
  EXPECT_EQ(got.LSwho, getpid());
  EXPECT_EQ(got.LSstatus, LbrStatus::Active);
  ASSERT_FALSE(e.Test()) << Text(e);
}

TEST_F(LbrStatusTest, AKilledOwnersClaimGoesToTheNextClaimant) {
  Error e;
  DmrLbr a = Row("//depot/a", "1.1");
  LbrStatus q;
  q.Do(LbrStatus::New, a, &e);
  ClaimedByAnother("//depot/a")->Stop();
  EXPECT_EQ(q.BecomeOwner(a, &e), 1);
  EXPECT_EQ(a.LSwho, getpid());
  ASSERT_FALSE(e.Test()) << Text(e);
}

TEST_F(LbrStatusTest, RevisionsOfOneRcsFileAreNeverFetchedAtOnce) {
  Error e;
  LbrStatus q;
  for (int type : {kRcs, kFull}) {
    const char* file = type == kRcs ? "//depot/rcs" : "//depot/full";
    DmrLbr first = Row(file, "1.1", type), second = Row(file, "1.2", type);
    q.Do(LbrStatus::New, first, &e);
    q.Do(LbrStatus::New, second, &e);
    std::unique_ptr<Other> fetcher = ClaimedByAnother(file, type);
    EXPECT_EQ(q.IsBlocked(second), type == kRcs) << file;
    EXPECT_EQ(q.BecomeOwner(second, &e), type == kRcs ? 0 : 1) << file;
  }
  ASSERT_FALSE(e.Test()) << Text(e);
}

TEST_F(LbrStatusTest, PurgedRevisionsLeaveTheQueueUnlessBeingFetched) {
  Error e;
  LbrStatus q;
  DmrLbr a = Row("//depot/a", "1.1"), b = Row("//depot/b", "1.1");
  q.Do(LbrStatus::New, a, &e);
  q.Do(LbrStatus::New, b, &e);
  q.BecomeOwner(b, &e);
  DmrLbr purgeA = Row("//depot/a", "1.1", kFull, 6), purgeB = Row("//depot/b", "1.1", kFull, 6);
  EXPECT_EQ(q.Do(LbrStatus::New, purgeA, &e), 1);
  EXPECT_EQ(q.TransferPending(a, &e), 0);
  // Still running: marked for a repeat, which will find it purged.
  q.Do(LbrStatus::New, purgeB, &e);
  EXPECT_EQ(q.TransferPending(b, &e), 1);
  ASSERT_FALSE(e.Test()) << Text(e);
}

TEST_F(LbrStatusTest, AListingSkipsOnlyWhatThisProcessIsFetching) {
  Error e;
  LbrStatus q;
  DmrLbr a = Row("//depot/a", "1.1"), b = Row("//depot/b", "1.1");
  q.Do(LbrStatus::New, a, &e);
  q.BecomeOwner(a, &e);
  DmrLbr got;
  EXPECT_EQ(q.Scan(got, &e), LbrStatus::Done);

  q.Do(LbrStatus::New, b, &e);
  ASSERT_EQ(q.Scan(got, &e), LbrStatus::New);
  EXPECT_STREQ(got.LSfile.Text(), "//depot/b");
  EXPECT_EQ(q.Scan(got, &e), LbrStatus::Done);
  // The listing's lock went with its end: the queue takes writes.
  EXPECT_EQ(q.Do(LbrStatus::Done, b, &e), 1);
  ASSERT_FALSE(e.Test()) << Text(e);
}

}  // namespace
