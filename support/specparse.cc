/*
 * Reads a form's text into fields and values with a table-driven scanner. GetToken looks up the
 * current state and character class, takes the next state and runs the action, until an action
 * yields a tag, a value or an end. The state is kept between calls, so the caller must ask for a
 * tag first and then for its values, saying whether the field is a text block. Parse does this
 * field by field, checks the values and hands them to the data.
 */
#include "support/specparse.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "support/debug.h"
#include "support/error.h"
#include "support/msgdb.h"
#include "support/spec.h"
#include "support/specdata.h"
#include "support/tunable.h"

namespace {

enum Action {
  aEOS,
  aADVANCE,
  aADVANCE_BLANK,
  aCOMMENT,
  aDONE_VALUES,
  aERROR,
  aNO_ENDQUOTE,
  aADD_NEWLINE,
  aSAVE_START_AFTER,
  aSAVE_EOL,
  aSAVE_START,
  aRETURN_TAG,
  aRETURN_VALUE,
  aAPPEND_LINE,
  aAPPEND_LINE_NL
};

// Indexed by Action, so the order must be that of the enum; used for tracing.
const char* const kActionName[] = {
    "EOS",          "advance",   "advance blank",          "comment",  "done values",
    "error",        "no endquote", "add newline",          "save start after advance",
    "save eol",     "save start", "return tag",            "return value",
    "append line",  "append line + nl"};

const char* const kStateName[] = {"START", "TAG",    "tTAGV", "tVAL",  "tLOOK", "tIND",
                                  "QUOTE", "QUOTE2", "bTAGV", "bVAL",  "bLOOK", "bIND"};

const char* const kClassName[] = {"sp", "nl", ":", "#", "\"", "*", "EOS"};

struct Transition {
  SpecParse::State next;
  Action action;
};

using S = SpecParse;

// [state][class]: sp, nl, ":", "#", "\"", "*", EOS.
const Transition kTable[12][7] = {
    // START
    {{S::START, aADVANCE}, {S::START, aADVANCE}, {S::START, aERROR}, {S::START, aCOMMENT},
     {S::TAG, aSAVE_START}, {S::TAG, aSAVE_START}, {S::START, aEOS}},
    // TAG
    {{S::START, aERROR}, {S::START, aERROR}, {S::tTAGV, aRETURN_TAG}, {S::START, aERROR},
     {S::TAG, aADVANCE}, {S::TAG, aADVANCE}, {S::START, aERROR}},
    // tTAGV
    {{S::tTAGV, aADVANCE}, {S::tLOOK, aADVANCE}, {S::tVAL, aSAVE_START}, {S::tTAGV, aCOMMENT},
     {S::QUOTE, aSAVE_START}, {S::tVAL, aSAVE_START}, {S::START, aERROR}},
    // tVAL
    {{S::tVAL, aADVANCE_BLANK}, {S::tLOOK, aRETURN_VALUE}, {S::tVAL, aADVANCE},
     {S::tLOOK, aRETURN_VALUE}, {S::QUOTE, aADVANCE}, {S::tVAL, aADVANCE},
     {S::tLOOK, aRETURN_VALUE}},
    // tLOOK
    {{S::tIND, aSAVE_START_AFTER}, {S::tLOOK, aADD_NEWLINE}, {S::START, aERROR},
     {S::tLOOK, aCOMMENT}, {S::START, aDONE_VALUES}, {S::START, aDONE_VALUES},
     {S::START, aDONE_VALUES}},
    // tIND
    {{S::tIND, aSAVE_START_AFTER}, {S::tLOOK, aADD_NEWLINE}, {S::tVAL, aADVANCE},
     {S::tLOOK, aCOMMENT}, {S::QUOTE, aADVANCE}, {S::tVAL, aADVANCE}, {S::START, aERROR}},
    // QUOTE
    {{S::QUOTE, aADVANCE}, {S::QUOTE2, aSAVE_EOL}, {S::QUOTE, aADVANCE}, {S::QUOTE, aADVANCE},
     {S::tVAL, aADVANCE}, {S::QUOTE, aADVANCE}, {S::QUOTE2, aSAVE_EOL}},
    // QUOTE2
    {{S::QUOTE2, aADVANCE}, {S::QUOTE2, aADVANCE}, {S::QUOTE2, aADVANCE}, {S::QUOTE2, aADVANCE},
     {S::tVAL, aADVANCE}, {S::QUOTE2, aADVANCE}, {S::QUOTE, aNO_ENDQUOTE}},
    // bTAGV
    {{S::bTAGV, aADVANCE}, {S::bLOOK, aADVANCE}, {S::bVAL, aSAVE_START}, {S::bVAL, aSAVE_START},
     {S::bVAL, aSAVE_START}, {S::bVAL, aSAVE_START}, {S::START, aERROR}},
    // bVAL
    {{S::bVAL, aADVANCE}, {S::bLOOK, aAPPEND_LINE}, {S::bVAL, aADVANCE}, {S::bVAL, aADVANCE},
     {S::bVAL, aADVANCE}, {S::bVAL, aADVANCE}, {S::bLOOK, aAPPEND_LINE_NL}},
    // bLOOK
    {{S::bIND, aSAVE_START_AFTER}, {S::bLOOK, aADD_NEWLINE}, {S::START, aERROR},
     {S::bLOOK, aCOMMENT}, {S::START, aDONE_VALUES}, {S::START, aDONE_VALUES},
     {S::START, aDONE_VALUES}},
    // bIND
    {{S::bIND, aADVANCE}, {S::bLOOK, aADD_NEWLINE}, {S::bVAL, aADVANCE}, {S::bVAL, aADVANCE},
     {S::bVAL, aADVANCE}, {S::bVAL, aADVANCE}, {S::START, aERROR}},
};

}  // namespace

