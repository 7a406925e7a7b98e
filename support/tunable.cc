/*
 * Holds named integer settings in one live table, parses text that changes them, and answers
 * lookups by name or by id. A master list with one entry per id is expanded at compile time into a
 * desktop and a server table; SelectVariant copies one of them over the live table, and the
 * lookups and Set work on that copy. Text passes through FindRow, ValueOf and Bound in that order,
 * so a stored setting fits its row. SelectVariant has to run before settings are applied, because
 * the copy discards them.
 */
#include "support/tunable.h"

#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace {

// One row of the full table with what the server's copy does differently.
struct MasterRow {
  const char* name;
  int def, minimum, maximum, modulus, multiplier;
  bool inServer;
  // The server's copy can differ in its default and its maximum; the minimum, modulus and
  // multiplier are shared by both variants.
  int serverDef, serverMax;
};

// A debug area starts at -1 and ranges from -1 to 10. Its multiplier is 1, so a suffix changes
// nothing: rpc=3k is read as 3.
constexpr MasterRow D(const char* name, bool inServer) {
  return MasterRow{name, -1, -1, 10, 1, 1, inServer, -1, 10};
}
constexpr MasterRow T(const char* name, int def, int minimum, int maximum,
                      int modulus, int multiplier, bool inServer, int serverDef,
                      int serverMax) {
  return MasterRow{name, def, minimum, maximum, modulus, multiplier,
                   inServer, serverDef, serverMax};
}

