// The revision tree of an RCS archive. Numbers are decimal fields joined by
// ".": odd positions are branches, even positions revisions (1.2.3.4 is
// revision 4 of branch 3 starting at 1.2). The trunk keeps reverse deltas
// from the head down, a branch forward deltas from its branch point.
// Plain functions over an archive the caller owns.

#ifndef QX_SERVER_LBR_RCSREV_H
#define QX_SERVER_LBR_RCSREV_H

#include "server/lbr/rcsarchive.h"

// Where a number a lies relative to a revision's number b.
enum RcsCmp : int {
  RcsEqual = 0,
  RcsMismatch = 1,   // fewer fields, or another branch
  RcsDown = 2,       // older on the trunk: follow b's next
  RcsUp = 3,         // newer on the trunk
  RcsAtBranch = 4,   // on a branch that starts at b
  RcsNumBranch = 5,  // on the branch b names
  RcsOut = 6,        // later on b's branch: follow b's next
  RcsIn = 7,         // earlier on b's branch
};

int RcsRevCmp(const StrPtr& a, const StrPtr& b);
const char* RcsCmpName(int cmp);

// The revision r's next names, or null with e set.
RcsRev* RcsRevFollow(RcsArchive* a, RcsRev* r, Error* e);

// Where a number sits in the tree. link is the text naming its position:
// the head, a revision's next or a branch element's revision.
struct RcsPlace {
  RcsPlace() : onBranch(0), previous(nullptr), equal(nullptr), following(nullptr), link(nullptr) {}

  int onBranch;
  RcsRev* previous;
  RcsRev* equal;
  RcsRev* following;
  StrBuf* link;
};

// False with e set when the tree cannot hold the number there.
bool RcsRevPlace(RcsArchive* a, const StrPtr& number, RcsPlace* p, Error* e);

// The revision after r on the way from the head to target, or null with e
// set; a step that does not lead away from the head is a loop.
RcsRev* RcsRevNext(RcsArchive* a, RcsRev* r, const StrPtr& target, Error* e);

#endif
