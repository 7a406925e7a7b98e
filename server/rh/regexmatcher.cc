#include "server/rh/regexmatcher.h"

#include <ctype.h>
#include <stdlib.h>
#include <string.h>

#include "support/error.h"
#include "support/msgsupp.h"

// The compiled program: one block, the match positions and search hints
// first, the byte code after them. Byte code starts with kMagic; each node
// is an opcode, a two-byte next offset (high byte first, 0 for none,
// counted backwards for OpBack) and, for the string nodes, a
// NUL-terminated operand.
struct RegexProgram {
  const char* start[10];
  const char* end[10];
  char first;
  char anchored;
  const char* must;
  int mustLength;
  char code[1];
};

namespace {

constexpr unsigned char kMagic = 0x9C;
constexpr int kGroups = 10;
// Next offsets are 16 bits.
constexpr long kMaxProgram = 32767;

// Nodes visited in one Exec, over all start positions, and nested
// recursion of one match: beyond either the pattern is refused for the
// line rather than left to run away or overflow the stack (a repeated
// group nests about four calls a byte; the depth allowed fits an 8 MiB
// stack even with the sanitizers' larger frames). The work
// allowed grows with the square of the line, so that a pattern that
// backtracks over the line from every start (".*x.*y") still finishes.
constexpr long long kMinSteps = 1000000;
constexpr long long kMaxSteps = 256000000;
constexpr int kMaxDepth = 20000;

long long StepBudget(int length) {
  long long n = length;
  long long budget = kMinSteps + 16 * n * n;
  return budget < kMaxSteps ? budget : kMaxSteps;
}

enum : char {
  OpEnd = 0,
  OpLineStart = 1,
  OpLineEnd = 2,
  OpAnyChar = 3,
  OpAnyOf = 4,
  OpAnyBut = 5,
  OpBranch = 6,
  OpBack = 7,
  OpLiteral = 8,
  OpEmpty = 9,
  OpStar = 10,
  OpPlus = 11,
  OpWordStart = 12,
  OpWordEnd = 13,
  OpOpen = 20,
  OpClose = 30,
};

// Flags of a parse step.
constexpr int kHasWidth = 1;
constexpr int kSimple = 2;
constexpr int kStartsRepeat = 4;

bool IsMulti(char c) { return c == '*' || c == '+' || c == '?'; }

bool IsWordByte(char c) {
  unsigned char u = static_cast<unsigned char>(c);
  return isalnum(u) || c == '_';
}

// Where a literal run stops.
bool EndsRun(const char* p) {
  switch (*p) {
    case '\0': case '\n': case '$': case '(': case ')': case '.':
    case '[': case '^': case '|': case '*': case '+': case '?':
      return true;
    case '\\':
      return p[1] == '\0' || p[1] == '<' || p[1] == '>';
    default:
      return false;
  }
}

// Whether a byte of the line is in a bracket set; a set never holds the
// NUL byte (it ends the set's text), so a NUL of the line is in none.
bool InSet(const char* set, char c) { return c != '\0' && strchr(set, c) != nullptr; }

int DifferentBytes(const char* p, int n) {
  bool seen[256] = {};
  int different = 0;
  for (int i = 0; i < n; ++i) {
    unsigned char c = static_cast<unsigned char>(p[i]);
    different += !seen[c];
    seen[c] = true;
  }
  return different;
}

int Op(const char* code, int node) { return static_cast<unsigned char>(code[node]); }
int Operand(int node) { return node + 3; }

}  // namespace

RegexEngine::RegexEngine()
    : prog(nullptr),
      error(nullptr),
      parse(nullptr),
      groups(0),
      sizing(0),
      emit(0),
      size(0),
      code(nullptr),
      straightLiteral(nullptr),
      straightLength(0),
      straightNodes(0),
      input(nullptr),
      bol(nullptr),
      eol(nullptr),
      steps(0),
      budget(0),
      depth(0),
      aborted(0),
      totalLeft(-1),
      budgetIsTotal(0),
      totalPassed(0) {}

RegexEngine::~RegexEngine() { free(prog); }

void RegexEngine::Fail(const char* text) {
  if (error && !error->Test()) error->Set(MsgSupp::RegexError) << text;
}

const char* RegexEngine::MatchStart() const { return prog ? prog->start[0] : nullptr; }
const char* RegexEngine::MatchEnd() const { return prog ? prog->end[0] : nullptr; }