void SpecChar::Set(const char* buf) {
  p = buf;
  line = 1;
  Classify();
}

void SpecChar::Advance() {
  // The end is not passed, so reading on keeps giving cEOS. A newline is counted when it is left,
  // so at a newline the number is still that of the line it ends.
  if (!*p) return;
  if (*p == '\n') ++line;
  ++p;
  Classify();
}

void SpecChar::Classify() {
  switch (*p) {
    case ' ':
    case '\t':
    // A carriage return counts as a blank, so one before a newline is dropped from the end of a
    // one-line value.
    case '\r':
      cc = cSPACE;
      break;
    case '\n':
      cc = cNL;
      break;
    case ':':
      cc = cCOLON;
      break;
    case '#':
      cc = cPOUND;
      break;
    case '"':
      cc = cQUOTE;
      break;
    case 0:
      cc = cEOS;
      break;
    default:
      cc = cMISC;
      break;
  }
}

const char* SpecChar::CharName() const { return kClassName[cc]; }

SpecParse::SpecParse(const char* buf) : state(START), addNls(0) {
  c.Set(buf);
  // Tokens are pointers into buf, which must outlive the parser.
  tokStart = tokEnd = eolSave = c.p;
}

// Returns 0 at the end or on an error, 1 for a tag, 2 for a value and 3 when the field has no more
// values. A text block comes back whole as one value.
int SpecParse::GetToken(int isText, StrBuf* value, Error* e) {
  if (isText) {
    value->Clear();
    value->Terminate();
    addNls = 0;
  }
  const bool trace = qxtunable.Get(DT_SPEC) >= 5;

  for (;;) {
    // A tag leaves the scanner in tTAGV whatever the field's type; the caller knows the type, so a
    // block switches to the b states here.
    if (isText && state == tTAGV) state = bTAGV;
    const Transition& t = kTable[state][c.cc];
    if (trace)
      qxdebug.printf("x[%s][%s] -> %s\n", kStateName[state], c.CharName(), kActionName[t.action]);
    state = t.next;

    switch (t.action) {
      case aEOS:
        return 0;
      case aADVANCE:
        c.Advance();
        tokEnd = c.p;
        break;
      // tokEnd stays behind, so trailing blanks are left out; a later character of the value moves
      // it past the blanks in between.
      case aADVANCE_BLANK:
        c.Advance();
        break;
      case aCOMMENT:
        while (c.cc != SpecChar::cNL && c.cc != SpecChar::cEOS) c.Advance();
        break;
      case aDONE_VALUES:
        return isText ? 2 : 3;
      case aERROR: {
        StrRef tok(tokStart, static_cast<int>(tokEnd - tokStart));
        StrBuf arg(tok);
        e->Set(MsgDb::Syntax) << arg;
        return 0;
      }
      case aNO_ENDQUOTE: {
        StrBuf arg;
        arg.Set(tokStart, static_cast<int>(eolSave - tokStart));
        e->Set(MsgDb::NoEndQuote) << arg;
        return 0;
      }
      case aADD_NEWLINE:
        c.Advance();
        // Empty lines are held back until more text follows, so those at the end of a block are
        // dropped.
        if (isText) ++addNls;
        break;
      // In a block this runs for the first blank of a line alone, so one tab goes and deeper
      // indentation stays.
      case aSAVE_START_AFTER:
        c.Advance();
        tokStart = tokEnd = c.p;
        break;
      case aSAVE_EOL:
        // The first line end inside a quote is kept, so a missing end quote is reported with the
        // text up to there, not the rest of the form.
        eolSave = c.p;
        break;
      case aSAVE_START:
        tokStart = c.p;
        c.Advance();
        tokEnd = c.p;
        break;
      case aRETURN_TAG:
        value->Set(tokStart, static_cast<int>(tokEnd - tokStart));
        c.Advance();
        return 1;
      case aRETURN_VALUE:
        // The newline or "#" that ended the value stays unread: from "a # note" the value is "a",
        // and the next call skips the comment.
        value->Set(tokStart, static_cast<int>(tokEnd - tokStart));
        return 2;
      case aAPPEND_LINE:
        // Advancing first takes the newline into the line. An indented "one", an empty line and an
        // indented "two" add up to "one\n\ntwo\n".
        c.Advance();
        for (; addNls; --addNls) value->Append("\n");
        value->Append(tokStart, static_cast<unsigned long>(c.p - tokStart));
        break;
      // The last line lacks a newline, so one is added; the class is still cEOS, and the next
      // round returns the block.
      case aAPPEND_LINE_NL:
        for (; addNls; --addNls) value->Append("\n");
        value->Append(tokStart, static_cast<unsigned long>(c.p - tokStart));
        value->Append("\n");
        break;
    }
  }
}