// The position of a row is its id, because MakeTable and Get index this array by QXTunableId. A
// new row must be placed to match its enum value; two swapped rows would still compile and would
// answer for each other.
constexpr MasterRow kMaster[QXTunableIdCount] = {
    D("db", true),
    D("diff", true),
    D("dm", true),
    D("dmc", true),
    D("ftp", true),
    D("handle", true),
    D("lbr", true),
    D("map", true),
    D("net", true),
    D("options", true),
    D("rcs", true),
    D("records", true),
    D("rpc", true),
    D("server", true),
    D("spec", true),
    D("track", true),
    D("zeroconf", true),
    D("ob", true),
    D("viewgen", true),
    D("rpl", true),
    D("ssl", true),
    D("time", false),
    T("db.isalive", 10000, 1, 2147483647, 1, 1000, true, 10000, 2147483647),
    T("db.trylock", 3, 0, 2147483647, 1, 1000, true, 3, 2147483647),
    T("dbarray.putcheck", 4000, 1, 2147483647, 1, 1000, true, 4000, 2147483647),
    T("dbarray.reserve", 4194304, 4096, 2147483647, 1, 1024, true, 4194304, 2147483647),
    T("dbjournal.bufsize", 16384, 1, 2147483647, 1, 1024, true, 16384, 2147483647),
    T("dbjournal.wordsize", 4096, 1, 2147483647, 1, 1024, true, 4096, 2147483647),
    T("dbopen.cache", 96, 1, 2147483647, 1, 1000, true, 96, 2147483647),
    T("dbopen.cache.wide", 192, 1, 2147483647, 1, 1000, true, 192, 2147483647),
    T("dbopen.freepct", 0, 0, 99, 1, 1, true, 0, 99),
    T("dbopen.nofsync", 0, 0, 1, 1, 1, true, 0, 1),
    T("dbopen.pagesize", 8192, 8192, 16384, 8192, 1024, true, 8192, 16384),
    T("diff.binary.rcs", 0, 0, 1, 1, 1, true, 0, 1),
    T("diff.slimit1", 10000000, 10000, 2147483647, 1, 1000, true, 10000000, 2147483647),
    T("diff.slimit2", 100000000, 10000, 2147483647, 1, 1000, true, 100000000, 2147483647),
    T("diff.sthresh", 50000, 1000, 2147483647, 1, 1000, true, 50000, 2147483647),
    T("dm.annotate.maxsize", 10485760, 0, 2147483647, 1, 1024, true, 10485760, 2147483647),
    T("dm.batch.domains", 0, 1000, 2147483647, 1, 1000, true, 0, 2147483647),
    T("dm.changes.thresh1", 50000, 1, 2147483647, 1, 1000, true, 50000, 2147483647),
    T("dm.changes.thresh2", 10000, 1, 2147483647, 1, 1000, true, 10000, 2147483647),
    T("dm.domain.accessupdate", 300, 1, 2147483647, 1, 1, true, 300, 2147483647),
    T("dm.domain.accessforce", 3600, 1, 2147483647, 1, 1, true, 3600, 2147483647),
    T("dm.flushforce", 10000, 1, 2147483647, 1, 1000, true, 10000, 2147483647),
    T("dm.flushtry", 100, 1, 2147483647, 1, 1000, true, 100, 2147483647),
    T("dm.fstat.maxcontent", 4194304, 0, 10485760, 1, 1024, true, 4194304, 10485760),
    T("dm.grep.maxlinelength", 4096, 128, 16384, 1, 1024, true, 4096, 16384),
    T("dm.grep.maxrevs", 10000, 0, 2147483647, 1, 1000, true, 10000, 2147483647),
    T("dm.grep.maxcontext", 1000, 0, 16384, 1, 1000, true, 1000, 16384),
    T("dm.integ.engine", 2, 0, 3, 1, 1, true, 2, 3),
    T("dm.integ.maxact", 100000, 1, 2147483647, 1, 1000, true, 100000, 2147483647),
    T("dm.integ.tweaks", 0, 0, 7, 1, 1, true, 0, 1),
    T("dm.isalive", 50000, 1, 2147483647, 1, 1000, true, 50000, 2147483647),
    T("dm.maxkey", 1024, 16, 2147483647, 1, 1024, true, 1024, 2147483647),
    T("dm.protects.allow.admin", 0, 0, 1, 1, 1, true, 0, 1),
    T("dm.protects.hide", 0, 0, 1, 1, 1, true, 0, 1),
    T("dm.proxy.protects", 1, 0, 1, 1, 1, true, 1, 1),
    T("dm.quick.clients", 10000000, 1, 2147483647, 1, 1000, true, 10000000, 2147483647),
    T("dm.quick.domains", 1000000, 1, 2147483647, 1, 1000, true, 1000000, 2147483647),
    T("dm.quick.have", 1000000, 1, 2147483647, 1, 1000, true, 1000000, 2147483647),
    T("dm.quick.integ", 1000000, 1, 2147483647, 1, 1000, true, 1000000, 2147483647),
    T("dm.quick.resolve", 1000, 1, 2147483647, 1, 1000, true, 1000, 2147483647),
    T("dm.quick.rev", 100000, 1, 2147483647, 1, 1000, true, 100000, 2147483647),
    T("dm.quick.working", 1000, 1, 2147483647, 1, 1000, true, 1000, 2147483647),
    T("dm.resolve.attrib", 1, 0, 1, 1, 1, true, 1, 1),
    T("dm.revcx.thresh1", 4000, 1, 2147483647, 1, 1000, true, 4000, 2147483647),
    T("dm.revcx.thresh2", 1000, 1, 2147483647, 1, 1000, true, 1000, 2147483647),
    T("dm.shelve.maxfiles", 10000000, 0, 2147483647, 1, 1000, true, 10000000, 2147483647),
    T("dm.shelve.maxsize", 0, 0, 2147483647, 1, 1024, true, 0, 2147483647),
    T("dm.user.accessupdate", 300, 1, 2147483647, 1, 1, true, 300, 2147483647),
    T("dm.user.accessforce", 3600, 1, 2147483647, 1, 1, true, 3600, 2147483647),
    T("dm.user.noautocreate", 0, 0, 2, 1, 1, true, 0, 2),
    T("dm.user.resetpassword", 0, 0, 1, 1, 1, false, 0, 1),
    T("filesys.binaryscan", 65536, 0, 2147483647, 1, 1024, true, 65536, 2147483647),
    T("filesys.bufsize", 4096, 4096, 10485760, 1, 1024, true, 4096, 10485760),
    T("filesys.maketmp", 10, 1, 2147483647, 1, 1000, true, 10, 2147483647),
    T("filesys.maxmap", 1073741824, 0, 2147483647, 1, 1024, true, 1073741824, 2147483647),
    T("filesys.maxsymlink", 1024, 1, 2147483647, 1, 1024, true, 1024, 2147483647),
    T("filesys.maxtmp", 1000000, 1, 2147483647, 1, 1000, true, 1000000, 2147483647),
    T("filesys.extendlowmark", 32768, 0, 2147483647, 1024, 1024, true, 32768, 2147483647),
    T("index.domain.owner", 0, 0, 1, 1, 1, false, 0, 1),
    T("lbr.bufsize", 4096, 1, 2147483647, 1, 1024, true, 4096, 2147483647),
    T("lbr.retry.max", 50000, 1, 2147483647, 1, 1000, true, 50000, 2147483647),
    T("lbr.stat.interval", 0, 0, 999, 1, 1, false, 0, 999),
    T("lbr.verify.in", 1, 0, 1, 1, 1, true, 1, 1),
    T("lbr.verify.out", 1, 0, 1, 1, 1, true, 1, 1),
    T("map.joinmax1", 10000, 1, 2147483647, 1, 1000, true, 10000, 2147483647),
    T("map.joinmax2", 1000000, 1, 2147483647, 1, 1000, true, 1000000, 2147483647),
    T("map.maxwild", 10, 1, 10, 1, 1, true, 10, 10),
    T("net.bufsize", 4096, 1, 2147483647, 1, 1024, true, 4096, 2147483647),
    T("net.maxfaultpub", 100, 0, 2147483647, 1, 1, true, 100, 2147483647),
    T("net.maxwait", 0, 0, 2147483647, 1, 1024, true, 0, 2147483647),
    T("net.reuseport", 0, 0, 1, 1, 1, true, 0, 1),
    T("net.tcpsize", 65536, 1024, 4194304, 1024, 1024, true, 65536, 4194304),
    T("net.backlog", 10, 1, 65536, 1, 1024, true, 10, 65536),
    T("rcs.maxinsert", 1000000000, 1, 2147483647, 1, 1000, true, 1000000000, 2147483647),
    T("rcs.nofsync", 0, 0, 1, 1, 1, true, 0, 1),
    T("rpc.himark", 2000, 2000, 2147483647, 1, 1024, true, 2000, 2147483647),
    T("rpc.lowmark", 700, 700, 2147483647, 1, 1024, true, 700, 2147483647),
    T("rpl.compress", 0, 0, 3, 1, 1, true, 0, 3),
    T("run.move.allow", 1, 0, 1, 1, 1, true, 1, 1),
    T("run.obliterate.allow", 1, 0, 1, 1, 1, true, 1, 1),
    T("filetype.maxtextsize", 10485760, 0, 2147483647, 1, 1000, true, 10485760, 2147483647),
    T("spec.hashbuckets", 0, 0, 999, 1, 1, true, 0, 999),
    T("spec.custom", 0, 0, 1, 1, 1, true, 0, 1),
    T("submit.unlocklocked", 0, 0, 1, 1, 1, false, 0, 1),
    T("sys.memory.poolfree", 4194304, 0, 2147483647, 1, 1024, true, 1024, 2147483647),
    T("sys.memory.procfree", 0, 0, 2147483647, 1, 1024, true, 4194304, 2147483647),
    T("sys.memory.limit", 0, 0, 2147483647, 1, 1024, true, 0, 2147483647),
    T("cmd.memory.poolfree", 0, 0, 2147483647, 1, 1024, false, 0, 2147483647),
    T("cmd.memory.procfree", 0, 0, 2147483647, 1, 1024, false, 0, 2147483647),
    T("cmd.memory.limit", 0, 0, 2147483647, 1, 1024, false, 0, 2147483647),
    T("sys.memory.stacksize", 0, 0, 16384, 1, 1024, true, 0, 16384),
    T("rpl.forward.all", 0, 0, 1, 1, 1, true, 0, 1),
    T("rpl.pull.position", 0, 0, 2147483647, 1, 1000, true, 0, 2147483647),
    T("rpl.pull.reload", 60000, 0, 2147483647, 1, 1000, true, 60000, 2147483647),
    T("ssl.secondary.suite", 0, 0, 1, 1, 1, true, 0, 1),
    T("ssl.client.timeout", 30, 1, 2147483647, 1, 1, true, 30, 2147483647),
    T("viewgen.dots.trivial", 0, 0, 1, 1, 1, false, 0, 1),
    // Millions of matching steps one grep takes in all: a hundred lines
    // at the bound of one.
    T("dm.grep.maxsteps", 25600, 1, 2147483647, 1, 1000, true, 25600, 2147483647),
};