const char* RegexEngine::Needle(int longest, int* length) const {
  *length = 0;
  if (!prog) return nullptr;
  // Exec looks for the required literal before anything else.
  if (prog->must) {
    *length = prog->mustLength;
    return prog->must;
  }
  // A straight program visits at most its nodes from each of the line's
  // starts: within the least budget, a line without the literal fails
  // quietly.
  if (!straightLiteral || (static_cast<long long>(longest) + 1) * straightNodes > kMinSteps)
    return nullptr;
  *length = straightLength;
  return straightLiteral;
}

int RegexEngine::StraightNodes() const {
  int nodes = 0;
  for (int at = 1; at < emit; ++nodes) {
    int op = Op(code, at);
    if (op == OpStar || op == OpPlus || op == OpBack) return -1;
    if (op == OpBranch) {
      int next = Next(at);
      if (next >= 0 && Op(code, next) == OpBranch) return -1;
    }
    at += 3;
    if (op == OpLiteral || op == OpAnyOf || op == OpAnyBut) at += static_cast<int>(strlen(code + at)) + 1;
  }
  return nodes;
}

void RegexEngine::Byte(char b) {
  if (sizing) ++size;
  else code[emit] = b;
  ++emit;
}

int RegexEngine::Node(char op) {
  int at = emit;
  Byte(op);
  Byte(0);
  Byte(0);
  return at;
}

void RegexEngine::Insert(char op, int operand) {
  if (sizing) {
    size += 3;
    emit += 3;
    return;
  }
  memmove(code + operand + 3, code + operand, static_cast<size_t>(emit - operand));
  emit += 3;
  code[operand] = op;
  code[operand + 1] = 0;
  code[operand + 2] = 0;
}

int RegexEngine::Next(int node) const {
  if (sizing || node < 0) return -1;
  int offset = (static_cast<unsigned char>(code[node + 1]) << 8) |
               static_cast<unsigned char>(code[node + 2]);
  if (!offset) return -1;
  return Op(code, node) == OpBack ? node - offset : node + offset;
}

void RegexEngine::Tail(int node, int value) {
  if (sizing || node < 0) return;
  int scan = node;
  for (int next; (next = Next(scan)) >= 0;) scan = next;
  int offset = Op(code, scan) == OpBack ? scan - value : value - scan;
  code[scan + 1] = static_cast<char>((offset >> 8) & 0xff);
  code[scan + 2] = static_cast<char>(offset & 0xff);
}

void RegexEngine::OpTail(int node, int value) {
  if (sizing || node < 0 || Op(code, node) != OpBranch) return;
  Tail(Operand(node), value);
}

void RegexEngine::Compile(const char* pattern, Error* e) {
  error = e;
  free(prog);
  prog = nullptr;
  straightLiteral = nullptr;
  straightLength = 0;
  straightNodes = 0;
  if (!pattern) {
    Fail("NULL argument");
    return;
  }

  int flags = 0;
  parse = pattern;
  groups = 1;
  sizing = 1;
  size = 0;
  emit = 0;
  Byte(static_cast<char>(kMagic));
  if (Reg(0, &flags) < 0) return;
  if (size >= kMaxProgram) {
    Fail("regexp too big");
    return;
  }

  RegexProgram* p = static_cast<RegexProgram*>(malloc(sizeof(RegexProgram) + size));
  if (!p) {
    Fail("out of space");
    return;
  }
  memset(p, 0, sizeof(RegexProgram));
  code = p->code;
  parse = pattern;
  groups = 1;
  sizing = 0;
  emit = 0;
  Byte(static_cast<char>(kMagic));
  if (Reg(0, &flags) < 0) {
    free(p);
    code = nullptr;
    return;
  }

  // Search hints, from the single top-level alternative when there is one.
  int scan = 1;
  int after = Next(scan);
  if (after >= 0 && Op(code, after) == OpEnd) {
    scan = Operand(scan);
    if (Op(code, scan) == OpLiteral) p->first = code[Operand(scan)];
    else if (Op(code, scan) == OpLineStart) p->anchored = 1;
    const char* longest = nullptr;
    int length = 0;
    // The straight literal is the one of most different bytes (then the
    // longest): a block search skips further with it than with a long run
    // of one byte, and stops at fewer lines that do not match.
    const char* varied = nullptr;
    int variedLength = 0;
    int variedBytes = 0;
    for (; scan >= 0; scan = Next(scan)) {
      if (Op(code, scan) != OpLiteral) continue;
      const char* literal = code + Operand(scan);
      int n = static_cast<int>(strlen(literal));
      if (n >= length) {
        longest = literal;
        length = n;
      }
      int bytes = DifferentBytes(literal, n);
      if (bytes > variedBytes || (bytes == variedBytes && n >= variedLength)) {
        varied = literal;
        variedLength = n;
        variedBytes = bytes;
      }
    }
    if (flags & kStartsRepeat) {
      p->must = longest;
      p->mustLength = length;
    }
    straightNodes = StraightNodes();
    if (straightNodes >= 0) {
      straightLiteral = varied;
      straightLength = variedLength;
    }
  }
  prog = p;
}

