// LbrHandle: the archive a client's content is written into under a
// transfer handle, from the callback that opens it to the one that checks
// it in, merges or forsakes it. Installed in the connection's handle table
// under the name the command chose; owns the archive and the digest of
// what was written. Once failed, nothing more is written and the archive is
// never checked in. One thread.

#ifndef QX_SERVER_RH_RHLBR_H
#define QX_SERVER_RH_RHLBR_H

#include "support/handler.h"

class Lbr;
class MD5;

class LbrHandle : public LastChance {
 public:
  LbrHandle() : archive(nullptr), digest(nullptr), written(0) {}
  // Drops the archive unchecked.
  ~LbrHandle() override;

  Lbr* archive;
  MD5* digest;  // of the bytes written, when kept
  long long written;
};

#endif