constexpr int kMaxRows = QXTunableIdCount;

struct Table {
  QXTunable::Row rows[kMaxRows + 1];  // plus the terminator
  int rowOf[QXTunableIdCount];        // id to row, -1 when absent
  int count;
  int debugAreas;
};

// Packs the rows a variant has into consecutive places and records where each id went. Without a
// gap, the null-named row marks the end of the table for scans by name. For the server the row of
// "time" is dropped, so TUN_DB_ISALIVE, id 22, sits in row 21.
constexpr Table MakeTable(bool server) {
  Table t{};
  int n = 0;
  int debug = 0;
  for (int id = 0; id < QXTunableIdCount; ++id) {
    const MasterRow& m = kMaster[id];
    if (server && !m.inServer) {
      // Ids that are left out need an explicit -1; the zero from the initialisation would point
      // them at row 0.
      t.rowOf[id] = -1;
      continue;
    }
    int def = server ? m.serverDef : m.def;
    int max = server ? m.serverMax : m.maximum;
    // The default fills both value and savedDefault and is not passed through Bound. A default may
    // therefore lie outside its range: dm.batch.domains starts at 0 with a minimum of 1000, yet
    // setting it to 0 stores 1000.
    t.rows[n] = QXTunable::Row{m.name, 0, def, m.minimum, max, m.modulus, m.multiplier, def};
    t.rowOf[id] = n;
    // The debug areas are the ids up to DT_TIME, so the enum has to keep them ahead of the
    // tunables.
    if (id <= DT_TIME) ++debug;
    ++n;
  }
  t.rows[n] = QXTunable::Row{nullptr, 0, 0, 0, 0, 0, 0, 0};
  t.count = n;
  t.debugAreas = debug;
  return t;
}

