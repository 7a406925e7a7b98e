/*
 * Checks how rows of older table versions become newest rows and how newest rows are written for
 * older versions. Version() finds the schema of an old layout and OldRow holds one record in it;
 * ReadInto() and WriteFrom() then send the record through the schema's own Get and Put, where the
 * conversions happen. Target rows are often filled with odd values first, so a column the
 * conversion forgot to default keeps that value and fails the test.
 */
#include "server/dm/dmrowconvert.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "server/db/dbschema.h"
#include "server/db/dbtableinfo.h"
#include "server/db/dbvtype.h"
#include "server/dm/dmrows.h"

namespace {

// Walks from the newest schema to older ones and returns the first match. A level is needed only
// where one version exists at several levels, as with version 0 of db.counters at 0 and 20; -1
// accepts whichever comes first. The converters are installed on every call, so no test depends on
// another having run before it.
DbSchema* Version(const char* table, int version, int level = -1) {
  DmtInstallConverters();
  int i = DbTableIndex(table);
  EXPECT_GE(i, 0) << table;
  for (DbSchema* s = DmtTableList()[i].schema; s; s = s->Older())
    if (s->Version() == version && (level < 0 || s->Level() == level)) return s;
  ADD_FAILURE() << table << " has no version " << version;
  return nullptr;
}

// A record of an older layout, moved to and from newest rows through the
// schema's own read and write paths (those of rows arriving from a peer
// or going to an older journal).
class OldRow {
 public:
  // The record is reset after allocation, so columns a test does not set have the schema's reset
  // value instead of leftover memory.
  explicit OldRow(DbSchema* s) : schema(s), rec(s->New()) { s->Reset(rec); }
  ~OldRow() { schema->Free(rec); }
  // The destructor frees the record, so a copy would free it a second time.
  OldRow(const OldRow&) = delete;
  OldRow& operator=(const OldRow&) = delete;

  // Stores through the column's own type at its offset in the old layout, and returns the row so
  // that calls can be chained.
  OldRow& Set(const char* name, int v) {
    Field(name)->type->SetInt(rec + Field(name)->offset, v);
    return *this;
  }
  OldRow& Set(const char* name, const char* text) {
    Field(name)->type->Parse(StrRef(text), rec + Field(name)->offset);
    return *this;
  }
  int Int(const char* name) { return Field(name)->type->GetInt(rec + Field(name)->offset); }
  // The cast holds only for text columns, whose storage in the record is a StrBuf.
  std::string Str(const char* name) {
    return reinterpret_cast<StrBuf*>(rec + Field(name)->offset)->Text();
  }

  // Reads this old row into a newest-layout row.
  template <class Row>
  void ReadInto(Row& row) {
    StrBuf packed;
    // The packed form is built column by column in schema order, because packed values carry no
    // names and are told apart by position alone.
    for (int i = 0; i < schema->Count(); ++i)
      schema->GetField(i).type->PackVar(packed, rec + schema->GetField(i).offset);
    StrRef in(packed.Text(), packed.Length());
    // The row is handed over as a raw record, so its struct must have exactly the layout of the
    // newest schema.
    schema->Get(in, reinterpret_cast<char*>(&row));
  }
  // Fills this old row from a newest-layout row as it would be written.
  template <class Row>
  void WriteFrom(const Row& row) {
    StrBuf packed;
    // Put() reads the newest row and packs it in the old layout; the loop below unpacks the
    // columns in that same order.
    schema->Put(reinterpret_cast<const char*>(&row), packed);
    StrRef in(packed.Text(), packed.Length());
    for (int i = 0; i < schema->Count(); ++i)
      schema->GetField(i).type->UnpackVar(in, rec + schema->GetField(i).offset);
  }

