// API::StrOps: the broker's free functions over text: tests, quoting,
// trimming, folding, splitting, joining, numbers and time stamps, and the
// cleaning of names the broker creates on servers. None throws or reports:
// bad input gives the documented fallback. Texts are byte strings with no
// encoding assumed; character classes are ASCII, byte by byte, and a null
// C string or StrPtr pointer counts as empty. The in-place splitters return
// positions inside the caller's buffer, valid while it lives unchanged.
// Beside them: the process-wide character-set settings and a factory for a
// configured Enviro. One thread per process; nothing here is locked.

#ifndef QX_SANDBOX_STROPS_H
#define QX_SANDBOX_STROPS_H

#include <cstring>
#include <ctime>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "support/strbuf.h"

class Enviro;
class StrArray;

namespace API {
namespace StrOps {

typedef std::vector<std::string> List;
typedef std::vector<char*> Positions;

// Tests and comparisons.
bool StartsWith(const std::string& text, const std::string& prefix);
bool StartsWithC(const char* text, const char* prefix);
bool EndsWith(const std::string& text, const std::string& suffix);
bool EndsWithC(const char* text, const char* suffix);
inline bool IsEmpty(const std::string& text) { return text.empty(); }
inline bool IsEmptyStrPtr(const StrPtr* s) { return !s || !s->Length(); }
inline bool IsEmptyC(const char* s) { return !s || !*s; }
bool EqualC(const char* a, const char* b);
// A null string orders before any other.
bool LessC(const char* a, const char* b);
// False when both are set (the caller compares contents); otherwise true,
// with order 1 when only b is null, -1 when only a, 0 when both.
bool NullOrder(const void* a, const void* b, int& order);
// list ends with a null entry; a null list holds nothing.
bool InList(const char* s, const char* const* list);
inline bool IsEol(char c) { return c == '\r' || c == '\n'; }
inline bool IsNotEol(char c) { return !IsEol(c); }
bool EndsWithEol(const StrPtr& s);
inline bool IsSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
inline bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsNotAlnum(char c);
bool IsWildChar(char c);
bool IsBlankOrComment(const char* s);
template <class Pred>
bool ContainsIf(const std::string& text, Pred pred) {
  for (char c : text)
    if (pred(c)) return true;
  return false;
}
// Printable ASCII less blanks and "@#*%,", and every byte of 0x80 and above.
bool IsNameChar(char c);
bool IsSpecialNameChar(char c);
bool IsCleanName(const std::string& text);
// A name a server takes for a spec: IsCleanName, the special characters
// allowed.
bool IsSpecName(const std::string& text);

// Quoting, trimming, replacing and folding.
std::string Unquote(const std::string& text);
StrBuf UnquoteBuf(const StrPtr& text);
List UnquoteEach(const List& list);
// Only the blank 0x20 counts; quotes inside are not escaped.
std::string QuoteIfBlank(const std::string& text);
StrBuf QuoteIfBlankBuf(const StrPtr& text);
List QuoteEachIfBlank(const List& list);
std::string Trim(const std::string& text);
// A text of nothing but CR and LF bytes comes back unchanged.
std::string TrimEol(const std::string& text);
std::string StripPrefix(const std::string& text, const std::string& prefix);
std::string Replace(const std::string& text, const std::string& pattern, const std::string& with);
std::string Replace2(const std::string& text, const std::string& pattern1, const std::string& with1,
                     const std::string& pattern2, const std::string& with2);
// The MD5 digest of text, as hex.
std::string Md5Hex(const std::string& text);
// UTF-8 case folding; malformed UTF-8 has only A to Z lowered.
std::string Fold(const std::string& text);
std::string EscapeWild(const char* s);
std::string UnescapeWild(const char* s);

// Splitting and joining.
// "a,,b" gives a, "", b; "a,b," gives a, b; "," one empty field; "" none.
List Split(const std::string& text, char sep);
// Quote-aware words; the quotes and backslashes stay in them.
List Words(const std::string& text);
// The words of every element, one pair of surrounding quotes off each.
List AllUnquotedWords(const List& lines);
Positions Lines(StrBuf& buf);
List LinesOf(const std::string& text);
Positions WordsInPlace(StrBuf& buf);
Positions SplitInPlace(char* s);
Positions SplitAtInPlace(char* s, char sep);
// begin..end is writable; CR, LF and CR LF each end a line.
Positions SplitLinesInPlace(char* begin, char* end);
template <class Pred>
Positions SplitIf(char* begin, char* end, Pred sep) {
  Positions fields;
  char* p = begin;
  while (p < end && *p) {
    while (p < end && *p && sep(*p)) ++p;
    if (p >= end || !*p) break;
    fields.push_back(p);
    while (p < end && *p && !sep(*p)) ++p;
    if (p < end && *p) *p++ = 0;
  }
  return fields;
}
template <class Pred>
std::vector<Positions> SplitTable(char* begin, char* end, Pred sep) {
  std::vector<Positions> table;
  for (char* line : SplitLinesInPlace(begin, end))
    table.push_back(SplitIf(line, line + std::strlen(line), sep));
  return table;
}
std::string Join(const std::string& sep, const List& list);
void AppendSep(StrBuf& buf, const StrPtr& value, const StrPtr& sep);
void AppendAll(List& to, const List& from);
List ConcatLists(const List& a, const List& b);

// Numbers, time and conversions.
// Digits only: anything else (a sign, a blank, nothing) gives 0 and false.
// A value past the largest int gives the largest int.
int ToInt(const std::string& text, bool* ok = nullptr);
// The number the text starts with ("12ab" gives 12); 0 without a digit
// first, the largest int past it.
int LeadingInt(const std::string& text);
std::string ToString(int value);
// Local time as 2012.06.01-14.05.09; "1970.01.01" when it cannot convert.
std::string TimeStamp(std::time_t t);
std::string NowText();
std::ostream& PrintStrPtr(std::ostream& out, const StrPtr& s);
const StrPtr* OrEmpty(const StrPtr* s);
List FromStrArray(StrArray& array);
List FromStrPtrs(const std::vector<const StrPtr*>& list);
int CountLines(const StrBuf& buf);
// The first c, else the terminating NUL; null for a null string.
const char* FindChar(const char* s, char c);
// The first CR, LF or NUL after the first byte, at most 40 bytes on.
const char* FirstLineEnd(const char* s);
// Each character no name may hold made "_" (with specialToo, each
// special one too), an all-digit name given a "_", a "..." broken up and a
// leading "-" replaced.
std::string CleanName(const std::string& text, bool specialToo = true);
// base, else base2, base3 ... whichever is not taken first.
std::string UniqueName(const std::string& base, const List& taken);
// The number of a character set given by name or number, or -1.
int CharsetOf(const std::string& text);

// Conversions between the string kinds.
inline const char* CStr(const std::string& s) { return s.c_str(); }
inline const char* CStr(const char* s) { return s; }
inline std::string CopyString(const std::string& s) { return s; }
// Every byte, NULs included.
inline std::string FromStrBuf(const StrPtr& s) { return std::string(s.Text(), s.Length()); }
// Up to the first NUL; "" for null or empty.
inline std::string FromStrPtr(const StrPtr* s) {
  return IsEmptyStrPtr(s) ? std::string() : std::string(s->Text());
}
inline std::string FromCStr(const char* s) { return IsEmptyC(s) ? std::string() : std::string(s); }

struct CharToString {
  std::string operator()(const char* s) const { return s ? std::string(s) : std::string(); }
};

template <class A, class B, class C>
StrBuf Concat(const A& a, const B& b, const C& c) {
  StrBuf out;
  out.Append(a);
  out.Append(b);
  out.Append(c);
  return out;
}

}  // namespace StrOps

// Process-wide character sets of connections and of commands: -2 never
// set, -1 no known set named, else a CharSetApi number.
int GetCharset();
void SetCharset(int cs);
int GetCommandCharset();
void SetCommandCharset(int cs);
// Null while the setting is negative.
const char* GetCharsetName();
const char* GetCommandCharsetName();
void SetCharsetByName(const char* name);
void SetCharsetByName(const std::string& name);
void SetCharsetByName(const StrPtr& name);
void SetCommandCharsetByName(const char* name);
void SetCommandCharsetByName(const std::string& name);
void SetCommandCharsetByName(const StrPtr& name);

namespace Util {

// An Enviro acting as the broker's service, with the configuration that
// applies to the directory loaded.
std::shared_ptr<Enviro> MakeEnviro(const std::string& dir);
std::shared_ptr<Enviro> MakeEnviroHere();

}  // namespace Util
}  // namespace API

#endif