constexpr Table kDesktopTable = MakeTable(false);
constexpr Table kServerTable = MakeTable(true);

// Adding or removing a row, or changing its inServer flag, makes these counts fail the build until
// they are updated to match.
static_assert(kDesktopTable.count == 120 && kDesktopTable.debugAreas == 22, "desktop layout");
static_assert(kServerTable.count == 111 && kServerTable.debugAreas == 21, "server layout");
// The desktop table leaves nothing out, so its row numbers equal the ids. In the server table four
// earlier ids are absent and the same setting is in row 84.
static_assert(kDesktopTable.rowOf[TUN_MAP_MAXWILD] == 88, "fixed rows");

// The table in force; constant-initialised, so it holds its defaults before
// any constructor of another file can read it.
Table live = kDesktopTable;
// Has to change together with live: Set consults it to decide whether stdout becomes unbuffered.
QXTunable::Variant liveVariant = QXTunable::VariantDesktop;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Saturating arithmetic: a value past the int range is only ever clamped to
// a row's bounds, so saturating at a bound beyond INT_MAX keeps it sound.
constexpr std::int64_t kSaturate = std::int64_t(1) << 62;

// Multiplies two values that are not negative and stops at kSaturate.
std::int64_t SatMul(std::int64_t a, std::int64_t b) {
  if (a == 0 || b == 0) return 0;
  // Dividing first detects the excess without computing a product that could overflow; past this
  // test a * b is at most kSaturate.
  if (a > kSaturate / b) return kSaturate;
  return a * b;
}

