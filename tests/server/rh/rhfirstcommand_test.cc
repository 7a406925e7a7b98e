#include "server/rh/rhfirstcommand.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace {

using Gate = RhFirstCommandGate;

TEST(RhFirstCommandGate, EachPeerAndAllAreCappedAndPlacesComeBack) {
  Gate gate(2, 3, 60);
  struct Step {
    const char* peer;
    Gate::Verdict verdict;
    int waiting;  // counted against the cap met
  } steps[] = {
      {"10.0.0.1", Gate::kAdmitted, 0}, {"10.0.0.1", Gate::kAdmitted, 0},
      {"10.0.0.1", Gate::kPeerFull, 2}, {"10.0.0.2", Gate::kAdmitted, 0},
      {"10.0.0.3", Gate::kAllFull, 3},
      // A peer whose address begins as another's is another.
      {"10.0.0.10", Gate::kAllFull, 3},
  };
  std::vector<Gate::Ticket> held;
  for (const Step& s : steps) {
    Gate::Ticket t;
    int waiting = -1;
    EXPECT_EQ(gate.Admit(StrRef(s.peer), t, waiting), s.verdict) << s.peer;
    EXPECT_EQ(waiting, s.waiting) << s.peer;
    EXPECT_EQ(t.place >= 0, s.verdict == Gate::kAdmitted) << s.peer;
    if (t.place >= 0) held.push_back(t);
  }
  // Given back (twice is no matter), a place serves the next peer.
  gate.GiveBack(held[0]);
  gate.GiveBack(held[0]);
  Gate::Ticket t;
  int waiting = 0;
  EXPECT_EQ(gate.Admit(StrRef("10.0.0.3"), t, waiting), Gate::kAdmitted);
  EXPECT_EQ(gate.Admit(StrRef("10.0.0.1"), t, waiting), Gate::kAllFull);
}

// The connection's own process gives its place back: the listening
// process sees it.
TEST(RhFirstCommandGate, APlaceGivenBackInAnotherProcessIsFree) {
  Gate gate(1, 1, 60);
  Gate::Ticket t;
  int waiting = 0;
  ASSERT_EQ(gate.Admit(StrRef("10.0.0.1"), t, waiting), Gate::kAdmitted);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    gate.GiveBack(t);
    _exit(0);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  Gate::Ticket again;
  EXPECT_EQ(gate.Admit(StrRef("10.0.0.1"), again, waiting), Gate::kAdmitted);
}

// A process that died without giving its place back, or one slow to, past
// its connection's time: the place lapses, and the late holder's give-back
// frees no one else's.
TEST(RhFirstCommandGate, APlaceLapsesOnceItsTimeIsOver) {
  Gate gate(1, 1, 0, 0);
  Gate::Ticket first, second;
  int waiting = 0;
  ASSERT_EQ(gate.Admit(StrRef("10.0.0.1"), first, waiting), Gate::kAdmitted);
  ASSERT_EQ(gate.Admit(StrRef("10.0.0.1"), second, waiting), Gate::kAdmitted);
  EXPECT_EQ(second.place, first.place);
  // The second holder's time made long: the first's give-back is ignored.
  gate.Extend(second, 60);
  gate.GiveBack(first);
  Gate::Ticket third;
  EXPECT_EQ(gate.Admit(StrRef("10.0.0.2"), third, waiting), Gate::kAllFull);
  gate.GiveBack(second);
  EXPECT_EQ(gate.Admit(StrRef("10.0.0.2"), third, waiting), Gate::kAdmitted);
}

}  // namespace
