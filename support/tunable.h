// The process-wide table of named integer settings: per-area debug levels
// (rows DT_*) and tunables (rows TUN_*) that an administrator changes from
// text such as "net.maxwait=300,rpc=3" without a rebuild. The table's layout
// depends on the program (SelectVariant, once, at the start of main); callers
// name rows by QXTunableId, never by number. The table is static storage and
// unguarded: set it at start-up or from one thread.

#ifndef QX_SUPPORT_TUNABLE_H
#define QX_SUPPORT_TUNABLE_H

#include "support/strbuf.h"

// Rows of the full (desktop) table. The server's table lacks some of them
// and numbers the rest differently; QXTunable::Row maps an id to the row of
// the table in force.
enum QXTunableId : int {
  DT_DB = 0,
  DT_DIFF = 1,
  DT_DM = 2,
  DT_DMC = 3,
  DT_FTP = 4,
  DT_HANDLE = 5,
  DT_LBR = 6,
  DT_MAP = 7,
  DT_NET = 8,
  DT_OPTIONS = 9,
  DT_RCS = 10,
  DT_RECORDS = 11,
  DT_RPC = 12,
  DT_SERVER = 13,
  DT_SPEC = 14,
  DT_TRACK = 15,
  DT_ZEROCONF = 16,
  DT_OB = 17,
  DT_VIEWGEN = 18,
  DT_RPL = 19,
  DT_SSL = 20,
  DT_TIME = 21,
  TUN_DB_ISALIVE = 22,
  TUN_DB_TRYLOCK = 23,
  TUN_DBARRAY_PUTCHECK = 24,
  TUN_DBARRAY_RESERVE = 25,
  TUN_DBJOURNAL_BUFSIZE = 26,
  TUN_DBJOURNAL_WORDSIZE = 27,
  TUN_DBOPEN_CACHE = 28,
  TUN_DBOPEN_CACHE_WIDE = 29,
  TUN_DBOPEN_FREEPCT = 30,
  TUN_DBOPEN_NOFSYNC = 31,
  TUN_DBOPEN_PAGESIZE = 32,
  TUN_DIFF_BINARY_RCS = 33,
  TUN_DIFF_SLIMIT1 = 34,
  TUN_DIFF_SLIMIT2 = 35,
  TUN_DIFF_STHRESH = 36,
  TUN_DM_ANNOTATE_MAXSIZE = 37,
  TUN_DM_BATCH_DOMAINS = 38,
  TUN_DM_CHANGES_THRESH1 = 39,
  TUN_DM_CHANGES_THRESH2 = 40,
  TUN_DM_DOMAIN_ACCESSUPDATE = 41,
  TUN_DM_DOMAIN_ACCESSFORCE = 42,
  TUN_DM_FLUSHFORCE = 43,
  TUN_DM_FLUSHTRY = 44,
  TUN_DM_FSTAT_MAXCONTENT = 45,
  TUN_DM_GREP_MAXLINELENGTH = 46,
  TUN_DM_GREP_MAXREVS = 47,
  TUN_DM_GREP_MAXCONTEXT = 48,
  TUN_DM_INTEG_ENGINE = 49,
  TUN_DM_INTEG_MAXACT = 50,
  TUN_DM_INTEG_TWEAKS = 51,
  TUN_DM_ISALIVE = 52,
  TUN_DM_MAXKEY = 53,
  TUN_DM_PROTECTS_ALLOW_ADMIN = 54,
  TUN_DM_PROTECTS_HIDE = 55,
  TUN_DM_PROXY_PROTECTS = 56,
  TUN_DM_QUICK_CLIENTS = 57,
  TUN_DM_QUICK_DOMAINS = 58,
  TUN_DM_QUICK_HAVE = 59,
  TUN_DM_QUICK_INTEG = 60,
  TUN_DM_QUICK_RESOLVE = 61,
  TUN_DM_QUICK_REV = 62,
  TUN_DM_QUICK_WORKING = 63,
  TUN_DM_RESOLVE_ATTRIB = 64,
  TUN_DM_REVCX_THRESH1 = 65,
  TUN_DM_REVCX_THRESH2 = 66,
  TUN_DM_SHELVE_MAXFILES = 67,
  TUN_DM_SHELVE_MAXSIZE = 68,
  TUN_DM_USER_ACCESSUPDATE = 69,
  TUN_DM_USER_ACCESSFORCE = 70,
  TUN_DM_USER_NOAUTOCREATE = 71,
  TUN_DM_USER_RESETPASSWORD = 72,
  TUN_FILESYS_BINARYSCAN = 73,
  TUN_FILESYS_BUFSIZE = 74,
  TUN_FILESYS_MAKETMP = 75,
  TUN_FILESYS_MAXMAP = 76,
  TUN_FILESYS_MAXSYMLINK = 77,
  TUN_FILESYS_MAXTMP = 78,
  TUN_FILESYS_EXTENDLOWMARK = 79,
  TUN_INDEX_DOMAIN_OWNER = 80,
  TUN_LBR_BUFSIZE = 81,
  TUN_LBR_RETRY_MAX = 82,
  TUN_LBR_STAT_INTERVAL = 83,
  TUN_LBR_VERIFY_IN = 84,
  TUN_LBR_VERIFY_OUT = 85,
  TUN_MAP_JOINMAX1 = 86,
  TUN_MAP_JOINMAX2 = 87,
  TUN_MAP_MAXWILD = 88,
  TUN_NET_BUFSIZE = 89,
  TUN_NET_MAXFAULTPUB = 90,
  TUN_NET_MAXWAIT = 91,
  TUN_NET_REUSEPORT = 92,
  TUN_NET_TCPSIZE = 93,
  TUN_NET_BACKLOG = 94,
  TUN_RCS_MAXINSERT = 95,
  TUN_RCS_NOFSYNC = 96,
  TUN_RPC_HIMARK = 97,
  TUN_RPC_LOWMARK = 98,
  TUN_RPL_COMPRESS = 99,
  TUN_RUN_MOVE_ALLOW = 100,
  TUN_RUN_OBLITERATE_ALLOW = 101,
  TUN_FILETYPE_MAXTEXTSIZE = 102,
  TUN_SPEC_HASHBUCKETS = 103,
  TUN_SPEC_CUSTOM = 104,
  TUN_SUBMIT_UNLOCKLOCKED = 105,
  TUN_SYS_MEMORY_POOLFREE = 106,
  TUN_SYS_MEMORY_PROCFREE = 107,
  TUN_SYS_MEMORY_LIMIT = 108,
  TUN_CMD_MEMORY_POOLFREE = 109,
  TUN_CMD_MEMORY_PROCFREE = 110,
  TUN_CMD_MEMORY_LIMIT = 111,
  TUN_SYS_MEMORY_STACKSIZE = 112,
  TUN_RPL_FORWARD_ALL = 113,
  TUN_RPL_PULL_POSITION = 114,
  TUN_RPL_PULL_RELOAD = 115,
  TUN_SSL_SECONDARY_SUITE = 116,
  TUN_SSL_CLIENT_TIMEOUT = 117,
  TUN_VIEWGEN_DOTS_TRIVIAL = 118,
  TUN_DM_GREP_MAXSTEPS = 119,
  QXTunableIdCount = 120
};

