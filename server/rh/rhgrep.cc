// "user-grep": the lines of depot file revisions that match a pattern, with
// line numbers and context lines, or only the names of the files with or
// without a match. Each revision is read in blocks of at most
// dm.grep.maxlinelength bytes with one partial line carried over, so a
// revision's memory is bounded by about twice that length and the ring of
// before-context lines.

#include <string.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <memory>
#include <vector>

#include "net/qxtag.h"
#include "server/dm/dmfilemapper.h"
#include "server/dm/dmtnum.h"
#include "server/dm/proc/dmpgrep.h"
#include "server/lbr/lbr.h"
#include "server/rh/regexmatcher.h"
#include "server/rh/rh.h"
#include "server/rh/rhargs.h"
#include "server/rh/rhdeliver.h"
#include "server/rh/rhdiff.h"
#include "server/rh/rhhandlers.h"
#include "server/rh/rhloggable.h"
#include "support/error.h"
#include "support/msgdm.h"
#include "support/msgserver.h"
#include "support/options.h"
#include "support/servercommands.h"
#include "support/strops.h"
#include "support/tunable.h"

namespace {

// Clients from this level read tagged grep rows and need no separators.
constexpr int kLevelTaggedGrep = 52;
constexpr int kArgMask = Options::OPT_SOME;

struct GrepSettings {
  int allRevs = 0;
  int allTypes = 0;
  int numbers = 0;
  int invert = 0;
  int filesWith = 0;
  int filesWithout = 0;
  int quietLong = 0;
  int before = 0;
  int after = 0;
  int tagged = 0;  // tagged rows at the grep level
};

// One match within a line; end is one past it.
struct MatchedLine {
  int begin;
  int end;
  std::unique_ptr<MatchedLine> next;
};

// The output of one revision: matching lines with the context around them,
// "--" between groups that do not touch.
class GrepPrinter {
 public:
  struct Line {
    int number = 0;
    StrBuf text;
  };
  enum LineType { kBefore = 0, kMatch = 1, kAfter = 2 };

  GrepPrinter(Rh* rh, const GrepSettings& s, const DmrRev& rev, int separate)
      : rh(rh), s(s), rev(rev), ring(static_cast<size_t>(s.before)), separatorPending(separate) {
    revText = DmtFmtIntOrNone(&rev.RErev);
  }

  void OutputLine(int number, const StrPtr& text, const MatchedLine* matches);
  void OutputOneLine(int number, const StrPtr& text, int type, const MatchedLine* matches);
  // A line that did not match, with context asked for.
  void OtherLine(int number, const StrPtr& text);
  void FileName();