// Finds the row whose name matches exactly, including case. The length is passed in because the
// name may be a slice of a longer text with no terminator of its own. An empty name matches
// nothing, and the scan is linear.
int FindRow(const char* name, int length) {
  for (int i = 0; live.rows[i].name; ++i) {
    const char* n = live.rows[i].name;
    if (static_cast<int>(std::strlen(n)) == length && std::memcmp(n, name, length) == 0)
      return i;
  }
  return -1;
}

// Clamps to the bounds and rounds up to the modulus; a rounding that would
// pass the maximum takes the largest multiple below it instead.
int Bound(std::int64_t v, const QXTunable::Row& r) {
  // Clamping comes first, so the rounding below starts from a value in the int range and cannot
  // overflow 64 bits.
  if (v < r.minimum) v = r.minimum;
  if (v > r.maximum) v = r.maximum;
  if (r.modulus > 1) {
    std::int64_t m = r.modulus;
    std::int64_t up = (v + m - 1) / m * m;
    // For dbopen.pagesize, 9000 rounds up to 16384. For filesys.extendlowmark, 2147483647 would
    // round up to 2147483648, past the maximum, so it goes down to 2147482624.
    v = up <= r.maximum ? up : v / m * m;
  }
  return static_cast<int>(v);
}

// A setting's value with its suffix, before it is bounded.
std::int64_t ValueOf(const QXTunable::Row& r, const char* p, const char* end) {
  // Reading stops at the first character that is not a digit, and without digits the value is 0.
  std::int64_t v = 0;
  for (; p < end && IsDigit(*p); ++p) {
    // v is at most 2^62 here, so adding a digit stays within 64 bits before the next line cuts it
    // back.
    v = SatMul(v, 10) + (*p - '0');
    if (v > kSaturate) v = kSaturate;
  }
  // The factor belongs to the row: 3k is 3072 for net.bufsize but 3000 for dm.quick.have.
  if (p < end && (*p == 'k' || *p == 'K')) {
    v = SatMul(v, r.multiplier);
    ++p;
  }
  // The suffix m applies the row's multiplier twice, so 1m is 1048576 where the multiplier is 1024
  // and 1000000 where it is 1000.
  if (p < end && (*p == 'm' || *p == 'M')) v = SatMul(v, SatMul(r.multiplier, r.multiplier));
  return v;
}

}  // namespace

QXTunable qxtunable;
QXTunable::Row* QXTunable::list = live.rows;

// Overwrites the whole live table, so values set earlier and their isSet marks are lost. The rows
// stay at the same address, and pointers into them now see the new variant's contents.
void QXTunable::SelectVariant(Variant v) {
  live = v == VariantServer ? kServerTable : kDesktopTable;
  liveVariant = v;
  list = live.rows;
}

QXTunable::Variant QXTunable::CurrentVariant() { return liveVariant; }
int QXTunable::RowCount() { return live.count; }
int QXTunable::DebugAreaCount() { return live.debugAreas; }

// An id outside the enum gives -1, the same answer as an id the variant leaves out.
int QXTunable::RowOf(QXTunableId id) {
  if (id < 0 || id >= QXTunableIdCount) return -1;
  return live.rowOf[id];
}

void QXTunable::Set(const char* text) {
  if (text) Set(text, static_cast<int>(std::strlen(text)));
}

// Walks the text piece by piece within length and needs no terminator. Settings are applied from
// left to right, so the last one wins when a name is repeated. Spaces are not trimmed and become
// part of the name.
void QXTunable::Set(const char* text, int length) {
  if (!text) return;
  const char* end = text + length;
  // The body runs at least once: an empty text, like a trailing comma, yields an empty piece that
  // matches no row.
  for (const char* piece = text;;) {
    const char* pieceEnd = piece;
    while (pieceEnd < end && *pieceEnd != ',') ++pieceEnd;

    // Without an equals sign eq ends at pieceEnd, the whole piece is the name, and the value range
    // is empty: "rpc" alone sets the level to 0.
    const char* eq = piece;
    while (eq < pieceEnd && *eq != '=') ++eq;
    int row = FindRow(piece, static_cast<int>(eq - piece));
    if (row >= 0) {
      Row& r = list[row];
      std::int64_t v = ValueOf(r, eq < pieceEnd ? eq + 1 : pieceEnd, pieceEnd);
      // The old value is saved on the first setting alone. With net.maxwait at 0, setting 300 and
      // then 600 still leaves 0 for Unset to restore.
      if (!r.isSet) r.savedDefault = r.value;
      r.value = Bound(v, r);
      r.isSet = 1;
      // On the desktop variant a recognised setting also makes stdout unbuffered; unknown names
      // and the server variant leave it alone.
      if (liveVariant == VariantDesktop) Unbuffer();
    }
    // Leaving before the step keeps piece from moving beyond the end of the text.
    if (pieceEnd == end) break;
    piece = pieceEnd + 1;
  }
}