class QXTunable {
 public:
  struct Row {
    const char* name;  // null ends the table
    int isSet;         // 1 once a setting was applied
    int value;
    int minimum;
    int maximum;
    int modulus;       // a power of two that set values are rounded up to
    int multiplier;    // the factor of a "k" suffix: 1, 1000 or 1024
    int savedDefault;  // the value before the first setting, for Unset
  };

  enum Variant {
    VariantDesktop = 0,  // 119 rows: the desktop program's copy
    VariantServer = 1,   // 110 rows: the copy in qxd and qxsandbox
  };

  // The rows of the table in force, ended by a row with a null name.
  static Row* list;

  // Puts the variant's table in force with its built defaults.
  static void SelectVariant(Variant v);
  static Variant CurrentVariant();
  static int RowCount();
  static int DebugAreaCount();

  // The row of an id in the table in force, or -1 when it lacks that row.
  static int RowOf(QXTunableId id);

  // Applies a comma-separated list of name=value settings; unknown names
  // are skipped.
  void Set(const char* text);
  void Set(const StrPtr& text) { Set(text.Text(), text.Length()); }
  void Set(const char* text, int length);

  // Brings a set row back to the value it had before its first setting.
  void Unset(const char* name);

  int GetIndex(const char* name) const;
  int GetLevel(const char* name) const;  // 0 for an unknown name
  int IsSet(const char* name) const;     // 0 for an unknown name
  bool IsKnown(const char* name) const;
  // Whether a setting of the named row to value would hold that value as
  // given; when not, kept is what the bounds and the rounding make of it.
  // True for a name the table lacks.
  bool Holds(const char* name, const char* value, int* kept) const;

  // By id. A row the table in force lacks reads its built default and is
  // never set.
  int Get(QXTunableId id) const;
  int IsSet(QXTunableId id) const;

  // Whether the text is a setting value that fits an int with its suffix.
  static bool IsNumeric(const StrPtr& text);
  static bool IsNumeric(const char* text);

  static void Unbuffer();
};

extern QXTunable qxtunable;

#endif