 private:
  Rh* rh;
  const GrepSettings& s;
  const DmrRev& rev;
  StrBuf revText;
  std::vector<Line> ring;
  int writeIndex = 0;
  int startIndex = -1;
  int count = 0;
  int afterOwed = 0;
  int lastPrinted = -1;
  int groupEnded = 0;
  int separatorPending;
};

void GrepPrinter::FileName() {
  if (s.tagged) {
    rh->SetVar("depotFile", rev.REdfile);
    rh->SetVar("rev", revText);
    rh->Invoke(QXTag::c_FstatInfo);
    return;
  }
  Error msg;
  msg.Set(MsgDm::GrepFileOutput) << rev.REdfile << revText;
  rh->ReportError(&msg);
}

void GrepPrinter::OutputLine(int number, const StrPtr& text, const MatchedLine* matches) {
  if (separatorPending) {
    int first = count ? ring[static_cast<size_t>(startIndex)].number : number;
    if (first != lastPrinted + 1 && !s.tagged) {
      Error msg;
      msg.Set(MsgDm::GrepSeparator);
      rh->ReportError(&msg);
    }
    separatorPending = 0;
  }
  for (int i = 0; i < count; ++i) {
    Line& l = ring[static_cast<size_t>((startIndex + i) % s.before)];
    OutputOneLine(l.number, l.text, kBefore, nullptr);
  }
  startIndex = -1;
  writeIndex = 0;
  count = 0;
  OutputOneLine(number, text, kMatch, matches);
  if (s.after > 0)
    afterOwed = s.after;
  else if (s.before > 0)
    groupEnded = 1;
}

void GrepPrinter::OtherLine(int number, const StrPtr& text) {
  if (afterOwed > 0) {
    OutputOneLine(number, text, kAfter, nullptr);
    if (--afterOwed == 0 && !s.tagged) groupEnded = 1;
    return;
  }
  if (s.before > 0) {
    Line& l = ring[static_cast<size_t>(writeIndex)];
    l.number = number;
    l.text.Set(text);
    if (!count)
      startIndex = writeIndex;
    else if (count == s.before)
      startIndex = (startIndex + 1) % s.before;
    writeIndex = (writeIndex + 1) % s.before;
    if (count < s.before) ++count;
  }
  if (groupEnded) {
    groupEnded = 0;
    separatorPending = 1;
  }
}

void GrepPrinter::OutputOneLine(int number, const StrPtr& text, int type,
                                const MatchedLine* matches) {
  if (s.tagged) {
    rh->SetVar("depotFile", rev.REdfile);
    rh->SetVar("rev", revText);
    if (s.numbers) rh->SetVar("line", DmtFmtInt(number));
    if (s.before + s.after > 0)
      rh->SetVar("type", type == kBefore ? "before" : type == kMatch ? "match" : "after");
    rh->SetVar("matchedLine", text);
    RhUntranslatedVars(rh, rev.REtype, "matchedLine");
    int i = 0;
    for (const MatchedLine* m = matches; m; m = m->next.get(), ++i) {
      StrBuf name;
      name << "matchBegin" << i;
      rh->SetVar(name.Text(), DmtFmtInt(m->begin));
      name.Clear();
      name << "matchEnd" << i;
      rh->SetVar(name.Text(), DmtFmtInt(m->end));
    }
    rh->Invoke(QXTag::c_FstatInfo);
  } else {
    StrRef separator(type == kMatch ? ":" : "-");
    Error msg;
    if (s.numbers)
      msg.Set(MsgDm::GrepWithLineNumber)
          << rev.REdfile << revText << separator << DmtFmtInt(number) << separator << text;
    else
      msg.Set(MsgDm::GrepOutput) << rev.REdfile << revText << separator << text;
    RhUntranslatedVars(rh, rev.REtype, "linecontent");
    rh->ReportError(&msg);
  }
  lastPrinted = number;
}

// The first occurrence of the needle in [p, end), or null. Sixteen starts
// at a time are tested on the needle's first, middle and last bytes, and
// only those that pass all three are compared whole: unlike memmem, no
// table is made for each call, and runs of a byte of the needle do not
// slow it down.
const char* Find(const char* p, const char* end, const StrPtr& needle) {
  const size_t m = static_cast<size_t>(needle.Length());
  const char* n = needle.Text();
  if (m == 1) return static_cast<const char*>(memchr(p, n[0], static_cast<size_t>(end - p)));
#if defined(__SSE2__)
  const size_t mid = m / 2;
  const __m128i first = _mm_set1_epi8(n[0]);
  const __m128i middle = _mm_set1_epi8(n[mid]);
  const __m128i last = _mm_set1_epi8(n[m - 1]);
  // The loads stay inside [p, end).
  for (; static_cast<size_t>(end - p) >= m + 15; p += 16) {
    __m128i a = _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), first);
    __m128i b =
        _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + mid)), middle);
    __m128i c =
        _mm_cmpeq_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + m - 1)), last);
    __m128i all = _mm_and_si128(_mm_and_si128(a, b), c);
    for (unsigned bits = static_cast<unsigned>(_mm_movemask_epi8(all)); bits;
         bits &= bits - 1) {
      const char* at = p + __builtin_ctz(bits);
      if (!memcmp(at, n, m)) return at;
    }
  }