// An unknown name or a row that was not set is left as it is. Clearing isSet lets the next Set
// save the value afresh.
void QXTunable::Unset(const char* name) {
  int row = GetIndex(name);
  if (row < 0 || !list[row].isSet) return;
  list[row].value = list[row].savedDefault;
  list[row].isSet = 0;
}

// The result indexes the table in force. It is not a QXTunableId, since the two differ on the
// server, and it should not be kept across SelectVariant.
int QXTunable::GetIndex(const char* name) const {
  if (!name) return -1;
  return FindRow(name, static_cast<int>(std::strlen(name)));
}

// The 0 for an unknown name differs from the -1 that an unset debug area reads.
int QXTunable::GetLevel(const char* name) const {
  int row = GetIndex(name);
  return row < 0 ? 0 : list[row].value;
}

int QXTunable::IsSet(const char* name) const {
  int row = GetIndex(name);
  return row < 0 ? 0 : list[row].isSet;
}

bool QXTunable::IsKnown(const char* name) const { return GetIndex(name) >= 0; }

bool QXTunable::Holds(const char* name, const char* value, int* kept) const {
  int row = GetIndex(name);
  // In both of these cases kept is not written, so the caller may read it only after a false
  // result.
  if (row < 0 || !value) return true;
  // The 64-bit value is compared before any narrowing, so a number too large for an int counts as
  // not held. For map.maxwild, 20 gives false with kept at 10.
  const std::int64_t v = ValueOf(list[row], value, value + std::strlen(value));
  *kept = Bound(v, list[row]);
  return *kept == v;
}

int QXTunable::Get(QXTunableId id) const {
  int row = RowOf(id);
  if (row >= 0) return list[row].value;
  // An id the server's table lacks reads the master default: DT_TIME gives -1 there. An id outside
  // the enum gives 0.
  return id >= 0 && id < QXTunableIdCount ? kMaster[id].def : 0;
}

int QXTunable::IsSet(QXTunableId id) const {
  int row = RowOf(id);
  return row < 0 ? 0 : list[row].isSet;
}

bool QXTunable::IsNumeric(const char* text) {
  if (!text) return false;
  return IsNumeric(StrRef(text));
}

// Accepts digits followed by at most one suffix letter, k or m in either case. Unlike ValueOf,
// which ignores trailing text, it rejects any other character.
bool QXTunable::IsNumeric(const StrPtr& text) {
  const char* p = text.Text();
  const char* end = p + text.Length();
  // Empty text is refused here, and so is a leading sign or space.
  if (p == end || !IsDigit(*p)) return false;
  std::int64_t v = 0;
  for (; p < end && IsDigit(*p); ++p) {
    v = v * 10 + (*p - '0');
    // Testing after each digit keeps v small enough that a long run of digits cannot overflow the
    // 64-bit value.
    if (v > INT_MAX) return false;
  }
  if (p == end) return true;
  if (p + 1 != end) return false;
  // The row is not known here, so the limits allow for the largest multiplier, 1024: 2097150k is
  // 2147481600 and 2047m is 2146435072, and both fit an int.
  if (*p == 'k' || *p == 'K') return v < 2097151;
  if (*p == 'm' || *p == 'M') return v <= 2047;
  return false;
}

void QXTunable::Unbuffer() { std::setvbuf(stdout, nullptr, _IONBF, 0); }
