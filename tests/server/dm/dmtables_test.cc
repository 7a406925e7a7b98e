#include "server/dm/dmtables.h"

#include <gtest/gtest.h>

#include "server/db/dbtableinfo.h"

namespace {

TEST(TableNumbers, FollowTheCatalogue) {
  struct Case {
    int number;
    const char* name;
  } cases[] = {
    {kDmtTabConfig, "db.config"},
    {kDmtTabCounters, "db.counters"},
    {kDmtTabNameval, "db.nameval"},
    {kDmtTabLogger, "db.logger"},
    {kDmtTabServer, "db.server"},
    {kDmtTabUserRp, "db.user.rp"},
    {kDmtTabUser, "db.user"},
    {kDmtTabGroup, "db.group"},
    {kDmtTabDepot, "db.depot"},
    {kDmtTabStream, "db.stream"},
    {kDmtTabDomain, "db.domain"},
    {kDmtTabTemplate, "db.template"},
    {kDmtTabViewRp, "db.view.rp"},
    {kDmtTabView, "db.view"},
    {kDmtTabReview, "db.review"},
    {kDmtTabInteg, "db.integ"},
    {kDmtTabInteged, "db.integed"},
    {kDmtTabResolve, "db.resolve"},
    {kDmtTabResolvex, "db.resolvex"},
    {kDmtTabHaveRp, "db.have.rp"},
    {kDmtTabHave, "db.have"},
    {kDmtTabLabel, "db.label"},
    {kDmtTabLocks, "db.locks"},
    {kDmtTabArchive, "db.archive"},
    {kDmtTabArchmap, "db.archmap"},
    {kDmtTabRev, "db.rev"},
    {kDmtTabRevcx, "db.revcx"},
    {kDmtTabRevdx, "db.revdx"},
    {kDmtTabRevhx, "db.revhx"},
    {kDmtTabRevpx, "db.revpx"},
    {kDmtTabRevsx, "db.revsx"},
    {kDmtTabRevsh, "db.revsh"},
    {kDmtTabRevbx, "db.revbx"},
    {kDmtTabWorking, "db.working"},
    {kDmtTabWorkingx, "db.workingx"},
    {kDmtTabTraits, "db.traits"},
    {kDmtTabTrigger, "db.trigger"},
    {kDmtTabChange, "db.change"},
    {kDmtTabChangex, "db.changex"},
    {kDmtTabDesc, "db.desc"},
    {kDmtTabJob, "db.job"},
    {kDmtTabJobpend, "db.jobpend"},
    {kDmtTabJobdesc, "db.jobdesc"},
    {kDmtTabFix, "db.fix"},
    {kDmtTabFixrev, "db.fixrev"},
    {kDmtTabBoddate, "db.boddate"},
    {kDmtTabBodtext, "db.bodtext"},
    {kDmtTabIxdate, "db.ixdate"},
    {kDmtTabIxtext, "db.ixtext"},
    {kDmtTabProtect, "db.protect"},
    {kDmtTabMessage, "db.message"},
    {kDmtTabMonitor, "db.monitor"},
  };
  EXPECT_EQ(sizeof cases / sizeof cases[0], static_cast<size_t>(kDbTableCount));
  for (const Case& c : cases) EXPECT_EQ(DbTableIndex(c.name), c.number) << c.name;
}

}  // namespace