#endif
  return static_cast<const char*>(
      memmem(p, static_cast<size_t>(end - p), n, m));
}

// The matching steps one grep may take over all its lines.
long long CommandSteps() {
  constexpr long long kStepsUnit = 1000000;
  return qxtunable.Get(TUN_DM_GREP_MAXSTEPS) * kStepsUnit;
}

// The block and the carried-over partial line, sized by the line limit;
// one pair serves every revision of a command, which would otherwise
// allocate and clear both each time.
struct GrepBlocks {
  std::vector<char> block;
  std::vector<char> carry;
};

// Searches one revision through its open archive. Match errors go to e.
class GrepFile {
 public:
  GrepFile(Rh* rh, const GrepSettings& s, RegexMatcher& m, const DmrRev& rev, int& printed)
      : rh(rh), s(s), m(m), rev(rev), printed(printed),
        printer(rh, s, rev, printed && s.before + s.after > 0) {}

  void Search(Lbr* archive, GrepBlocks& blocks, Error* e);

 private:
  // False when the search of the file is over.
  bool Line(const StrPtr& text, Error* e);
  bool TooComplex(Error* e);

  Rh* rh;
  const GrepSettings& s;
  RegexMatcher& m;
  const DmrRev& rev;
  int& printed;
  GrepPrinter printer;
  int number = 0;
  int matched = 0;
  bool tooComplex = false;  // a line took the matcher past its bound
};

bool GrepFile::Line(const StrPtr& text, Error* e) {
  ++number;
  int hit = m.matches(text, e);
  if (e->Test()) return TooComplex(e);
  if (s.filesWith || s.filesWithout) {
    if (!hit) return true;
    matched = 1;
    if (s.filesWith) printer.FileName();
    return false;
  }
  if (hit) {
    std::unique_ptr<MatchedLine> first;
    if (!s.invert) {
      first.reset(new MatchedLine{m.matchBegin(), m.matchEnd(), nullptr});
      bool anchored = !(m.Flags() & RegexMatcher::kFixed) && m.pattern().Text()[0] == '^';
      MatchedLine* last = first.get();
      int p = last->end;
      while (!anchored && p < text.Length()) {
        if (!m.matches(StrRef(text.Text() + p + 1, text.Length() - p - 1), e)) {
          if (e->Test()) return TooComplex(e);
          break;
        }
        last->next.reset(new MatchedLine{p + 1 + m.matchBegin(), p + 1 + m.matchEnd(), nullptr});
        last = last->next.get();
        p = last->end;
      }
    }
    printer.OutputLine(number, text, first.get());
    printed = 1;
    return true;
  }
  if (s.before + s.after > 0) printer.OtherLine(number, text);
  return true;
}

// A match can fail only by passing the matcher's bound: the line is named
// and the revision given up, and the grep goes on with the next one. Past
// the bound of the whole command, the grep ends there, with that in e.
bool GrepFile::TooComplex(Error* e) {
  e->Clear();
  tooComplex = true;
  if (m.TotalPassed()) {
    StrBuf bound;
    bound << CommandSteps();
    e->Set(MsgDm::GrepTooMuch) << rev.REdfile << DmtFmtIntOrNone(&rev.RErev) << DmtFmtInt(number)
                               << bound;
    return false;
  }
  Error msg;
  msg.Set(MsgDm::GrepTooComplex) << rev.REdfile << DmtFmtIntOrNone(&rev.RErev) << DmtFmtInt(number);
  rh->ReportError(&msg);
  return false;
}

