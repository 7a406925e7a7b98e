// Table numbers of the data manager's tables: positions in the table
// catalogue (DmtTableList), which is also the order locks are taken in.
// Constants only.

#ifndef QX_SERVER_DM_DMTABLES_H
#define QX_SERVER_DM_DMTABLES_H

constexpr int kDmtTabConfig = 0;  // db.config
constexpr int kDmtTabCounters = 1;  // db.counters
constexpr int kDmtTabNameval = 2;  // db.nameval
constexpr int kDmtTabLogger = 3;  // db.logger
constexpr int kDmtTabServer = 4;  // db.server
constexpr int kDmtTabUserRp = 5;  // db.user.rp
constexpr int kDmtTabUser = 6;  // db.user
constexpr int kDmtTabGroup = 7;  // db.group
constexpr int kDmtTabDepot = 8;  // db.depot
constexpr int kDmtTabStream = 9;  // db.stream
constexpr int kDmtTabDomain = 10;  // db.domain
constexpr int kDmtTabTemplate = 11;  // db.template
constexpr int kDmtTabViewRp = 12;  // db.view.rp
constexpr int kDmtTabView = 13;  // db.view
constexpr int kDmtTabReview = 14;  // db.review
constexpr int kDmtTabInteg = 15;  // db.integ
constexpr int kDmtTabInteged = 16;  // db.integed
constexpr int kDmtTabResolve = 17;  // db.resolve
constexpr int kDmtTabResolvex = 18;  // db.resolvex
constexpr int kDmtTabHaveRp = 19;  // db.have.rp
constexpr int kDmtTabHave = 20;  // db.have
constexpr int kDmtTabLabel = 21;  // db.label
constexpr int kDmtTabLocks = 22;  // db.locks
constexpr int kDmtTabArchive = 23;  // db.archive
constexpr int kDmtTabArchmap = 24;  // db.archmap
constexpr int kDmtTabRev = 25;  // db.rev
constexpr int kDmtTabRevcx = 26;  // db.revcx
constexpr int kDmtTabRevdx = 27;  // db.revdx
constexpr int kDmtTabRevhx = 28;  // db.revhx
constexpr int kDmtTabRevpx = 29;  // db.revpx
constexpr int kDmtTabRevsx = 30;  // db.revsx
constexpr int kDmtTabRevsh = 31;  // db.revsh
constexpr int kDmtTabRevbx = 32;  // db.revbx
constexpr int kDmtTabWorking = 33;  // db.working
constexpr int kDmtTabWorkingx = 34;  // db.workingx
constexpr int kDmtTabTraits = 35;  // db.traits
constexpr int kDmtTabTrigger = 36;  // db.trigger
constexpr int kDmtTabChange = 37;  // db.change
constexpr int kDmtTabChangex = 38;  // db.changex
constexpr int kDmtTabDesc = 39;  // db.desc
constexpr int kDmtTabJob = 40;  // db.job
constexpr int kDmtTabJobpend = 41;  // db.jobpend
constexpr int kDmtTabJobdesc = 42;  // db.jobdesc
constexpr int kDmtTabFix = 43;  // db.fix
constexpr int kDmtTabFixrev = 44;  // db.fixrev
constexpr int kDmtTabBoddate = 45;  // db.boddate
constexpr int kDmtTabBodtext = 46;  // db.bodtext
constexpr int kDmtTabIxdate = 47;  // db.ixdate
constexpr int kDmtTabIxtext = 48;  // db.ixtext
constexpr int kDmtTabProtect = 49;  // db.protect
constexpr int kDmtTabMessage = 50;  // db.message
constexpr int kDmtTabMonitor = 51;  // db.monitor

#endif
