// The server's line matcher: a fixed-string matcher and a backtracking
// regular-expression matcher (alternation, groups, "*", "+", "?", ".",
// anchors, bracket sets, "\<" and "\>") behind one interface, and the
// RegexMatcher holder that picks one by flags. Each works on one line at a
// time, a counted buffer whose bytes (NUL among them) are all its text. Matching is bounded: a pattern whose
// backtracking would run away on a line stops with an error instead.
// Every object keeps its own state; one thread per object.

#ifndef QX_SERVER_RH_REGEXMATCHER_H
#define QX_SERVER_RH_REGEXMATCHER_H

#include "support/strbuf.h"

class Error;
struct RegexProgram;

// A compiled program and the state of one compilation or one match.
class RegexEngine {
 public:
  RegexEngine();
  ~RegexEngine();
  RegexEngine(const RegexEngine&) = delete;
  RegexEngine& operator=(const RegexEngine&) = delete;

  // Replaces the program; on failure there is none.
  void Compile(const char* pattern, Error* e);
  // 1 when the length bytes at text hold a match, else 0 (also on
  // failure, with e set).
  int Exec(const char* text, int length, Error* e);
  // The steps every Exec from now on may take together (negative: no
  // bound beyond each line's own); an Exec that would pass them fails as
  // one passing its own bound does, and TotalPassed then holds.
  void SetTotalBudget(long long steps) {
    totalLeft = steps;
    totalPassed = 0;
  }
  bool TotalPassed() const { return totalPassed != 0; }
  // 1 when the program matches at position, a byte of the text the
  // running Exec was given; records the whole match.
  int Try(const char* position);
  // The whole match of the last success; null without a program.
  const char* MatchStart() const;
  const char* MatchEnd() const;
  // A literal that every match holds, where Exec on a line of at most
  // longest bytes without it returns 0 and sets no error: such lines may
  // be passed over. Null when the program has none.
  const char* Needle(int longest, int* length) const;

 private:
  // Compilation: each returns the offset of the node it made, or -1.
  int Reg(int paren, int* flags);
  int Branch(int* flags);
  int Piece(int* flags);
  int Atom(int* flags);
  int Node(char op);
  void Byte(char b);
  void Insert(char op, int operand);
  void Tail(int node, int value);
  void OpTail(int node, int value);
  int Next(int node) const;
  void Fail(const char* text);
  // The nodes of the program when it has neither a loop nor a choice
  // (each Try then visits each node at most once), else -1.
  int StraightNodes() const;

  // Matching.
  int ExecLine(const char* text, int length);
  int Match(int node);
  int Repeat(int node);

  RegexProgram* prog;
  Error* error;
  const char* parse;
  int groups;
  // Pass 1 only counts; pass 2 writes into code.
  int sizing;
  int emit;
  long size;
  char* code;
  // A literal of the straight program's top-level chain, or null; and
  // the nodes one Try may visit.
  const char* straightLiteral;
  int straightLength;
  int straightNodes;
  const char* input;
  const char* bol;
  const char* eol;
  // Work and recursion of the match under way.
  long long steps;
  long long budget;
  int depth;
  int aborted;
  // What is left of the bound of every Exec together, negative for none;
  // whether the budget of the match under way is what is left of it, and
  // whether a match passed it.
  long long totalLeft;
  int budgetIsTotal;
  int totalPassed;
};

class RegexBase {
 public:
  explicit RegexBase(int flags) : flags(flags) {}
  virtual ~RegexBase() {}
  RegexBase(const RegexBase&) = delete;
  RegexBase& operator=(const RegexBase&) = delete;

  virtual void compile(const char* pattern, Error* e) = 0;
  virtual int matches(const StrPtr& text, Error* e) = 0;
  // Byte offsets of the last match in its line; end is one past it.
  virtual int matchBegin() const = 0;
  virtual int matchEnd() const = 0;
  // See RegexMatcher::Needle; inversion is the holder's.
  virtual StrRef needle(int longest) const = 0;
  // See RegexMatcher::SetTotalBudget; a fixed string takes no steps.
  virtual void SetTotalBudget(long long) {}
  virtual bool TotalPassed() const { return false; }

  const StrBuf& pattern() const { return stored; }

 protected:
  StrBuf stored;
  int flags;
};

class RegexFixed : public RegexBase {
 public:
  explicit RegexFixed(int flags) : RegexBase(flags), begin(0), end(0) {}
  void compile(const char* pattern, Error* e) override;
  int matches(const StrPtr& text, Error* e) override;
  int matchBegin() const override { return begin; }
  int matchEnd() const override { return end; }
  StrRef needle(int longest) const override;

 private:
  int begin;
  int end;
};

class Regex : public RegexBase {
 public:
  explicit Regex(int flags) : RegexBase(flags), subject(nullptr) {}
  void compile(const char* pattern, Error* e) override;
  int matches(const StrPtr& text, Error* e) override;
  int matchBegin() const override;
  int matchEnd() const override;
  StrRef needle(int longest) const override;
  void SetTotalBudget(long long steps) override { engine.SetTotalBudget(steps); }
  bool TotalPassed() const override { return engine.TotalPassed(); }

 private:
  RegexEngine engine;
  StrBuf upper;
  // The text the last match ran on, or null.
  const char* subject;
};

class RegexMatcher {
 public:
  enum {
    kFixed = 0x01,
    kBasic = 0x02,
    kExtended = 0x04,
    kPerl = 0x08,
    kInvert = 0x10,
    kIgnoreCase = 0x20,
  };

  explicit RegexMatcher(int flags);
  ~RegexMatcher() { delete matcher; }
  RegexMatcher(const RegexMatcher&) = delete;
  RegexMatcher& operator=(const RegexMatcher&) = delete;

  // A pattern without a byte that the expression syntax reads as more than
  // itself is matched as a fixed string (Flags() then has kFixed), with the
  // same matches and positions.
  void compile(const char* pattern, Error* e);
  int matches(const StrPtr& text, Error* e) { return matcher->matches(text, e); }
  int matchBegin() const { return flags & kInvert ? 0 : matcher->matchBegin(); }
  int matchEnd() const { return flags & kInvert ? 0 : matcher->matchEnd(); }
  const StrBuf& pattern() const { return matcher->pattern(); }
  int Flags() const { return flags; }
  // Bytes that every matching line of at most longest bytes holds, where
  // matching such a line without them gives no match and no error, so
  // that a caller may pass over the lines without them unmatched. Empty
  // when there are none (always with kInvert or kIgnoreCase).
  StrRef Needle(int longest) const {
    return flags & kInvert ? StrRef() : matcher->needle(longest);
  }
  // The matching steps all the matches from now on may take together
  // (negative: none beyond each line's own), whatever matcher the pattern
  // chooses; a match that would pass them fails, and TotalPassed holds.
  void SetTotalBudget(long long steps) {
    total = steps;
    matcher->SetTotalBudget(steps);
  }
  bool TotalPassed() const { return matcher->TotalPassed(); }

 private:
  RegexBase* matcher;
  long long total = -1;
  int flags;
  // The flags the matcher was made with, before a pattern chose.
  int asked;
};

#endif