 private:
  DbField* Field(const char* name) {
    DbField* f = schema->Field(name);
    EXPECT_NE(f, nullptr) << name;
    return f;
  }
  DbSchema* schema;
  char* rec;
};

// Widening keeps the low byte and moves the high byte up to bits 16 to 23: 0x0120 splits into 0x01
// and 0x20 and becomes 0x10020.
TEST(FileTypeWords, WidenAndNarrow) {
  struct Case {
    int word, want;
  } widen[] = {
      {0x0120, 0x10020},   // binary base byte, +k
      {0x0303, 0x30003},   // binary+x stored compressed
      {0xFFFF, 0xFF00FF},  // every old bit
      {0x0000, 0x0},
  };
  for (const Case& c : widen) EXPECT_EQ(DmtWidenFileType(c.word), c.want) << std::hex << c.word;
  // Narrowing keeps bits 0 to 7 and moves bits 16 to 23 down to 8 to 15; all other bits are lost.
  // For 0x10A0000 the byte 0x0A gives 0x0A00 and bit 24 is dropped. In 0x381 the 0x300 has no
  // place in the old word, so 0x81 remains. A narrowed word therefore does not always widen back
  // to what it was.
  struct Case narrow[] = {
      {0x30003, 0x0303},
      {0x10A0000, 0x0A00},   // utf16+x: unicode with x in bit 9
      {0x1080003, 0x0803},   // utf16+C keeps its storage
      {0x10800E1, 0x08E1},   // utf16+Fkl+S keeps keywords, +l and +S
      {0x1180000, 0x1800},   // utf16+w
      {0x0000381, 0x0081},   // the +S count has no room
  };
  for (const Case& c : narrow) EXPECT_EQ(DmtNarrowFileType(c.word), c.want) << std::hex << c.word;
}

// A row of an old version passes through the defaults of all later versions. The three versions
// differ in what they already store, and stored values must survive while missing ones are filled
// in.
TEST(GroupRows, OldVersionsReadWithEveryLaterDefault) {
  DmrGroup g;
  OldRow v0(Version("db.group", 0));
  v0.Set("GRuser", "bob").Set("GRgroup", "dev");
  // 77 is not a default of any of these columns, so finding it afterwards would mean the column
  // was never written.
  g.GRtype = g.GRmaxr = g.GRmaxs = g.GRmaxl = g.GRtimeout = g.GRpasstimeout = 77;
  v0.ReadInto(g);
  EXPECT_STREQ(g.GRuser.Text(), "bob");
  EXPECT_EQ(g.GRmaxr, 0);
  EXPECT_EQ(g.GRtype, 2);
  EXPECT_EQ(g.GRmaxs, 0);
  EXPECT_EQ(g.GRtimeout, 43200);
  EXPECT_EQ(g.GRmaxl, 0);
  EXPECT_EQ(g.GRpasstimeout, 0);

  // Version 5 has its own GRmaxl and GRtimeout, which are kept. Its type is a code and becomes
  // bits: code 0 turns into 1, and code 2 in the version 4 row below turns into 5.
  OldRow v5(Version("db.group", 5));
  v5.Set("GRtype", 0).Set("GRmaxl", 300).Set("GRtimeout", 60);
  v5.ReadInto(g);
  EXPECT_EQ(g.GRmaxl, 300);
  EXPECT_EQ(g.GRtimeout, 60);
  EXPECT_EQ(g.GRtype, 1);

  OldRow v4(Version("db.group", 4));
  v4.Set("GRtype", 2).Set("GRtimeout", 60);
  // Version 4 has no GRmaxl, so this 5 has to be replaced by 0.
  g.GRmaxl = 5;
  v4.ReadInto(g);
  EXPECT_EQ(g.GRmaxl, 0);
  EXPECT_EQ(g.GRtype, 5);
}

// Writing turns the type bits back into one code. Bit 2 decides first and gives 1, then bit 4
// gives 2, and otherwise the code is 0. So 6, which has both bits, becomes 1, while 5 becomes 2.
TEST(GroupRows, TypeWrittenAsTheOldCode) {
  struct Case {
    int bits, code;
  } cases[] = {{5, 2}, {4, 2}, {2, 1}, {3, 1}, {1, 0}, {6, 1}};
  for (int version : {7, 5, 0}) {
    for (const Case& c : cases) {
      DmrGroup g;
      g.GRtype = c.bits;
      OldRow old(Version("db.group", version));
      old.WriteFrom(g);
      // For version 0 no type is read back; that pass only checks that writing leaves the caller's
      // row unchanged.
      if (version > 1) {
        EXPECT_EQ(old.Int("GRtype"), c.code) << version << ": " << c.bits;
      }
      EXPECT_EQ(g.GRtype, c.bits);  // the caller's row stays as it was
    }
  }
}

// Actions an older version does not know are replaced by the nearest one it does. Version 8 knows
// moves but not archive, which becomes purge. Version 7 and below also lose the moves, so
// move-delete becomes delete and move-add becomes add. Edit passes through unchanged.
TEST(RevisionRows, ActionsWrittenForOlderVersions) {
  struct Case {
    int version, action, want;
  } cases[] = {
      {8, DmtActArchive, DmtActPurge},     {8, DmtActMoveDelete, DmtActMoveDelete},
      {7, DmtActArchive, DmtActPurge},     {7, DmtActMoveDelete, DmtActDelete},
      {7, DmtActMoveAdd, DmtActAdd},       {5, DmtActMoveAdd, DmtActAdd},
      {0, DmtActArchive, DmtActPurge},     {7, DmtActEdit, DmtActEdit},
  };
  for (const Case& c : cases) {
    DmrRev r;
    r.REaction = static_cast<unsigned char>(c.action);
    OldRow old(Version("db.rev", c.version));
    old.WriteFrom(r);
    EXPECT_EQ(old.Int("REaction"), c.want) << c.version << ": " << c.action;
  }
}

// Version 5 is the last with narrow type words and version 6 the first with wide ones, so the same
// row is written both ways. The archive type is narrowed as well as the head type.
TEST(RevisionRows, TypesNarrowedForVersionFiveAndOlder) {
  DmrRev r;
  r.REtype = 0x10A0000;  // utf16+x
  r.REatype = 0x1080003;  // utf16+C
  OldRow v5(Version("db.rev", 5));
  v5.WriteFrom(r);
  EXPECT_EQ(v5.Int("REtype"), 0x0A00);
  EXPECT_EQ(v5.Int("REatype"), 0x0803);
  OldRow v6(Version("db.rev", 6));
  v6.WriteFrom(r);
  EXPECT_EQ(v6.Int("REtype"), 0x10A0000);
}

// Version 0 has no digest, modification time, size, trait lot or lazy flag. Digest and size are
// preset here so that their defaults can be told from untouched memory.
TEST(RevisionRows, OldVersionsRead) {
  DmrRev r;
  OldRow v0(Version("db.rev", 0));
  v0.Set("REdfile", "//depot/a").Set("RErev", 3).Set("REtype", 0x0121).Set("REdate", 1000);
  v0.Set("REafile", "//depot/a").Set("REarev", "1.3").Set("REatype", 0x0103);
  std::memset(r.REdigest, 7, sizeof r.REdigest);
  r.REsize = 99;
  v0.ReadInto(r);
  unsigned char zero[kDmtDigestSize] = {};
  EXPECT_EQ(std::memcmp(r.REdigest, zero, kDmtDigestSize), 0);
  // The missing modification time is taken from the revision's date.
  EXPECT_EQ(r.REmodtime, 1000);
  EXPECT_EQ(r.REtraitlot, 0);
  // An unknown size is -1, which cannot be confused with the 0 of an empty file.
  EXPECT_EQ(r.REsize, -1);
  // 0x21 (full storage, +k) in the old word becomes storage 4, then widens.
  EXPECT_EQ(r.REtype, 0x10004);
  EXPECT_EQ(r.REatype, 0x10003);
  EXPECT_EQ(r.REalazy, 0);

  // The lazy flag is worked out by comparing the archive location with the revision. It is 0 only
  // if the archive file is the depot file and the archive revision is "1." plus the revision
  // number. For revision 3, "1.3" in the same file gives 0, while another file or "1.2" gives 1.
  struct Lazy {
    const char *afile, *arev;
    int want;
  } lazy[] = {{"//depot/a", "1.3", 0}, {"//depot/b", "1.3", 1}, {"//depot/a", "1.2", 1}};
  for (const Lazy& c : lazy) {
    OldRow v6(Version("db.rev", 6));
    v6.Set("REdfile", "//depot/a").Set("RErev", 3).Set("REafile", c.afile).Set("REarev", c.arev);
    v6.Set("REsize", 12).Set("REtype", 0x30003);
    v6.ReadInto(r);
    EXPECT_EQ(r.REalazy, c.want) << c.afile << "#" << c.arev;
    EXPECT_EQ(r.REsize, 12);
    EXPECT_EQ(r.REtype, 0x30003);  // version 6 words are already wide
  }
}

// Goes down through the versions of db.working, each lacking more columns than the one before. The
// client type is missing in version 5 and is copied from the widened type, so both become 0x10020.
TEST(WorkingRows, OldVersionsRead) {
  DmrWorking w;
  OldRow v5(Version("db.working", 5));
  v5.Set("WOtype", 0x0120).Set("WOtraitlot", 4).Set("WOsize", 10);
  w.WOtampered = w.WOctype = 9;
  w.WOmfile = "//x";
  v5.ReadInto(w);
  EXPECT_EQ(w.WOtype, 0x10020);
  EXPECT_EQ(w.WOctype, 0x10020);
  EXPECT_EQ(w.WOtampered, 0);
  EXPECT_STREQ(w.WOmfile.Text(), "");
  EXPECT_EQ(w.WOsize, 10);

  OldRow v4(Version("db.working", 4));
  v4.Set("WOtraitlot", 4);
  v4.ReadInto(w);
  EXPECT_EQ(w.WOsize, -1);
  EXPECT_EQ(w.WOtraitlot, 4);
  // The row still has trait lot 4 from the version 4 read, so the 0 below proves that the default
  // was written.
  OldRow v3(Version("db.working", 3));
  v3.ReadInto(w);
  EXPECT_EQ(w.WOsize, -1);
  EXPECT_EQ(w.WOtraitlot, 0);

  // The virtual flag is derived for branch and import with a nonzero have revision. A have
  // revision of 1 is also cleared for branch, add and move-add, but not for edit. Branch at 1 thus
  // becomes virtual with have 0, import at 2 becomes virtual and keeps 2, and branch at 0 stays
  // non-virtual.
  struct Case {
    int action, hrev, virt, wantHrev;
  } cases[] = {
      {DmtActBranch, 1, 1, 0}, {DmtActImport, 2, 1, 2}, {DmtActAdd, 1, 0, 0},
      {DmtActMoveAdd, 1, 0, 0}, {DmtActEdit, 1, 0, 1}, {DmtActBranch, 0, 0, 0},
  };
  for (const Case& c : cases) {
    OldRow v1(Version("db.working", 1));
    v1.Set("WOaction", c.action).Set("WOhrev", c.hrev);
    v1.ReadInto(w);
    EXPECT_EQ(w.WOvirtual, c.virt) << c.action << "#" << c.hrev;
    EXPECT_EQ(w.WOhrev, c.wantHrev) << c.action << "#" << c.hrev;
  }

  // In the write direction the type is narrowed for version 5 and passed on unchanged for version
  // 6.
  DmrWorking n;
  n.WOtype = 0x30003;
  OldRow out5(Version("db.working", 5));
  out5.WriteFrom(n);
  EXPECT_EQ(out5.Int("WOtype"), 0x0303);
  OldRow out6(Version("db.working", 6));
  out6.WriteFrom(n);
  EXPECT_EQ(out6.Int("WOtype"), 0x30003);
}

// The old counter value is an integer column and the new one is text, so 42 is read as "42" and
// "23" is written as 23.
TEST(CounterRows, OldIntegerColumn) {
  DmrCounters c;
  OldRow v0(Version("db.counters", 0, 20));
  v0.Set("COname", "change").Set("COival", 42);
  v0.ReadInto(c);
  EXPECT_STREQ(c.COvalue.Text(), "42");

  // At level 0 the "upgrade" counter is written as 9 whatever its value. Other counters at that
  // level, and "upgrade" at level 20, keep the stored 23.
  struct Case {
    const char* name;
    int level, want;
  } cases[] = {{"upgrade", 0, 9}, {"change", 0, 23}, {"upgrade", 20, 23}};
  for (const Case& k : cases) {
    DmrCounters row;
    row.COname = k.name;
    row.COvalue = "23";
    OldRow old(Version("db.counters", 0, k.level));
    old.WriteFrom(row);
    EXPECT_EQ(old.Int("COival"), k.want) << k.name << " at level " << k.level;
  }
}

// Each version is read once as a client and once as a depot, because the options depend on the
// domain type: up to version 4 a depot's 0x2 is cleared to 0, while a client keeps it. From
// version 5 on both keep it.
TEST(DomainRows, OldVersionsRead) {
  for (int version : {0, 1, 2, 3, 4, 5}) {
    for (int depot : {0, 1}) {
      DmrDomain d;
      d.DOmount2 = d.DOmount3 = d.DOstream = d.DOserverid = "old";
      d.DOpartition = d.DOaccess = 3;
      OldRow old(Version("db.domain", version));
      old.Set("DOname", "x").Set("DOtype", depot ? 'd' : 'c').Set("DOoptions", 0x2);
      // Version 0 rows are left without an access time, and the result must be 0 instead of the
      // preset 3.
      if (version >= 1) old.Set("DOaccess", 55);
      old.ReadInto(d);
      SCOPED_TRACE(std::to_string(version) + (depot ? " depot" : " client"));
      EXPECT_EQ(d.DOaccess, version >= 1 ? 55 : 0);
      if (version <= 2) {
        EXPECT_STREQ(d.DOmount2.Text(), "");
      }
      if (version <= 4) {
        EXPECT_STREQ(d.DOstream.Text(), "");
      }
      EXPECT_EQ(d.DOoptions, depot && version <= 4 ? 0 : 2);
      EXPECT_STREQ(d.DOserverid.Text(), "");
      EXPECT_EQ(d.DOpartition, 0);
    }
  }
}

// The single result column of version 0 becomes a state on reading: result 3 gives state 2, and a
// row with no result set gives state 1.
TEST(ResolveRows, OldResultColumn) {
  DmrResolve r;
  OldRow v0(Version("db.resolve", 0));
  v0.Set("RSres", 3);
  v0.ReadInto(r);
  EXPECT_EQ(r.RSstate, 2);
  OldRow v0b(Version("db.resolve", 0));
  v0b.ReadInto(r);
  EXPECT_EQ(r.RSstate, 1);

  // On writing, RShow decides first: 13 with state 2 gives 2, and 14 with state 1 gives 4. For 0
  // and 20 the state decides instead, so state 1 gives 0 while states 2 and 3 give 1.
  struct Case {
    int how, state, res;
  } cases[] = {{2, 0, 2}, {13, 2, 2}, {8, 0, 3}, {14, 1, 4}, {0, 2, 1}, {0, 1, 0}, {20, 3, 1}};
  for (const Case& c : cases) {
    DmrResolve n;
    n.RShow = static_cast<unsigned char>(c.how);
    n.RSstate = c.state;
    OldRow old(Version("db.resolve", 0));
    old.WriteFrom(n);
    EXPECT_EQ(old.Int("RSres"), c.res) << c.how << "/" << c.state;
  }
}

TEST(HaveRows, TypeWidenedOrUnset) {
  DmrHave h;
  OldRow v1(Version("db.have", 1));
  v1.Set("HAtype", 0x0120);
  v1.ReadInto(h);
  EXPECT_EQ(h.HAtype, 0x10020);
  OldRow v0(Version("db.have", 0));
  v0.ReadInto(h);
  // Version 0 has no type column. The value used for "unset" is what the old word 0xFFFF widens
  // to.
  EXPECT_EQ(h.HAtype, 0xFF00FF);
  h.HAtype = 0x30003;
  OldRow out(Version("db.have", 1));
  out.WriteFrom(h);
  EXPECT_EQ(out.Int("HAtype"), 0x0303);
}

// Version 1 stores a level number, which becomes a set of permission bits; 0 and 8 lie outside the
// known levels and grant nothing. Wildcards are rewritten too, from %1 to %%1.
TEST(ProtectRows, PermissionsFromOldLevels) {
  struct Case {
    int level, perm;
  } cases[] = {{1, 0x07}, {2, 0x1F}, {3, 0xFF}, {4, 0x01}, {5, 0x27}, {6, 0x0F}, {7, 0x03}, {8, 0}, {0, 0}};
  for (const Case& c : cases) {
    DmrProtect p;
    OldRow v1(Version("db.protect", 1));
    v1.Set("PRperm", c.level).Set("PRgroup", 1).Set("PRdfile", "//depot/%1/...");
    v1.ReadInto(p);
    EXPECT_EQ(p.PRperm, c.perm) << c.level;
    EXPECT_EQ(p.PRgroup, 1);
    EXPECT_STREQ(p.PRdfile.Text(), "//depot/%%1/...");
  }
  DmrProtect p;
  OldRow v2(Version("db.protect", 2));
  // Version 2 already holds bits, so 0x47 is kept and only 0x80 is added, giving 0xC7.
  v2.Set("PRperm", 0x47);
  v2.ReadInto(p);
  EXPECT_EQ(p.PRperm, 0xC7);
  OldRow v0(Version("db.protect", 0));
  // A percent sign is doubled only in front of a digit. Those before "/" and "x" are ordinary
  // characters and stay as they are.
  v0.Set("PRperm", 3).Set("PRdfile", "//depot/100%/...%x");
  p.PRgroup = 1;
  v0.ReadInto(p);
  EXPECT_EQ(p.PRgroup, 0);
  EXPECT_EQ(p.PRperm, 0xFF);
  EXPECT_STREQ(p.PRdfile.Text(), "//depot/100%/...%x");
  OldRow v4(Version("db.protect", 3));
  // The first of the two adjacent signs is followed by another sign and stays single, the second
  // is followed by 2 and is doubled. That makes three signs before the 2.
  v4.Set("PRdfile", "%1%%2");
  v4.ReadInto(p);
  EXPECT_STREQ(p.PRdfile.Text(), "%%1%%%2");
}

// Covers tables whose conversion is a single small step. Most rows get a stray value in the newer
// column first, so that the default can be seen to replace it.
TEST(OtherRows, SmallSteps) {
  DmrChange c;
  c.CHroot = "//x/...";
  OldRow ch0(Version("db.change", 0));
  ch0.ReadInto(c);
  EXPECT_STREQ(c.CHroot.Text(), "");
  // Bit 1 wins and gives 1, otherwise bit 2 gives 2; bit 4 has no old equivalent and is dropped.
  // So 5 becomes 1, 6 becomes 2, and 3 becomes 1.
  struct Status {
    int status, want;
  } statuses[] = {{1, 1}, {5, 1}, {2, 2}, {6, 2}, {4, 0}, {0, 0}, {3, 1}};
  for (int version : {1, 0}) {
    for (const Status& s : statuses) {
      DmrChange n;
      n.CHstatus = static_cast<unsigned char>(s.status);
      OldRow old(Version("db.change", version));
      old.WriteFrom(n);
      EXPECT_EQ(old.Int("CHstatus"), s.want) << version << ": " << s.status;
    }
  }

  DmrFix f;
  OldRow fx(Version("db.fix", 0));
  fx.ReadInto(f);
  EXPECT_STREQ(f.FXstatus.Text(), "closed");

  // Only the exact text "subdir" is emptied; other values are carried over.
  for (const char* extra : {"subdir", "other"}) {
    DmrDepot d;
    OldRow dp(Version("db.depot", 0));
    dp.Set("DPextra", extra);
    dp.ReadInto(d);
    EXPECT_STREQ(d.DPextra.Text(), std::string(extra) == "subdir" ? "" : extra);
  }

  DmrLocks l;
  l.LOchange = 4;
  OldRow lo(Version("db.locks", 0));
  lo.ReadInto(l);
  EXPECT_EQ(l.LOaction, DmtActEdit);
  EXPECT_EQ(l.LOchange, 0);

  DmrTrigger t;
  t.TRtrigger = 5;
  OldRow tr(Version("db.trigger", 0));
  tr.Set("TRdfile", "//depot/%1");
  tr.ReadInto(t);
  EXPECT_EQ(t.TRtrigger, 0);
  EXPECT_STREQ(t.TRdfile.Text(), "//depot/%%1");

  DmrUser u;
  u.UStype = 2;
  u.USticket = "t";
  OldRow us(Version("db.user", 0));
  // The old job view is a number and has no text form, so the new column stays empty even when the
  // old one is set.
  us.Set("USojobview", 1);
  us.ReadInto(u);
  EXPECT_EQ(u.UStype, 0);
  EXPECT_STREQ(u.USticket.Text(), "");
  EXPECT_STREQ(u.USjobview.Text(), "");

  DmrStream s;
  s.SThash = 8;
  OldRow st(Version("db.stream", 0));
  st.ReadInto(s);
  EXPECT_EQ(s.SThash, 0);

  DmrView v;
  OldRow vi(Version("db.view", 0));
  // Both sides of a view line hold wildcards, so both have to be rewritten.
  vi.Set("VIvfile", "//ws/%1").Set("VIdfile", "//depot/%2");
  vi.ReadInto(v);
  EXPECT_STREQ(v.VIvfile.Text(), "//ws/%%1");
  EXPECT_STREQ(v.VIdfile.Text(), "//depot/%%2");

  DmrBodText b;
  b.BTbulk = 3;
  OldRow bt(Version("db.bodtext", 0));
  bt.ReadInto(b);
  EXPECT_EQ(b.BTbulk, 0);

  DmrMonitor m;
  m.MOhost = "h";
  OldRow mo(Version("db.monitor", 0));
  mo.ReadInto(m);
  EXPECT_STREQ(m.MOhost.Text(), "");
}

}  // namespace
