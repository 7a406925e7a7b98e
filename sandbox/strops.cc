/*
 * Implements the text helpers, the character-set settings and the Enviro factory. The splitters
 * share one scheme: an in-place function overwrites separators with NUL and collects pointers into
 * the buffer, and the List versions run it on a private copy and turn the pointers into strings
 * before that copy goes. Null C strings are settled before the standard string functions see them.
 * The character-set setters resolve a name through CharsetOf and store the number in one of two
 * process-wide variables.
 */
#include "sandbox/strops.h"

#include <algorithm>
#include <climits>

#include "sandbox/const.h"
#include "support/charset.h"
#include "support/datetime.h"
#include "support/enviro.h"
#include "support/hostenv.h"
#include "support/md5.h"
#include "support/strarray.h"
#include "support/strops.h"

namespace API {
namespace StrOps {

namespace {

// NUL counts as a line end, which keeps FirstLineEnd from running past the end of a short string.
bool IsLineEnd(char c) { return !c || IsEol(c); }

}  // namespace

bool StartsWith(const std::string& text, const std::string& prefix) {
  // An empty prefix matches nothing, not everything; EndsWith treats an empty suffix the same way.
  if (text.empty() || prefix.empty() || text.size() < prefix.size()) return false;
  return text.compare(0, prefix.size(), prefix) == 0;
}

bool StartsWithC(const char* text, const char* prefix) {
  if (IsEmptyC(text) || IsEmptyC(prefix)) return false;
  return StartsWith(text, prefix);
}

bool EndsWith(const std::string& text, const std::string& suffix) {
  if (text.empty() || suffix.empty() || text.size() < suffix.size()) return false;
  return text.compare(text.size() - suffix.size(), suffix.size(), suffix) == 0;
}

bool EndsWithC(const char* text, const char* suffix) {
  if (IsEmptyC(text) || IsEmptyC(suffix)) return false;
  return EndsWith(text, suffix);
}

bool EqualC(const char* a, const char* b) {
  int order;
  // NullOrder decides whenever either side is null, so strcmp only gets real strings. Two nulls
  // are equal, but null and "" are not.
  if (NullOrder(a, b, order)) return order == 0;
  return std::strcmp(a, b) == 0;
}

bool LessC(const char* a, const char* b) {
  int order;
  if (NullOrder(a, b, order)) return order < 0;
  return std::strcmp(a, b) < 0;
}

bool NullOrder(const void* a, const void* b, int& order) {
  if (a && b) return false;
  order = a ? 1 : b ? -1 : 0;
  return true;
}

bool InList(const char* s, const char* const* list) {
  if (!list) return false;
  for (; *list; ++list)
    if (EqualC(s, *list)) return true;
  return false;
}

bool EndsWithEol(const StrPtr& s) { return s.Length() > 0 && IsEol(s.Text()[s.Length() - 1]); }

bool IsNotAlnum(char c) {
  const unsigned char b = static_cast<unsigned char>(c);
  if (!b) return true;
  // Bytes of 0x80 and above count as alphanumeric, so a multibyte UTF-8 character is not taken for
  // a break between words.
  if (b >= 0x80) return false;
  return !((b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') || IsDigit(c));
}

bool IsWildChar(char c) { return c == '#' || c == '%' || c == '*' || c == '@'; }

bool IsBlankOrComment(const char* s) {
  if (!s) return true;
  while (IsSpace(*s)) ++s;
  return !*s || *s == '#';
}

bool IsNameChar(char c) {
  static const char* const kNotInNames = "@#*%,";
  const unsigned char b = static_cast<unsigned char>(c);
  if (b < 0x80 && (b < 0x20 || b > 0x7e || IsSpace(c))) return false;
  // strchr also matches the terminating NUL, but a NUL byte has already been turned away by the
  // range test above.
  return !std::strchr(kNotInNames, c);
}

// Without the test of c, strchr would find the list's own terminator and call NUL special.
bool IsSpecialNameChar(char c) { return c && std::strchr("\"'$&!()/", c); }

std::string CleanName(const std::string& text, bool specialToo) {
  if (text.empty()) return text;
  std::string out = text;
  bool allDigits = true;
  for (char& c : out) {
    // Judged on the original character, before any replacement, so "123" becomes "123_" while
    // "12#" becomes just "12_".
    if (!IsDigit(c)) allDigits = false;
    if (!IsNameChar(c) || (specialToo && IsSpecialNameChar(c))) c = '_';
  }
  if (allDigits) out += '_';
  // A name with "..." in it would be a wildcard in a depot path.
  const std::string& dots = Const::Path::Wildcard;
  // Replacing the middle dot breaks the run: "a...b" becomes "a._.b". Each pass destroys the match
  // it found and creates no new one, so the loop ends.
  for (size_t at = out.find(dots); at != std::string::npos; at = out.find(dots)) out[at + 1] = '_';
  if (out[0] == '-') out[0] = '_';
  return out;
}

// An empty text passes here, since CleanName returns it unchanged; IsSpecName rejects it. This
// test also refuses the special characters, which IsSpecName lets through.
bool IsCleanName(const std::string& text) { return CleanName(text) == text; }

bool IsSpecName(const std::string& text) { return !text.empty() && CleanName(text, false) == text; }

std::string Unquote(const std::string& text) {
  // The length test keeps a lone quote from serving as both the opening and the closing one.
  if (text.size() >= 2 && text.front() == '"' && text.back() == '"')
    return text.substr(1, text.size() - 2);
  return text;
}

StrBuf UnquoteBuf(const StrPtr& text) {
  const std::string out = Unquote(std::string(text.Text(), text.Length()));
  StrBuf buf;
  buf.Append(out.data(), out.size());
  return buf;
}

List UnquoteEach(const List& list) {
  List out;
  for (const std::string& s : list) out.push_back(Unquote(s));
  return out;
}

std::string QuoteIfBlank(const std::string& text) {
  return text.find(' ') == std::string::npos ? text : "\"" + text + "\"";
}

StrBuf QuoteIfBlankBuf(const StrPtr& text) {
  if (!std::memchr(text.Text(), ' ', text.Length())) return StrBuf(text);
  return Concat("\"", text, "\"");
}

List QuoteEachIfBlank(const List& list) {
  List out;
  for (const std::string& s : list) out.push_back(QuoteIfBlank(s));
  return out;
}

std::string Trim(const std::string& text) {
  size_t begin = 0, end = text.size();
  while (begin < end && IsSpace(text[begin])) ++begin;
  while (end > begin && IsSpace(text[end - 1])) --end;
  return text.substr(begin, end - begin);
}

std::string TrimEol(const std::string& text) {
  size_t end = text.size();
  while (end > 0 && IsEol(text[end - 1])) --end;
  return end ? text.substr(0, end) : text;
}

std::string StripPrefix(const std::string& text, const std::string& prefix) {
  return StartsWith(text, prefix) ? text.substr(prefix.size()) : text;
}

std::string Replace(const std::string& text, const std::string& pattern, const std::string& with) {
  if (pattern.empty()) return text;
  StrBuf out;
  ::StrOps::Replace(out, StrRef(text.data(), static_cast<int>(text.size())),
                    StrRef(pattern.data(), static_cast<int>(pattern.size())),
                    StrRef(with.data(), static_cast<int>(with.size())));
  return std::string(out.Text(), out.Length());
}

std::string Md5Hex(const std::string& text) {
  MD5 md5;
  md5.Update(text.data(), static_cast<int>(text.size()));
  StrBuf out;
  md5.Final(out);
  return FromStrBuf(out);
}

std::string Replace2(const std::string& text, const std::string& pattern1, const std::string& with1,
                     const std::string& pattern2, const std::string& with2) {
  // The second replacement runs over the result of the first, so pattern2 also matches text that
  // with1 brought in: "a" with a to b, then b to c, gives "c".
  return Replace(Replace(text, pattern1, with1), pattern2, with2);
}

std::string Fold(const std::string& text) {
  StrBuf in;
  in.Append(text.data(), text.size());
  StrBuf folded;
  // Zero from Utf8Fold means success; otherwise the input buffer itself is lowered and returned.
  if (!CharSetCvt::Utf8Fold(in, folded)) return std::string(folded.Text(), folded.Length());
  ::StrOps::Lower(in);
  return std::string(in.Text(), in.Length());
}

std::string EscapeWild(const char* s) {
  StrBuf out;
  ::StrOps::WildToStr(StrRef(s ? s : ""), out);
  return std::string(out.Text(), out.Length());
}

std::string UnescapeWild(const char* s) {
  StrBuf out;
  ::StrOps::StrToWild(StrRef(s ? s : ""), out);
  return std::string(out.Text(), out.Length());
}

namespace {

List ToList(const Positions& positions) {
  List out;
  // Each string is read up to the next NUL, so the separators must already have been overwritten.
  for (char* p : positions) out.emplace_back(p);
  return out;
}

}  // namespace

List Split(const std::string& text, char sep) {
  std::vector<char> copy(text.begin(), text.end());
  // The splitter stops at a NUL, so the copy needs one at its end. A NUL inside text ends the
  // split early.
  copy.push_back(0);
  return ToList(SplitAtInPlace(copy.data(), sep));
}

List Words(const std::string& text) {
  StrBuf buf;
  buf.Append(text.data(), text.size());
  return ToList(WordsInPlace(buf));
}

List AllUnquotedWords(const List& lines) {
  List out;
  for (const std::string& line : lines) AppendAll(out, UnquoteEach(Words(line)));
  return out;
}

int CountLines(const StrBuf& buf) {
  const char* p = buf.Text();
  const int n = buf.Length();
  // An empty buffer counts as one line, so Lines never passes an array of size zero.
  if (!n) return 1;
  int lines = 0;
  for (int i = 0; i < n; ++i) {
    // A CR counts at once and an LF only when no CR precedes it, so CR LF is one end. "a\r\nb"
    // gives 1 here and 1 more for the unfinished last line.
    if (p[i] == '\r' || (p[i] == '\n' && (i == 0 || p[i - 1] != '\r'))) ++lines;
  }
  if (!IsEol(p[n - 1])) ++lines;
  return lines;
}

Positions Lines(StrBuf& buf) {
  Positions lines(CountLines(buf));
  // CountLines sized the array; it is now cut to the number of lines actually found.
  lines.resize(::StrOps::Lines(buf, lines.data(), static_cast<int>(lines.size())));
  return lines;
}

List LinesOf(const std::string& text) {
  StrBuf buf;
  buf.Append(text.data(), text.size());
  return ToList(Lines(buf));
}

Positions WordsInPlace(StrBuf& buf) {
  Positions words;
  char* p = buf.Text();
  char* const end = buf.End();
  while (p < end) {
    while (p < end && IsSpace(*p)) ++p;
    if (p >= end || !*p) break;
    words.push_back(p);
    // White space ends a word only outside quotes: a "b c" d yields three words, the middle one
    // with its quotes. An unclosed quote runs to the end of the buffer.
    bool inQuotes = false;
    while (p < end && *p) {
      if (*p == '"') {
        inQuotes = !inQuotes;
      } else if (*p == '\\') {
        // Steps over the backslash, and the step at the bottom of the loop passes the character
        // after it. An escaped quote therefore does not toggle inQuotes, and an escaped blank does
        // not end the word.
        if (++p >= end || !*p) break;
      } else if (!inQuotes && IsSpace(*p)) {
        break;
      }
      ++p;
    }
    if (p >= end || !*p) break;
    *p++ = 0;
  }
  return words;
}

Positions SplitInPlace(char* s) {
  if (!s) return Positions();
  // Runs of white space act as one separator and give no empty fields, unlike SplitAtInPlace.
  return SplitIf(s, s + std::strlen(s), IsSpace);
}

Positions SplitAtInPlace(char* s, char sep) {
  Positions fields;
  if (!s) return fields;
  char* p = s;
  while (*p) {
    fields.push_back(p);
    while (*p && *p != sep) ++p;
    // After a trailing separator p rests on the final NUL and the loop ends, which is why "a,b,"
    // has no third field.
    if (*p) *p++ = 0;
  }
  return fields;
}

// Blank lines are kept as empty strings. A last line without a line end gets no NUL written, so a
// caller that reads the positions as C strings must have one at end already.
Positions SplitLinesInPlace(char* begin, char* end) {
  Positions lines;
  char* p = begin;
  while (p < end && *p) {
    lines.push_back(p);
    while (p < end && *p && !IsEol(*p)) ++p;
    if (p >= end || !*p) break;
    // Noted before the byte is overwritten, because the LF of a CR LF pair must be skipped too or
    // it would show up as an extra empty line.
    const bool cr = *p == '\r';
    *p++ = 0;
    if (cr && p < end && *p == '\n') *p++ = 0;
  }
  return lines;
}

std::string Join(const std::string& sep, const List& list) {
  std::string out;
  for (size_t i = 0; i < list.size(); ++i) {
    if (i) out += sep;
    out += list[i];
  }
  return out;
}

void AppendSep(StrBuf& buf, const StrPtr& value, const StrPtr& sep) {
  // The separator depends on what buf holds, not on how many values were added: an empty first
  // value followed by "b" gives just "b".
  if (buf.Length()) {
    buf.Append(sep);
    buf.Append(value);
  } else {
    buf.Set(value);
  }
}

// The two must be different lists, as a vector cannot insert a range of its own elements.
void AppendAll(List& to, const List& from) { to.insert(to.end(), from.begin(), from.end()); }

List ConcatLists(const List& a, const List& b) {
  List out = a;
  AppendAll(out, b);
  return out;
}

int ToInt(const std::string& text, bool* ok) {
  long long value = 0;
  bool digits = !text.empty();
  for (char c : text) {
    if (!IsDigit(c)) {
      digits = false;
      break;
    }
    // Clamping at every digit keeps the product far within long long however long the text is.
    // "2147483648" ends as 2147483647, and ok still reports true.
    value = std::min<long long>(value * 10 + (c - '0'), INT_MAX);
  }
  if (ok) *ok = digits;
  return digits ? static_cast<int>(value) : 0;
}

int LeadingInt(const std::string& text) {
  long long value = 0;
  for (char c : text) {
    if (!IsDigit(c)) break;
    value = std::min<long long>(value * 10 + (c - '0'), INT_MAX);
  }
  return static_cast<int>(value);
}

std::string ToString(int value) { return std::to_string(value); }

std::string TimeStamp(std::time_t t) {
  struct tm tm;
  if (!localtime_r(&t, &tm)) return "1970.01.01";
  char buf[64];
  // tm_year counts from 1900 and tm_mon from 0, hence the two additions.
  std::snprintf(buf, sizeof buf, "%04d.%02d.%02d-%02d.%02d.%02d", tm.tm_year + 1900, tm.tm_mon + 1,
                tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec);
  return buf;
}

std::string NowText() {
  char buf[DateTimeBufSize];
  DateTime(DateTime::Now()).Fmt(buf);
  return buf;
}

std::ostream& PrintStrPtr(std::ostream& out, const StrPtr& s) {
  return out.write(s.Text(), s.Length());
}

const StrPtr* OrEmpty(const StrPtr* s) {
  // Static, so the returned pointer stays valid; a non-null argument is returned as it is and
  // lives only as long as its owner keeps it.
  static const StrRef empty("", 0);
  return s ? s : &empty;
}

List FromStrArray(StrArray& array) {
  List out;
  for (int i = 0; i < array.Count(); ++i) {
    const StrBuf* s = array.Edit(i);
    // A null entry becomes an empty string instead of being dropped, so positions in the list
    // match those in the array.
    out.push_back(s ? std::string(s->Text(), s->Length()) : std::string());
  }
  return out;
}

List FromStrPtrs(const std::vector<const StrPtr*>& list) {
  List out;
  for (const StrPtr* s : list) out.push_back(s ? std::string(s->Text(), s->Length()) : std::string());
  return out;
}

const char* FindChar(const char* s, char c) {
  if (!s) return nullptr;
  while (*s && *s != c) ++s;
  return s;
}

const char* FirstLineEnd(const char* s) {
  static const int kLongest = 40;
  if (!s) return nullptr;
  if (IsLineEnd(*s)) return s;
  // Tests bytes 1 to 39. Without an end among them the result is s + 40, which need not be a line
  // end.
  int i = 1;
  while (i < kLongest && !IsLineEnd(s[i])) ++i;
  return s + i;
}

std::string UniqueName(const std::string& base, const List& taken) {
  auto isTaken = [&taken](const std::string& name) {
    return std::find(taken.begin(), taken.end(), name) != taken.end();
  };
  if (!isTaken(base)) return base;
  // With "ws" and "ws2" taken, the first free name is "ws3". The list is finite, so the loop
  // always finds one.
  for (int n = 2;; ++n) {
    std::string name = base + std::to_string(n);
    if (!isTaken(name)) return name;
  }
}

int CharsetOf(const std::string& text) {
  // Names are tried before numbers. A number is accepted only if CharSetApi has a name for it, so
  // digits alone are no guarantee of a result.
  const int byName = CharSetApi::Lookup(text.c_str());
  if (byName >= 0) return byName;
  bool number;
  const int n = ToInt(text, &number);
  if (number && CharSetApi::Name(static_cast<CharSetApi::CharSet>(n))) return n;
  return -1;
}

}  // namespace StrOps

namespace {

// The start value differs from the -1 that CharsetOf returns for an unknown name, so a caller can
// tell "never set" from "set to something unknown". CharsetName gives null for both.
int connectionCharset = -2;
int commandCharset = -2;

const char* CharsetName(int cs) {
  return cs < 0 ? nullptr : CharSetApi::Name(static_cast<CharSetApi::CharSet>(cs));
}

}  // namespace

int GetCharset() { return connectionCharset; }
void SetCharset(int cs) { connectionCharset = cs; }
int GetCommandCharset() { return commandCharset; }
void SetCommandCharset(int cs) { commandCharset = cs; }
const char* GetCharsetName() { return CharsetName(connectionCharset); }
const char* GetCommandCharsetName() { return CharsetName(commandCharset); }

// An unknown name stores -1 over the earlier setting; it does not keep the old one. The other
// overloads convert their argument and end up here.
void SetCharsetByName(const std::string& name) { SetCharset(StrOps::CharsetOf(name)); }
void SetCharsetByName(const char* name) { SetCharsetByName(std::string(name ? name : "")); }
void SetCharsetByName(const StrPtr& name) { SetCharsetByName(std::string(name.Text(), name.Length())); }
void SetCommandCharsetByName(const std::string& name) { SetCommandCharset(StrOps::CharsetOf(name)); }
void SetCommandCharsetByName(const char* name) { SetCommandCharsetByName(std::string(name ? name : "")); }
void SetCommandCharsetByName(const StrPtr& name) {
  SetCommandCharsetByName(std::string(name.Text(), name.Length()));
}

namespace Util {

// Builds a new Enviro on each call, shared only among the holders of the returned pointer.
std::shared_ptr<Enviro> MakeEnviro(const std::string& dir) {
  // Static, so the pointer handed to BeServer stays valid after this function returns.
  static const StrRef service("qxsandbox");
  auto env = std::make_shared<Enviro>();
  env->BeServer(&service);
  env->Config(StrRef(dir.c_str()));
  return env;
}

std::shared_ptr<Enviro> MakeEnviroHere() {
  StrBuf cwd;
  HostEnv::GetCwd(cwd, nullptr);
  return MakeEnviro(cwd.Text());
}

}  // namespace Util
}  // namespace API