int RegexEngine::Reg(int paren, int* flags) {
  *flags = kHasWidth;
  int ret = -1;
  int number = 0;
  if (paren) {
    if (groups >= kGroups) {
      Fail("too many ()");
      return -1;
    }
    number = groups++;
    ret = Node(static_cast<char>(OpOpen + number));
  }

  int branchFlags = 0;
  int br = Branch(&branchFlags);
  if (br < 0) return -1;
  if (ret >= 0) Tail(ret, br);
  else ret = br;
  if (!(branchFlags & kHasWidth)) *flags &= ~kHasWidth;
  *flags |= branchFlags & kStartsRepeat;
  while (*parse == '|' || *parse == '\n') {
    ++parse;
    br = Branch(&branchFlags);
    if (br < 0) return -1;
    Tail(ret, br);
    if (!(branchFlags & kHasWidth)) *flags &= ~kHasWidth;
    *flags |= branchFlags & kStartsRepeat;
  }

  int ender = Node(paren ? static_cast<char>(OpClose + number) : static_cast<char>(OpEnd));
  Tail(ret, ender);
  for (int b = ret; b >= 0; b = Next(b)) OpTail(b, ender);

  if (paren) {
    if (*parse++ != ')') {
      Fail("unmatched ()");
      return -1;
    }
  } else if (*parse != '\0') {
    Fail(*parse == ')' ? "unmatched ()" : "junk on end");
    return -1;
  }
  return ret;
}

int RegexEngine::Branch(int* flags) {
  *flags = 0;
  int ret = Node(OpBranch);
  int chain = -1;
  int any = 0;
  while (*parse != '\0' && *parse != ')' && *parse != '\n' && *parse != '|') {
    int pieceFlags = 0;
    int latest = Piece(&pieceFlags);
    if (latest < 0) return -1;
    *flags |= pieceFlags & kHasWidth;
    if (!any) *flags |= pieceFlags & kStartsRepeat;
    else Tail(chain, latest);
    chain = latest;
    any = 1;
  }
  if (!any) Node(OpEmpty);
  return ret;
}

int RegexEngine::Piece(int* flags) {
  int atomFlags = 0;
  int ret = Atom(&atomFlags);
  if (ret < 0) return -1;
  char op = *parse;
  if (!IsMulti(op)) {
    *flags = atomFlags;
    return ret;
  }
  if (!(atomFlags & kHasWidth) && op != '?') {
    Fail("*+ operand could be empty");
    return -1;
  }
  *flags = op != '+' ? kStartsRepeat : kHasWidth;

  if (op == '*' && (atomFlags & kSimple)) {
    Insert(OpStar, ret);
  } else if (op == '*') {
    // x* as (x&|): a loop back to the branch, or nothing.
    Insert(OpBranch, ret);
    OpTail(ret, Node(OpBack));
    OpTail(ret, ret);
    Tail(ret, Node(OpBranch));
    Tail(ret, Node(OpEmpty));
  } else if (op == '+' && (atomFlags & kSimple)) {
    Insert(OpPlus, ret);
  } else if (op == '+') {
    // x+ as x(&|): after x, loop back or go on.
    int next = Node(OpBranch);
    Tail(ret, next);
    Tail(Node(OpBack), ret);
    Tail(next, Node(OpBranch));
    Tail(ret, Node(OpEmpty));
  } else {
    // x? as (x|).
    Insert(OpBranch, ret);
    Tail(ret, Node(OpBranch));
    int next = Node(OpEmpty);
    Tail(ret, next);
    OpTail(ret, next);
  }
  ++parse;
  if (IsMulti(*parse)) {
    Fail("nested *?+");
    return -1;
  }
  return ret;
}