void GrepFile::Search(Lbr* archive, GrepBlocks& blocks, Error* e) {
  int most = qxtunable.Get(TUN_DM_GREP_MAXLINELENGTH);
  std::vector<char>& buf = blocks.block;
  std::vector<char>& carry = blocks.carry;
  if (buf.size() < static_cast<size_t>(most) + 1) buf.resize(static_cast<size_t>(most) + 1);
  if (carry.size() < static_cast<size_t>(most)) carry.resize(static_cast<size_t>(most));
  int carried = 0;
  bool more = true;
  bool abandoned = false;
  // Without context, the block is searched whole for bytes every match
  // holds, and only the lines that hold them are matched.
  const StrRef needle =
      !s.filesWithout && s.before + s.after == 0 ? m.Needle(most) : StrRef();
  while (more) {
    memcpy(buf.data(), carry.data(), static_cast<size_t>(carried));
    int have = carried;
    carried = 0;
    int read = 0;
    while (have < most) {
      int n = archive->Read(buf.data() + have, most - have, e);
      if (n < 0 || e->Test()) return;
      if (!n) break;
      have += n;
      read += n;
    }
    int end = have;
    if (read) {
      char* nl = static_cast<char*>(memrchr(buf.data(), '\n', static_cast<size_t>(have)));
      if (nl) {
        end = static_cast<int>(nl - buf.data()) + 1;
        carried = have - end;
        memcpy(carry.data(), buf.data() + end, static_cast<size_t>(carried));
      } else if (have == most) {
        abandoned = true;
        if (!s.quietLong) {
          Error msg;
          msg.Set(MsgDm::GrepLineTooLong)
              << rev.REdfile << DmtFmtIntOrNone(&rev.RErev) << DmtFmtInt(number + 1)
              << DmtFmtInt(most);
          rh->ReportError(&msg);
        }
        break;
      }
    } else {
      more = false;
    }
    // The lines of buf[0, end), the last one without its newline when the
    // archive ended.
    int at = 0;
    while (at < end) {
      if (needle.Length()) {
        // Lines before the next occurrence cannot match: only counted.
        const char* from = buf.data() + at;
        const char* hit = Find(from, buf.data() + end, needle);
        if (!hit) {
          // The last line may lack its newline only at the archive's end.
          number += static_cast<int>(StrOps::Count(from, buf.data() + end, '\n'));
          if (buf[static_cast<size_t>(end) - 1] != '\n') ++number;
          break;
        }
        const char* nl = static_cast<const char*>(memrchr(from, '\n', static_cast<size_t>(hit - from)));
        const char* lineStart = nl ? nl + 1 : from;
        number += static_cast<int>(StrOps::Count(from, lineStart, '\n'));
        at = static_cast<int>(lineStart - buf.data());
      }
      char* nl = static_cast<char*>(memchr(buf.data() + at, '\n', static_cast<size_t>(end - at)));
      int stop = nl ? static_cast<int>(nl - buf.data()) : end;
      if (!Line(StrRef(buf.data() + at, stop - at), e)) {
        more = false;
        abandoned = e->Test() || s.filesWith || tooComplex;
        break;
      }
      at = stop + 1;
    }
  }
  if (s.filesWithout && !matched && !abandoned && !e->Test()) printer.FileName();
}

void SearchRevision(Rh* rh, const GrepSettings& s, RegexMatcher& m, const DmrRev& rev,
                    GrepBlocks& blocks, int& printed, Error* e) {
  Error oe;
  std::unique_ptr<Lbr> archive(rh->OpenRevArchive(rev, kRhArchiveExpanded, kAuditGrep, &oe));
  if (archive) archive->Open(LbrRead, &oe);
  if (oe.Test()) {
    rh->ReportError(&oe);
    return;
  }
  GrepFile g(rh, s, m, rev, printed);
  g.Search(archive.get(), blocks, e);
  Error ce;
  archive->Close(&ce);
  if (ce.Test()) {
    Error msg;
    msg.Set(MsgServer::LbrCheckout) << archive->file;
    rh->ReportError(&msg);
  }
}

