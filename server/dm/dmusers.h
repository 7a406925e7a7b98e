// Selectors of group rows by membership kind, for group queries of the
// data manager (the user, group and review operations are DmContext
// methods). Stateless.

#ifndef QX_SERVER_DM_DMUSERS_H
#define QX_SERVER_DM_DMUSERS_H

#include "server/db/dbpipefilter.h"

// GRtype bits.
enum : int { kDmtGroupUser = 1, kDmtGroupSubgroup = 2, kDmtGroupOwner = 4 };

class DmaGroupTypeUser : public DbPipeSelector {
 public:
  int Select(const char* record) override;
};

class DmaGroupTypeSubgroup : public DbPipeSelector {
 public:
  int Select(const char* record) override;
};

#endif