int RegexEngine::Atom(int* flags) {
  *flags = 0;
  int ret = -1;
  char c = *parse++;
  switch (c) {
    case '^':
      return Node(OpLineStart);
    case '$':
      return Node(OpLineEnd);
    case '.':
      *flags |= kHasWidth | kSimple;
      return Node(OpAnyChar);
    case '[': {
      if (*parse == '^') {
        ret = Node(OpAnyBut);
        ++parse;
      } else {
        ret = Node(OpAnyOf);
      }
      if (*parse == ']' || *parse == '-') Byte(*parse++);
      while (*parse != '\0' && *parse != ']') {
        if (*parse != '-') {
          Byte(*parse++);
          continue;
        }
        ++parse;
        if (*parse == ']' || *parse == '\0') {
          Byte('-');
          continue;
        }
        int from = static_cast<unsigned char>(parse[-2]) + 1;
        int to = static_cast<unsigned char>(*parse);
        if (from > to + 1) {
          Fail("invalid [] range");
          return -1;
        }
        for (; from <= to; ++from) Byte(static_cast<char>(from));
        ++parse;
      }
      Byte('\0');
      if (*parse != ']') {
        Fail("unmatched []");
        return -1;
      }
      ++parse;
      *flags |= kHasWidth | kSimple;
      return ret;
    }
    case '(': {
      int groupFlags = 0;
      ret = Reg(1, &groupFlags);
      if (ret < 0) return -1;
      *flags |= groupFlags & (kHasWidth | kStartsRepeat);
      return ret;
    }
    case '\0':
    case '|':
    case '\n':
    case ')':
      Fail("internal urp");
      return -1;
    case '?':
    case '+':
    case '*':
      Fail("?+* follows nothing");
      return -1;
    case '\\':
      if (*parse == '\0') {
        Fail("trailing \\");
        return -1;
      }
      if (*parse == '<' || *parse == '>') {
        return Node(*parse++ == '<' ? OpWordStart : OpWordEnd);
      }
      break;
    default:
      break;
  }

  // A literal run of ordinary bytes and escapes. Before a multiplier the
  // last byte is left for an atom of its own, so that only it repeats.
  --parse;
  const char* p = parse;
  const char* last = p;
  int length = 0;
  while (!EndsRun(p)) {
    last = p;
    p += *p == '\\' ? 2 : 1;
    ++length;
  }
  if (length > 1 && IsMulti(*p)) {
    p = last;
    --length;
  }
  ret = Node(OpLiteral);
  while (parse < p) {
    if (*parse == '\\') ++parse;
    Byte(*parse++);
  }
  Byte('\0');
  *flags |= kHasWidth;
  if (length == 1) *flags |= kSimple;
  return ret;
}

int RegexEngine::Exec(const char* text, int length, Error* e) {
  error = e;
  steps = 0;
  budgetIsTotal = 0;
  const int hit = ExecLine(text, length);
  if (totalLeft >= 0) {
    if (aborted && budgetIsTotal && steps > budget) totalPassed = 1;
    totalLeft = steps < totalLeft ? totalLeft - steps : 0;
  }
  return hit;
}

int RegexEngine::ExecLine(const char* text, int length) {
  if (!prog || !text || length < 0) {
    Fail("Null parameter");
    return 0;
  }
  code = prog->code;
  if (static_cast<unsigned char>(code[0]) != kMagic) {
    Fail("corrupted program");
    return 0;
  }
  // A line without a match has no match positions, whichever shortcut
  // found that out.
  prog->start[0] = prog->end[0] = nullptr;
  const char* end = text + length;
  if (prog->must && !memmem(text, static_cast<size_t>(length), prog->must,
                            static_cast<size_t>(prog->mustLength)))
    return 0;

  bol = text;
  eol = end;
  budget = StepBudget(length);
  if (totalLeft >= 0 && totalLeft < budget) {
    budget = totalLeft;
    budgetIsTotal = 1;
  }
  aborted = 0;
  if (prog->anchored) return Try(text);
  const char* s = text;
  if (prog->first) {
    while ((s = static_cast<const char*>(memchr(s, prog->first, static_cast<size_t>(end - s))))) {
      if (Try(s)) return 1;
      if (aborted) return 0;
      ++s;
    }
    return 0;
  }
  // Every start, the end of the line included (an empty match there).
  do {
    if (Try(s)) return 1;
    if (aborted) return 0;
  } while (s++ < end);
  return 0;
}