// The context count of a flag, checked against dm.grep.maxcontext.
bool Context(const StrPtr* value, int& count, Error* e) {
  if (!value) return true;
  long long n = value->Atoi64();
  if (n < 0) {
    e->Set(MsgServer::GrepIllegalContext) << *value;
    return false;
  }
  int most = qxtunable.Get(TUN_DM_GREP_MAXCONTEXT);
  if (n > most) {
    e->Set(MsgServer::GrepContextTooLarge) << *value << DmtFmtInt(most);
    return false;
  }
  count = static_cast<int>(n);
  return true;
}

}  // namespace

void userGrep(Rh* rh, Error* e) {
  rh->SetLanguage();
  RhArgs args(rh);
  Options opts;
  args.Parse(opts, ServerCommandFlags("grep"), kArgMask, MsgServer::UseGrep, e);
  if (e->Test()) return;

  GrepSettings s;
  s.allRevs = opts['a'] != nullptr;
  s.allTypes = opts['t'] != nullptr;
  s.numbers = opts['n'] != nullptr;
  s.invert = opts['v'] != nullptr;
  s.filesWith = opts['l'] != nullptr;
  s.filesWithout = opts['L'] != nullptr;
  s.quietLong = opts['s'] != nullptr;
  int kinds = (opts['F'] != nullptr) + (opts['G'] != nullptr) + (opts['E'] != nullptr) +
              (opts['P'] != nullptr);
  const StrPtr* pattern = opts['e'];
  if (kinds > 1 || (s.filesWith && s.filesWithout) ||
      (s.invert && (s.filesWith || s.filesWithout)) || !pattern) {
    e->Set(MsgServer::UseGrep);
    return;
  }

  int both = 0;
  if (!Context(opts['C'], both, e)) return;
  s.before = s.after = both;
  if (!Context(opts['B'], s.before, e) || !Context(opts['A'], s.after, e)) return;

  int flags = RegexMatcher::kBasic;
  if (opts['F']) flags = RegexMatcher::kFixed;
  if (opts['E']) flags = RegexMatcher::kExtended;
  if (opts['P']) flags = RegexMatcher::kPerl;
  if (opts['i']) flags |= RegexMatcher::kIgnoreCase;
  if (s.invert) flags |= RegexMatcher::kInvert;
  RegexMatcher matcher(flags);
  matcher.compile(pattern->Text(), e);
  if (e->Test()) return;
  matcher.SetTotalBudget(CommandSteps());

  rh->StartCommand(Rh::kCmdPlain, 0, e);
  if (e->Test()) return;
  if (rh->ForwardIfReplica(Rh::kNeedReadMeta | Rh::kNeedReadArchive, e)) return;
  s.tagged = rh->Tagged() && rh->OutputLevel() >= kLevelTaggedGrep;

  DmFileMapper fm;
  fm.Init(rh->GetDm(), rh->GetCommandEnv(), rh->GetCaller(), kDmAccessRead, e);
  if (e->Test()) return;

  int printed = 0;
  GrepBlocks blocks;
  for (int i = 0; i < args.Count(); ++i) {
    Error ae;
    const StrPtr* arg = args.Arg(i);
    fm.SetArg(arg, s.allRevs ? kDmArgPendingAtOrBefore : kDmArgPending, &ae);
    if (rh->ReportIfError(&ae)) continue;
    DmpGrep grep(&fm, s.allRevs, s.allTypes, e);
    if (e->Test()) break;
    while (!rh->Cancelled(0)) {
      DmrRev* rev = grep.Next();
      if (!rev) break;
      SearchRevision(rh, s, matcher, *rev, blocks, printed, e);
      if (e->Test()) break;
      rh->WaitWhilePaused(e);
      if (e->Test()) break;
    }
    if (e->Test()) break;
    Error empty;
    grep.EmptyResult(arg, &empty);
    rh->ReportError(&empty);
    if (rh->Cancelled(0)) break;
  }
  rh->EndCommand(e);
}