void SpecParse::ErrorLine(Error* e) { e->Set(MsgDb::LineNo) << c.line; }

void Spec::Parse(const char* buf, SpecData* data, Error* e, int validate) {
  std::vector<int> counts(Count(), 0);
  SpecParse parse(buf);
  StrBuf token;

  for (;;) {
    if (parse.GetToken(0, &token, e) != 1) {
      if (e->Test()) break;
      // A missing required field belongs to no line, so this path returns without ErrorLine.
      if (validate) {
        counts.resize(Count(), 0);
        for (int i = 0; i < Count(); ++i) {
          if (Get(i)->IsRequired() && !counts[i]) {
            e->Set(MsgDb::FieldMissing) << Get(i)->tag;
            break;
          }
        }
      }
      return;
    }

    SpecElem* d = Find(token, e);
    if (!d) break;

    // The data may add fields while it takes values (a form that defines
    // fields); their counts start at zero.
    if (d->index >= static_cast<int>(counts.size())) counts.resize(Count(), 0);
    const int isText = d->IsText();
    while (parse.GetToken(isText, &token, e) == 2) {
      // Counts run over the whole form: a list tag that appears twice goes on numbering where it
      // stopped, and a second value of another field is an error. The reference holds because
      // counts is not resized inside this loop.
      int& n = counts[d->index];
      if (n && !d->IsList()) {
        e->Set(MsgDb::Field2Many) << d->tag;
        break;
      }
      // CheckValue may rewrite the token in the allowed spelling, so it comes before SetLine.
      if (validate && !d->CheckValue(token)) {
        e->Set(MsgDb::FieldBadVal) << d->tag << d->values;
        break;
      }
      data->SetLine(d, n++, &token, e);
      if (!isText && !e->Test() && parse.CommentCut()) data->CommentCut(d, e);
      if (isText || e->Test()) break;
    }
    if (e->Test()) break;
  }
  parse.ErrorLine(e);
}

namespace {

// The tag of the last field of a form text (the first one with first), as
// the definition spells it, or empty; values are read past so that the
// lines of a block are not taken for tags.
StrBuf FieldTag(const Spec& spec, const char* text, bool first) {
  SpecParse p(text);
  StrBuf token, tag;
  Error ignored;
  // An error ends the scan and leaves the last tag found; an unknown tag counts too, as written.
  while (!ignored.Test() && p.GetToken(0, &token, &ignored) == 1) {
    const SpecElem* d = spec.Find(token);
    tag = d ? d->tag : token;
    if (first) break;
    const int isText = d && d->IsText();
    while (p.GetToken(isText, &token, &ignored) == 2 && !isText) {
    }
  }
  return tag;
}

}  // namespace

void Spec::Parse(const StrPtr& text, SpecData* data, Error* e, int validate) {
  const char* start = text.Text();
  const char* nul = static_cast<const char*>(std::memchr(start, 0, text.Length()));
  // The overload called here reads up to a NUL, so the byte after the counted text must be one.
  if (!nul) {
    Parse(start, data, e, validate);
    return;
  }
  // The field holding it: the last one begun before it, else the one it
  // stands in front of.
  StrBuf before, after;
  before.Set(start, static_cast<int>(nul - start));
  after.Set(nul + 1, static_cast<int>(text.Length() - (nul + 1 - start)));
  StrBuf field = FieldTag(*this, before.Text(), false);
  if (!field.Length()) field = FieldTag(*this, after.Text(), true);
  if (field.Length()) e->Set(MsgDb::FieldNul) << field;
  else e->Set(MsgDb::FormNul);
  e->Set(MsgDb::LineNo) << static_cast<int>(1 + std::count(start, nul, '\n'));
}