int RegexEngine::Try(const char* at) {
  if (!prog || !bol || !at) return 0;
  input = at;
  depth = 0;
  for (int i = 0; i < kGroups; ++i) {
    prog->start[i] = nullptr;
    prog->end[i] = nullptr;
  }
  if (!Match(1)) return 0;
  prog->start[0] = at;
  prog->end[0] = input;
  return 1;
}

int RegexEngine::Match(int node) {
  if (aborted) return 0;
  if (++depth > kMaxDepth) {
    aborted = 1;
    Fail("match too complex");
    return 0;
  }
  struct Leave {
    int& d;
    ~Leave() { --d; }
  } leave{depth};

  int scan = node;
  while (scan >= 0) {
    if (++steps > budget) {
      aborted = 1;
      Fail("match too complex");
      return 0;
    }
    int next = Next(scan);
    int op = Op(code, scan);
    switch (op) {
      case OpLineStart:
        if (input != bol) return 0;
        break;
      case OpLineEnd:
        if (input != eol) return 0;
        break;
      case OpWordStart:
        if (input == eol || !IsWordByte(*input)) return 0;
        if (input > bol && IsWordByte(input[-1])) return 0;
        break;
      case OpWordEnd:
        if (input != eol && IsWordByte(*input)) return 0;
        break;
      case OpAnyChar:
        if (input == eol) return 0;
        ++input;
        break;
      case OpLiteral: {
        const char* operand = code + Operand(scan);
        size_t n = strlen(operand);
        if (static_cast<size_t>(eol - input) < n || memcmp(operand, input, n)) return 0;
        input += n;
        break;
      }
      case OpAnyOf:
        if (input == eol || !InSet(code + Operand(scan), *input)) return 0;
        ++input;
        break;
      case OpAnyBut:
        if (input == eol || InSet(code + Operand(scan), *input)) return 0;
        ++input;
        break;
      case OpEmpty:
      case OpBack:
        break;
      case OpBranch:
        if (next < 0 || Op(code, next) != OpBranch) {
          // A lone alternative: no choice to remember.
          next = Operand(scan);
        } else {
          do {
            const char* save = input;
            if (Match(Operand(scan))) return 1;
            if (aborted) return 0;
            input = save;
            scan = Next(scan);
          } while (scan >= 0 && Op(code, scan) == OpBranch);
          return 0;
        }
        break;
      case OpStar:
      case OpPlus: {
        char nextChar = next >= 0 && Op(code, next) == OpLiteral ? code[Operand(next)] : '\0';
        int least = op == OpStar ? 0 : 1;
        const char* save = input;
        int count = Repeat(Operand(scan));
        while (count >= least) {
          if (nextChar == '\0' || (input != eol && *input == nextChar)) {
            if (Match(next)) return 1;
            if (aborted) return 0;
          }
          if (++steps > budget) {
            aborted = 1;
            Fail("match too complex");
            return 0;
          }
          --count;
          input = save + count;
        }
        return 0;
      }
      case OpEnd:
        return 1;
      default:
        if (op > OpOpen && op < OpOpen + kGroups) {
          const char* save = input;
          if (!Match(next)) return 0;
          if (!prog->start[op - OpOpen]) prog->start[op - OpOpen] = save;
          return 1;
        }
        if (op > OpClose && op < OpClose + kGroups) {
          const char* save = input;
          if (!Match(next)) return 0;
          if (!prog->end[op - OpClose]) prog->end[op - OpClose] = save;
          return 1;
        }
        Fail("memory corruption");
        return 0;
    }
    scan = next;
  }
  Fail("corrupted pointers");
  return 0;
}

int RegexEngine::Repeat(int node) {
  int count = 0;
  const char* scan = input;
  const char* operand = code + Operand(node);
  switch (Op(code, node)) {
    case OpAnyChar:
      count = static_cast<int>(eol - scan);
      scan = eol;
      break;
    case OpLiteral:
      while (scan != eol && *operand == *scan) {
        ++count;
        ++scan;
      }
      break;
    case OpAnyOf:
      while (scan != eol && InSet(operand, *scan)) {
        ++count;
        ++scan;
      }
      break;
    case OpAnyBut:
      while (scan != eol && !InSet(operand, *scan)) {
        ++count;
        ++scan;
      }
      break;
    default:
      Fail("internal foulup");
      break;
  }
  input = scan;
  return count;
}

