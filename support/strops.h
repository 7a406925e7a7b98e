// StrOps: stateless operations over counted strings: placeholder expansion
// from a dictionary, line and word splitting, case changes, escaping,
// hexadecimal conversion, byte packing, common paths and the abbreviation of
// argument lists. Every operation leaves its output StrBuf NUL-terminated;
// whether it appends or clears first is stated per group. Thread use: as
// safe as the buffers given to it (it reads the process character set).

#ifndef QX_SUPPORT_STROPS_H
#define QX_SUPPORT_STROPS_H

#include "support/strbuf.h"

class StrDict;

class StrOps {
 public:
  // Appending: "%name%" from the dictionary; "%%" is one "%".
  static void Expand(StrBuf& o, const StrPtr& s, StrDict& d);
  // Appending: as Expand, with optional "[prefix%name%suffix|alternative]".
  static void Expand2(StrBuf& o, const StrPtr& s, StrDict& d);
  // Appending: a tab before each line; ends with a newline.
  static void Indent(StrBuf& o, const StrPtr& s);
  // Clearing: i with every occurrence of s replaced by r.
  static void Replace(StrBuf& o, const StrPtr& i, const StrPtr& s, const StrPtr& r);

  // In place: NULs over the line ends of o; vec gets the line starts.
  static int Lines(StrBuf& o, char** vec, int maxVec);
  // Clearing tmp: words of w, with double-quote grouping; vec points into tmp.
  static int Words(StrBuf& tmp, const char* w, char** vec, int maxVec);

  // In place.
  static void Sub(StrPtr& s, char oldc, char newc);
  static void Upper(StrBuf& o);
  static void Lower(StrBuf& o);
  static void Caps(StrBuf& o);
  static void StripNewline(StrBuf& o);

  // Clearing out.
  static void LFtoCRLF(const StrBuf* in, StrBuf* out);

  // Appending: upper-case hexadecimal, high nibble first; with sep, that
  // character between the bytes; lower writes a to f instead.
  static void OtoX(const StrPtr& octet, StrBuf& hex);
  static void OtoX(const unsigned char* octet, int len, StrBuf& hex, char sep = 0,
                   bool lower = false);
  // Appending: one byte per digit pair; an odd last digit is ignored.
  static void XtoO(const StrPtr& hex, StrBuf& octet);
  // Raw: n digit pairs into n bytes; returns n.
  static int XtoO(char* hex, unsigned char* octet, int n);
  static bool IsDigest(const StrPtr& s);

  // Clearing: wildcard and non-printable escapes as "%XX".
  static void WildToStr(const StrPtr& i, StrBuf& o);
  static void WildToStr(const StrPtr& i, StrBuf& o, const char* set);
  static void StrToWild(const StrPtr& i, StrBuf& o);
  static void WildCompat(const StrPtr& i, StrBuf& o);
  static void EncodeNonPrintable(const StrPtr& i, StrBuf& o);
  static void DecodeNonPrintable(const StrPtr& i, StrBuf& o);
  static void MaskNonPrintable(const StrPtr& i, StrBuf& o);

  // Printable bytes as themselves, others as "<xx>", to the debug output.
  static void Dump(const StrPtr& s);

  // Narrows the common prefix o of a series of paths by one more path n;
  // mdir becomes 1 once the paths are known to differ in a directory.
  static void CommonPath(StrBuf& o, int& mdir, const StrPtr& n);
  // Appending: the first component of a "//depot/..." path.
  static void GetDepotName(const char* d, StrBuf& n);

  // Characters under the process character set (bytes when single-byte).
  static int CharCnt(const StrPtr& s);
  // The bytes c in [p, end): many compared at a time, far quicker than a
  // memchr from one to the next when they are close together (lines).
  static long long Count(const char* p, const char* end, char c);
  // Clearing t: at most n characters of s.
  static void CharCopy(const StrPtr& s, StrBuf& t, int n);

  // Appending: argc arguments joined by delim, fitted into about width
  // characters; with unsafe set, each is escaped first.
  static void ScrunchArgs(StrBuf& out, int argc, StrPtr* argv, int width, int delim,
                          const char* unsafe);

  // Byte packing, appending to o; unpacking consumes from the front of i.
  static void PackInt(StrBuf& o, int v);
  static int UnpackInt(StrRef& i);
  static void PackInt64(StrBuf& o, long long v);
  static long long UnpackInt64(StrRef& i);
  static void PackIntA(StrBuf& o, int v);
  static int UnpackIntA(StrRef& i);
  static void PackString(StrBuf& o, const StrPtr& s);
  static void UnpackString(StrRef& i, StrBuf& s);
  static void UnpackString(StrRef& i, StrRef& s);
  static void PackStringA(StrBuf& o, const StrPtr& s);
  static void UnpackStringA(StrRef& i, StrBuf& s);
  static void UnpackStringA(StrRef& i, StrRef& s);
  static void PackOctet(StrBuf& o, const StrPtr& s);
  // Fills the bytes s points at; returns how many were copied.
  static int UnpackOctet(StrRef& i, const StrPtr& s);
  static void PackChar(StrBuf& o, const char* c, int len);
  // Returns how many bytes were copied into c.
  static int UnpackChar(StrRef& i, char* c, int len);
};

#endif
