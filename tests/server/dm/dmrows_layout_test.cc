/*
 * Compares the C++ row structs with the schemas of the table layer: size, number of columns, and
 * the name and offset of each column in order. The expected side is built at run time from the
 * structs themselves, so moving a member changes it and exposes a mismatch with the schema.
 * Agreement matters because code casts a row pointer to a raw record and lets the schema read and
 * write it by offset. A second test checks that a revision row can be read through the shorter
 * DmtFileRev.
 */
#include "server/dm/dmrows.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "server/db/dbtableinfo.h"

namespace {

// One struct member as the compiler placed it, with the offset in bytes from the start of the row.
struct Member {
  const char* name;
  int offset;
};

// The members must be listed in column order, since entry i is compared with column i of the
// schema.
struct RowLayout {
  const char* table;
  int size;
  std::vector<Member> members;
};

// Measures a member's offset on a real object. The offsetof macro needs a member name and cannot
// take the pointer to member that is passed here.
template <class T, class M>
Member Field(const char* name, M T::*m) {
  // The object exists only to have addresses taken from it. Being static, it is built once for
  // each pair of row type and member type, not once per member.
  static const T row;
  // Both addresses are turned into char pointers first, so the difference counts bytes.
  return {name, static_cast<int>(reinterpret_cast<const char*>(&(row.*m)) -
                                 reinterpret_cast<const char*>(&row))};
}
// Name and offset come from one spelling of the member, so they cannot drift apart. It also means
// a struct member has to be named exactly like its column.
#define F(T, m) Field(#m, &T::m)

// tiny.db and rdb.lbr have accessors of their own and are handled before the name lookup; all
// other names are looked up in the main table list.
DbSchema* SchemaOf(const char* table) {
  if (!std::strcmp(table, "tiny.db")) return DbTinyTable()->schema;
  if (!std::strcmp(table, "rdb.lbr")) return DbLbrTable(0)->schema;
  int i = DbTableIndex(table);
  // An unknown name gives null, which the test reports instead of indexing the list with a
  // negative number.
  return i < 0 ? nullptr : DmtTableList()[i].schema;
}

// Every row structure must be the table layer's record, byte for byte:
// rows are handed to the tables as raw records.
TEST(RowTypes, MatchTheNewestTableLayouts) {
  // A new column needs a new struct member in the same position and a new entry here. If two
  // members of equal size were swapped, the struct size would still match, and only the names and
  // offsets would reveal it.
  const RowLayout rows[] = {
    {"db.config", sizeof(DmrConfig), {F(DmrConfig, CFsname), F(DmrConfig, CFname), F(DmrConfig, CFvalue)}},
    {"db.counters", sizeof(DmrCounters), {F(DmrCounters, COname), F(DmrCounters, COvalue)}},
    {"db.logger", sizeof(DmrLogger), {F(DmrLogger, LGseq), F(DmrLogger, LGkey), F(DmrLogger, LGattr)}},
    {"db.server", sizeof(DmrServer), {F(DmrServer, SVid), F(DmrServer, SVtype), F(DmrServer, SVname), F(DmrServer, SVaddress), F(DmrServer, SVservices), F(DmrServer, SVdesc)}},
    {"db.user", sizeof(DmrUser), {F(DmrUser, USuser), F(DmrUser, USemail), F(DmrUser, USjobview), F(DmrUser, USupdate), F(DmrUser, USaccess), F(DmrUser, USfullname), F(DmrUser, USpassword), F(DmrUser, USstrength), F(DmrUser, USticket), F(DmrUser, USenddate), F(DmrUser, UStype), F(DmrUser, USpassdate)}},
    {"db.group", sizeof(DmrGroup), {F(DmrGroup, GRuser), F(DmrGroup, GRgroup), F(DmrGroup, GRtype), F(DmrGroup, GRmaxr), F(DmrGroup, GRmaxs), F(DmrGroup, GRmaxl), F(DmrGroup, GRtimeout), F(DmrGroup, GRpasstimeout)}},
    {"db.depot", sizeof(DmrDepot), {F(DmrDepot, DPname), F(DmrDepot, DPtype), F(DmrDepot, DPextra), F(DmrDepot, DPmap)}},
    {"db.stream", sizeof(DmrStream), {F(DmrStream, STstream), F(DmrStream, STparent), F(DmrStream, STtitle), F(DmrStream, STtype), F(DmrStream, STpreview), F(DmrStream, STchange), F(DmrStream, STcopychg), F(DmrStream, STmergechg), F(DmrStream, SThighchg), F(DmrStream, SThash), F(DmrStream, STstatus)}},
    {"db.domain", sizeof(DmrDomain), {F(DmrDomain, DOname), F(DmrDomain, DOtype), F(DmrDomain, DOextra), F(DmrDomain, DOmount), F(DmrDomain, DOmount2), F(DmrDomain, DOmount3), F(DmrDomain, DOowner), F(DmrDomain, DOupdate), F(DmrDomain, DOaccess), F(DmrDomain, DOoptions), F(DmrDomain, DOdesc), F(DmrDomain, DOstream), F(DmrDomain, DOserverid), F(DmrDomain, DOpartition)}},
    {"db.template", sizeof(DmrTemplate), {F(DmrTemplate, TVname), F(DmrTemplate, TVchange), F(DmrTemplate, TVseq), F(DmrTemplate, TVparent), F(DmrTemplate, TVtype), F(DmrTemplate, TVpath), F(DmrTemplate, TVvfile), F(DmrTemplate, TVdfile)}},
    {"db.view", sizeof(DmrView), {F(DmrView, VIname), F(DmrView, VIseq), F(DmrView, VImapflag), F(DmrView, VIvfile), F(DmrView, VIdfile)}},
    {"db.review", sizeof(DmrReview), {F(DmrReview, RVuser), F(DmrReview, RVseq), F(DmrReview, RVmapflag), F(DmrReview, RVdfile), F(DmrReview, RVtype)}},
    {"db.integ", sizeof(DmrInteg), {F(DmrInteg, INtfile), F(DmrInteg, INffile), F(DmrInteg, INsfrev), F(DmrInteg, INefrev), F(DmrInteg, INtrev), F(DmrInteg, INhow), F(DmrInteg, INcomm), F(DmrInteg, INres), F(DmrInteg, INchange)}},
    {"db.integed", sizeof(DmrInteged), {F(DmrInteged, INtfile), F(DmrInteged, INffile), F(DmrInteged, INsfrev), F(DmrInteged, INefrev), F(DmrInteged, INstrev), F(DmrInteged, INetrev), F(DmrInteged, INhow), F(DmrInteged, INchange)}},
    {"db.resolve", sizeof(DmrResolve), {F(DmrResolve, RStfile), F(DmrResolve, RSffile), F(DmrResolve, RSsfrev), F(DmrResolve, RSefrev), F(DmrResolve, RSstrev), F(DmrResolve, RSetrev), F(DmrResolve, RShow), F(DmrResolve, RSstate), F(DmrResolve, RSbfile), F(DmrResolve, RSbrev)}},
    {"db.have", sizeof(DmrHave), {F(DmrHave, HAcfile), F(DmrHave, HAdfile), F(DmrHave, HArev), F(DmrHave, HAtype)}},
    {"db.label", sizeof(DmrLabel), {F(DmrLabel, LAname), F(DmrLabel, LAfile), F(DmrLabel, LArev)}},
    {"db.locks", sizeof(DmrLocks), {F(DmrLocks, LOdfile), F(DmrLocks, LOclient), F(DmrLocks, LOuser), F(DmrLocks, LOaction), F(DmrLocks, LOislocked), F(DmrLocks, LOchange)}},
    {"db.archive", sizeof(DmrArchive), {F(DmrArchive, ARafile), F(DmrArchive, ARarev), F(DmrArchive, ARdfile), F(DmrArchive, ARrev), F(DmrArchive, ARatype)}},
    {"db.archmap", sizeof(DmrArchmap), {F(DmrArchmap, AMafile), F(DmrArchmap, AMdfile)}},
    {"db.rev", sizeof(DmrRev), {F(DmrRev, REdfile), F(DmrRev, RErev), F(DmrRev, REtype), F(DmrRev, REaction), F(DmrRev, REchange), F(DmrRev, REdate), F(DmrRev, REmodtime), F(DmrRev, REdigest), F(DmrRev, REsize), F(DmrRev, REtraitlot), F(DmrRev, REalazy), F(DmrRev, REafile), F(DmrRev, REarev), F(DmrRev, REatype)}},
    {"db.revcx", sizeof(DmrRevCx), {F(DmrRevCx, RXchange), F(DmrRevCx, RXdfile), F(DmrRevCx, RXrev), F(DmrRevCx, RXaction)}},
    {"db.working", sizeof(DmrWorking), {F(DmrWorking, WOcfile), F(DmrWorking, WOdfile), F(DmrWorking, WOclient), F(DmrWorking, WOuser), F(DmrWorking, WOhrev), F(DmrWorking, WOwrev), F(DmrWorking, WOvirtual), F(DmrWorking, WOtype), F(DmrWorking, WOaction), F(DmrWorking, WOchange), F(DmrWorking, WOmodtime), F(DmrWorking, WOislocked), F(DmrWorking, WOdigest), F(DmrWorking, WOsize), F(DmrWorking, WOtraitlot), F(DmrWorking, WOtampered), F(DmrWorking, WOctype), F(DmrWorking, WOmfile)}},
    {"db.traits", sizeof(DmrTraits), {F(DmrTraits, TTtraitlot), F(DmrTraits, TTname), F(DmrTraits, TTtype), F(DmrTraits, TTvalue)}},
    {"db.trigger", sizeof(DmrTrigger), {F(DmrTrigger, TRseq), F(DmrTrigger, TRname), F(DmrTrigger, TRmapflag), F(DmrTrigger, TRdfile), F(DmrTrigger, TRtrigger), F(DmrTrigger, TRaction)}},
    {"db.change", sizeof(DmrChange), {F(DmrChange, CHchange), F(DmrChange, CHkey), F(DmrChange, CHclient), F(DmrChange, CHuser), F(DmrChange, CHdate), F(DmrChange, CHstatus), F(DmrChange, CHdesc), F(DmrChange, CHroot)}},
    {"db.desc", sizeof(DmrDesc), {F(DmrDesc, DEkey), F(DmrDesc, DEdesc)}},
    {"db.job", sizeof(DmrJob), {F(DmrJob, JOjob), F(DmrJob, JOuser), F(DmrJob, JOdate), F(DmrJob, JOstatus), F(DmrJob, JOdesc)}},
    {"db.jobdesc", sizeof(DmrJobDesc), {F(DmrJobDesc, JDjob), F(DmrJobDesc, JDdesc)}},
    {"db.fix", sizeof(DmrFix), {F(DmrFix, FXjob), F(DmrFix, FXchange), F(DmrFix, FXdate), F(DmrFix, FXstatus), F(DmrFix, FXclient), F(DmrFix, FXuser)}},
    {"db.boddate", sizeof(DmrBodDate), {F(DmrBodDate, BDkey), F(DmrBodDate, BDattr), F(DmrBodDate, BDdate)}},
    {"db.bodtext", sizeof(DmrBodText), {F(DmrBodText, BTkey), F(DmrBodText, BTattr), F(DmrBodText, BTbulk), F(DmrBodText, BTtext)}},
    {"db.ixdate", sizeof(DmrIxDate), {F(DmrIxDate, IDdate), F(DmrIxDate, IDattr), F(DmrIxDate, IDvalue)}},
    {"db.ixtext", sizeof(DmrIxText), {F(DmrIxText, ITword), F(DmrIxText, ITattr), F(DmrIxText, ITvalue)}},
    {"db.protect", sizeof(DmrProtect), {F(DmrProtect, PRseq), F(DmrProtect, PRgroup), F(DmrProtect, PRuser), F(DmrProtect, PRhost), F(DmrProtect, PRperm), F(DmrProtect, PRmapflag), F(DmrProtect, PRdfile)}},
    {"db.message", sizeof(DmrMessage), {F(DmrMessage, MSlang), F(DmrMessage, MSid), F(DmrMessage, MSmsg)}},
    {"db.monitor", sizeof(DmrMonitor), {F(DmrMonitor, MOid), F(DmrMonitor, MOuser), F(DmrMonitor, MOfunc), F(DmrMonitor, MOargs), F(DmrMonitor, MOstart), F(DmrMonitor, MOrunstate), F(DmrMonitor, MOclient), F(DmrMonitor, MOhost), F(DmrMonitor, MOApp)}},
    {"tiny.db", sizeof(DmrTiny), {F(DmrTiny, DBkey), F(DmrTiny, DBvalue)}},
    {"rdb.lbr", sizeof(DmrLbr), {F(DmrLbr, LSfile), F(DmrLbr, LSrev), F(DmrLbr, LStype), F(DmrLbr, LSstatus), F(DmrLbr, LSwho), F(DmrLbr, LSwhen), F(DmrLbr, LSaction), F(DmrLbr, LSdigest), F(DmrLbr, LSsize), F(DmrLbr, LSretries), F(DmrLbr, LSerrmsg), F(DmrLbr, LSchange), F(DmrLbr, LSdate), F(DmrLbr, LSmodtime)}},
  };
  for (const RowLayout& r : rows) {
    SCOPED_TRACE(r.table);
    DbSchema* s = SchemaOf(r.table);
    // The schema is dereferenced right after this, so a missing table ends the whole test and
    // later tables are not looked at.
    ASSERT_NE(s, nullptr);
    // The size also covers padding at the end and any struct member that was left out of the list,
    // neither of which the offsets of the listed members would show.
    EXPECT_EQ(r.size, s->RecordSize());
    // The loop uses the column number as an index into the member list, so the counts must be
    // equal before it starts.
    ASSERT_EQ(static_cast<int>(r.members.size()), s->Count());
    for (int i = 0; i < s->Count(); ++i) {
      // The name is checked as well as the offset, because a renamed or exchanged column can leave
      // the offsets as they were. These checks do not stop the test, so all differences in a table
      // are reported in one run.
      EXPECT_STREQ(r.members[i].name, s->GetField(i).name);
      EXPECT_EQ(r.members[i].offset, s->GetField(i).offset) << r.members[i].name;
    }
  }
}

// Fills the first five columns of a revision row and reads them through DmtFileRev as depotFile,
// rev, type, action and change. Reordering these columns would have to be matched there.
TEST(RowTypes, RevisionRowReadsAsFileRevSummary) {
  DmrRev r;
  r.REdfile = "//depot/a";
  r.RErev = 7;
  r.REtype = 0x10003;
  r.REaction = DmtActDelete;
  r.REchange = 42;
  // The numbers 7, 0x10003, 2 and 42 all differ, so two fields that were exchanged could not pass
  // unnoticed.
  const DmtFileRev& s = DmtFileRevOf(r);
  EXPECT_STREQ(s.depotFile.Text(), "//depot/a");
  EXPECT_EQ(s.rev, 7);
  EXPECT_EQ(s.type, 0x10003);
  EXPECT_EQ(s.action, DmtActDelete);
  EXPECT_EQ(s.change, 42);
}

}  // namespace