void RegexFixed::compile(const char* pattern, Error*) { stored.Set(pattern ? pattern : ""); }

int RegexFixed::matches(const StrPtr& line, Error*) {
  begin = 0;
  end = 0;
  const char* found = nullptr;
  const char* text = line.Text();
  const char* p = stored.Text();
  int n = stored.Length();
  if (!(flags & RegexMatcher::kIgnoreCase)) {
    found = static_cast<const char*>(memmem(text, static_cast<size_t>(line.Length()), p,
                                            static_cast<size_t>(n)));
  } else if (n > 0) {
    // An empty pattern has no first byte to meet, so it matches nothing.
    for (int at = 0; at + n <= line.Length() && !found; ++at) {
      const char* s = text + at;
      int i = 0;
      while (i < n &&
             toupper(static_cast<unsigned char>(s[i])) == toupper(static_cast<unsigned char>(p[i])))
        ++i;
      if (i == n) found = s;
    }
  }
  if (found) {
    begin = static_cast<int>(found - text);
    end = begin + stored.Length();
  }
  int hit = found != nullptr;
  return flags & RegexMatcher::kInvert ? !hit : hit;
}

StrRef RegexFixed::needle(int) const {
  if (flags & RegexMatcher::kIgnoreCase) return StrRef();
  return StrRef(stored.Text(), stored.Length());
}

void Regex::compile(const char* pattern, Error* e) {
  if (pattern != stored.Text()) stored.Set(pattern ? pattern : "");
  if (flags & RegexMatcher::kIgnoreCase) {
    char* t = stored.Text();
    for (int i = 0; i < stored.Length(); ++i)
      t[i] = static_cast<char>(toupper(static_cast<unsigned char>(t[i])));
  }
  engine.Compile(pattern ? stored.Text() : nullptr, e);
  subject = nullptr;
}

int Regex::matches(const StrPtr& text, Error* e) {
  const char* searched = text.Text();
  if (flags & RegexMatcher::kIgnoreCase) {
    upper.Set(text);
    char* t = upper.Text();
    for (int i = 0; i < upper.Length(); ++i)
      t[i] = static_cast<char>(toupper(static_cast<unsigned char>(t[i])));
    searched = upper.Text();
  }
  subject = searched;
  int hit = engine.Exec(searched, text.Length(), e);
  return flags & RegexMatcher::kInvert ? !hit : hit;
}

StrRef Regex::needle(int longest) const {
  if (flags & RegexMatcher::kIgnoreCase) return StrRef();
  int length = 0;
  const char* bytes = engine.Needle(longest, &length);
  return bytes ? StrRef(bytes, length) : StrRef();
}

int Regex::matchBegin() const {
  if (!subject || !engine.MatchStart()) return 0;
  return static_cast<int>(engine.MatchStart() - subject);
}

int Regex::matchEnd() const {
  if (!subject || !engine.MatchEnd()) return 0;
  return static_cast<int>(engine.MatchEnd() - subject);
}

RegexMatcher::RegexMatcher(int flags) : matcher(nullptr), flags(flags), asked(flags) {
  if (flags & kFixed) matcher = new RegexFixed(flags);
  else matcher = new Regex(flags);
}

void RegexMatcher::compile(const char* pattern, Error* e) {
  if (flags != asked) {
    flags = asked;
    delete matcher;
    matcher = flags & kFixed ? static_cast<RegexBase*>(new RegexFixed(flags)) : new Regex(flags);
    matcher->SetTotalBudget(total);
  }
  matcher->compile(pattern, e);
  // Compiled first, so that what the expression syntax refuses (a pattern
  // too long) is still refused. Ignored case keeps its own matcher.
  if (e->Test() || (flags & (kFixed | kIgnoreCase)) || !pattern || !*pattern ||
      pattern[strcspn(pattern, "\n$().[^|*+?\\")])
    return;
  flags |= kFixed;
  delete matcher;
  matcher = new RegexFixed(flags);
  matcher->compile(pattern, e);
}
