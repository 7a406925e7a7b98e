// The upgrade steps that bring an older database to this server's level:
// one row per level, run in order by DmContext::Upgrade or one by name by
// DmContext::RunUpgradeStep. The table is constant data; the steps work
// on the data-manager object they are given. One thread.

#ifndef QX_SERVER_DM_DMUPGRADE_H
#define QX_SERVER_DM_DMUPGRADE_H

class DmContext;
class Error;

// The level a database is at once every step has run.
constexpr int kDmUpgradeLevel = 23;

// Journal header types written around upgrades.
constexpr int kDmHeaderUpgrade = 5;
constexpr int kDmHeaderUpgradeStep = 6;

struct DmUpgradeStep {
  const char* name;  // null: the row only advances the level
  void (*step)(DmContext* dm, Error* e);
  const char* description;
};

// kDmUpgradeLevel rows; row i upgrades from level i.
extern const DmUpgradeStep kDmUpgradeSteps[kDmUpgradeLevel];

#endif
