/*
 * Exercises Error as a bounded stack of messages with named arguments, and the three wire forms
 * that carry it. A message is pushed with Set, its arguments are streamed in after it, and Fmt
 * later expands the placeholders from a dictionary shared by the whole stack, newest message
 * first. Form 1 writes into a dictionary, Form 2 into a binary buffer and Form 0 into decimal
 * fields with already expanded text. An unmarshalled error may still refer to its input, so the
 * tests watch copies, Snap and the order in which inputs are destroyed.
 */
#include "support/error.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "support/msgclient.h"
#include "support/msgos.h"
#include "support/msgsupp.h"
#include "support/strdict.h"

namespace {

// Test messages: severity, generic and unique number chosen per case.
const ErrorId kInfoA = {ErrorCode(E_INFO, 0, GenericNone, 9, 1), "info a"};
// The arguments of ErrorCode are severity, argument count, generic, subsystem and the number
// within the subsystem. The last two form the unique code: 9 * 1024 + 3 = 9219 for kWarn.
const ErrorId kInfoB = {ErrorCode(E_INFO, 0, GenericNone, 9, 2), "info b"};
const ErrorId kWarn = {ErrorCode(E_WARN, 0, GenericUnknown, 9, 3), "warn %file%"};
const ErrorId kFailedUsage = {ErrorCode(E_FAILED, 0, GenericUsage, 9, 4), "usage"};
const ErrorId kFailedFault = {ErrorCode(E_FAILED, 0, GenericFault, 9, 5), "fault"};
const ErrorId kPercent = {ErrorCode(E_FAILED, 2, GenericNone, 9, 6), "100%% of %file% at %rev%"};
const ErrorId kHidden = {ErrorCode(E_FAILED, 2, GenericNone, 9, 7), "%!skip%%shown%"};
const ErrorId kTwoFiles = {ErrorCode(E_FAILED, 2, GenericNone, 9, 8), "%file% vs %file2%"};
const ErrorId kNote = {ErrorCode(E_WARN, 1, GenericNone, 9, 9), "note %path%"};

std::string Fmt(const Error& e, int opts = 0) {
  StrBuf b;
  e.Fmt(b, opts);
  return std::string(b.Text(), b.Length());
}

std::string Var(const Error& e, const char* name) {
  StrPtr* v = e.GetDict() ? e.GetDict()->GetVar(name) : nullptr;
  return v ? std::string(v->Text(), v->Length()) : "<none>";
}

TEST(Error, EmptyUntilSet) {
  Error e;
  EXPECT_EQ(e.GetSeverity(), E_EMPTY);
  EXPECT_EQ(e.GetErrorCount(), 0);
  EXPECT_EQ(e.GetId(0), nullptr);
  EXPECT_EQ(e.GetDict(), nullptr);
  EXPECT_FALSE(e.Test());
  EXPECT_TRUE(e.Ok());
  // Formatting an empty error must not touch the buffer, so a caller can format without testing
  // first.
  StrBuf b("kept");
  e.Fmt(b);
  EXPECT_STREQ(b.Text(), "kept");
}

TEST(Error, SeverityAndGenericFollowTheHighestNewest) {
  // The highest severity wins, and the generic code comes from the message that holds it. On a tie
  // the newer message decides, as in usage followed by fault. An info message does not count as a
  // failure, but a warning does.
  struct {
    std::vector<const ErrorId*> ids;
    int severity, generic;
    bool failed;
  } cases[] = {
      {{&kInfoA}, E_INFO, GenericNone, false},
      {{&kFailedUsage, &kWarn}, E_FAILED, GenericUsage, true},
      {{&kFailedUsage, &kFailedFault}, E_FAILED, GenericFault, true},
      {{&kWarn, &kInfoA}, E_WARN, GenericUnknown, true},
      {{&kInfoA, &MsgSupp::NoParm}, E_FATAL, GenericFault, true},
  };
  for (const auto& c : cases) {
    Error e;
    for (const ErrorId* id : c.ids) e.Set(*id);
    EXPECT_EQ(e.GetSeverity(), c.severity);
    EXPECT_EQ(e.GetGeneric(), c.generic);
    EXPECT_EQ(e.Test(), c.failed);
    EXPECT_EQ(e.GetErrorCount(), static_cast<int>(c.ids.size()));
  }
}

TEST(Error, ClearedErrorStartsAFreshStack) {
  Error e;
  e.Set(kWarn) << "a.c";
  e.Clear();
  EXPECT_EQ(e.GetErrorCount(), 0);
  e.Set(kInfoA);
  EXPECT_EQ(e.GetErrorCount(), 1);
  EXPECT_EQ(e.GetSeverity(), E_INFO);
  // The old argument must not show through: a Set after Clear also starts with no stored values.
  EXPECT_EQ(Var(e, "file"), "<none>");
}

TEST(Error, NineSetsKeepTheFirstSevenAndTheLast) {
  std::vector<ErrorId> ids;
  std::vector<std::string> texts;
  for (int i = 0; i < 9; ++i) texts.push_back("m" + std::to_string(i + 1));
  // The texts are complete before the first c_str() is taken. Pushing more strings could move them
  // and leave earlier ids with dangling pointers. Both vectors must outlive the Error for the same
  // reason.
  for (int i = 0; i < 9; ++i) ids.push_back({ErrorCode(E_FAILED, 0, GenericNone, 9, 100 + i), texts[i].c_str()});
  Error e;
  for (const ErrorId& id : ids) e.Set(id);
  // Eight messages fit. Once they are full, a further Set replaces the last one, so m9 takes the
  // place of m8 and the older seven stay as the history of the failure.
  ASSERT_EQ(e.GetErrorCount(), 8);
  for (int i = 0; i < 7; ++i) EXPECT_EQ(e.GetId(i)->code, ids[i].code);
  EXPECT_EQ(e.GetId(7)->code, ids[8].code);
  EXPECT_EQ(Fmt(e), "m9\nm7\nm6\nm5\nm4\nm3\nm2\nm1");
}

TEST(Error, PositionalArgumentsFillPlaceholdersInOrder) {
  Error e;
  // Two placeholders take two arguments; the third argument has nowhere to go and is dropped. The
  // doubled percent sign is plain text and takes none.
  e.Set(kPercent) << "a.c" << 3 << "surplus";
  EXPECT_EQ(Fmt(e), "100% of a.c at 3");
  EXPECT_EQ(Var(e, "file"), "a.c");
  EXPECT_EQ(Var(e, "rev"), "3");

  Error h;
  // A placeholder whose name starts with '!' uses up its argument but neither stores nor prints
  // it, so "seen" lands in the next one.
  h.Set(kHidden) << "dropped" << "seen";
  EXPECT_EQ(Var(h, "!skip"), "<none>");
  EXPECT_EQ(Fmt(h), "seen");

  // A placeholder without an argument expands to nothing.
  Error m;
  m.Set(kTwoFiles) << "x";
  EXPECT_EQ(Fmt(m), "x vs ");

  // Arguments are stored by name: a later message sees the earlier value.
  Error s;
  s.Set(kTwoFiles) << "one" << "two";
  s.Set(kWarn);
  EXPECT_EQ(Fmt(s), "warn one\none vs two");
}

TEST(Error, FmtOptionsAndBuffers) {
  Error e;
  e.Set(kFailedUsage);
  e.Set(kWarn) << "f";
  // The newline option adds one line end after the last message, while the indent option puts a
  // tab before each message.
  struct {
    int opts;
    const char* want;
  } cases[] = {
      {0, "warn f\nusage"},
      {Error::FmtNewline, "warn f\nusage\n"},
      {Error::FmtIndent, "\twarn f\n\tusage"},
      {Error::FmtCode, "9219:warn f\n9220:usage"},
  };
  for (const auto& c : cases) EXPECT_EQ(Fmt(e, c.opts), c.want) << c.opts;

  StrBuf b("old");
  // Numbered messages count from 1 at the oldest, the reverse of the printed order. A single
  // message replaces the buffer and gets no final newline even when the option asks for it; a
  // number past the end empties the buffer.
  e.Fmt(1, b, Error::FmtNewline);
  EXPECT_STREQ(b.Text(), "usage");
  e.Fmt(2, b);
  EXPECT_STREQ(b.Text(), "warn f");
  e.Fmt(3, b);
  EXPECT_EQ(b.Length(), 0);

  // Info messages append to what the buffer holds; failures replace it.
  Error info;
  info.Set(kInfoA);
  info.Set(kInfoB);
  StrBuf out("before:");
  info.Fmt(out);
  EXPECT_STREQ(out.Text(), "before:info b\ninfo a");
  Error failed;
  failed.Set(kFailedUsage);
  failed.Fmt(out);
  EXPECT_STREQ(out.Text(), "usage");
}

TEST(Error, LocalizedTextsComeFromTheDictionary) {
  Error e;
  e.Set(kWarn) << "f";
  // The digit in "lfmt0" is the message's position in the stack. The replacement text is expanded
  // with the same arguments, and FmtNoLocal goes back to the built-in format.
  e.GetDict()->SetVar("lfmt0", "attention %file%");
  EXPECT_EQ(Fmt(e), "attention f");
  EXPECT_EQ(Fmt(e, Error::FmtNoLocal), "warn f");
}

TEST(Error, SysCarriesTheSystemText) {
  Error e;
  // Sys takes its reason from errno, so errno is set directly before the call; any library call in
  // between could change it.
  errno = ENOENT;
  e.Sys("open", "/x");
  EXPECT_TRUE(e.CheckId(MsgOs::Sys));
  EXPECT_EQ(e.GetGeneric(), GenericFault);
  EXPECT_EQ(Fmt(e), std::string("open: /x: ") + std::strerror(ENOENT));

  Error n;
  errno = ECONNREFUSED;
  n.Net("connect", "host");
  // The expected text has the same reason twice, so the first call must leave the error number
  // intact for the second.
  n.Net2("close", "socket");
  EXPECT_EQ(Fmt(n), std::string("close: socket: ") + std::strerror(ECONNREFUSED) + "\nconnect: host: " +
                        std::strerror(ECONNREFUSED));

  StrBuf b("x");
  Error::StrError(b, EACCES);
  EXPECT_STREQ(b.Text(), std::strerror(EACCES));
  Error::SetNetError(0);
  EXPECT_FALSE(Error::IsNetError());
  Error::SetNetError(EPIPE);
  EXPECT_EQ(Error::GetNetError(), EPIPE);
  EXPECT_TRUE(Error::IsSysNetError());
}

TEST(Error, MapErrorFindsTheFirstMatchingEntry) {
  // The entry with code 0 ends the map; a map without it would be read past its end. The result
  // points into the map itself, so the map must outlive its use.
  const ErrorIdMap map[] = {
      {kFailedFault, kInfoA},
      {kWarn, kInfoB},
      {{0, ""}, {0, ""}},
  };
  Error e;
  e.Set(kWarn);
  e.Set(kFailedFault);
  EXPECT_EQ(e.MapError(map), &map[0].outgoing);
  Error other;
  other.Set(kFailedUsage);
  EXPECT_EQ(other.MapError(map), nullptr);
}

TEST(Error, CheckIdComparesUniqueCodes) {
  Error e;
  e.Set(kWarn);
  e.Set(kFailedUsage);
  // CheckId looks only at the oldest message, here kWarn, while HasId searches the whole stack.
  EXPECT_TRUE(e.CheckId(kWarn));
  EXPECT_FALSE(e.CheckId(kFailedUsage));
  EXPECT_TRUE(e.HasId(kFailedUsage));
  EXPECT_FALSE(e.HasId(kInfoA));

  // Messages outside the catalogue all have the unique code 0: one is
  // never taken for another.
  const ErrorId failed = {ErrorCode(E_FATAL, 0, GenericFault, 0, 0), "write failed"};
  const ErrorId undone = {ErrorCode(E_FAILED, 0, GenericFault, 0, 0), "undone"};
  // A separate array gives the same text at another address. The match below therefore has to
  // compare characters, not pointers.
  const char sameText[] = "undone";
  const ErrorId undoneAgain = {ErrorCode(E_FAILED, 0, GenericFault, 0, 0), sameText};
  Error u;
  u.Set(failed);
  EXPECT_TRUE(u.CheckId(failed));
  EXPECT_FALSE(u.CheckId(undone));
  EXPECT_FALSE(u.HasId(undone));
  u.Set(undone);
  EXPECT_TRUE(u.HasId(undone));
  EXPECT_TRUE(u.HasId(undoneAgain));
}

TEST(Error, CopyKeepsStackArgumentsAndCursor) {
  Error e;
  e.Set(kFailedUsage);
  e.Set(kTwoFiles) << "left";
  Error c(e);
  // The copy takes over the position of the next free placeholder, so "right" fills file2. The
  // original keeps its own arguments and still prints that placeholder empty.
  c << "right";
  EXPECT_EQ(Fmt(c), "left vs right\nusage");
  EXPECT_EQ(Fmt(e), "left vs \nusage");

  // Copying an empty error clears the target only.
  Error empty;
  c = empty;
  EXPECT_EQ(c.GetSeverity(), E_EMPTY);
  EXPECT_EQ(c.GetErrorCount(), 0);
}

TEST(Error, EscapePercents) {
  // Each percent sign from the offset onwards is doubled, so later formatting prints it literally.
  // With offset 2 the first sign of "%a%b" is left alone. An offset past the end changes nothing.
  struct {
    const char* in;
    int offset;
    const char* want;
  } cases[] = {
      {"", 0, ""}, {"a%b", 0, "a%%b"}, {"%%", 0, "%%%%"}, {"%a%b", 2, "%a%%b"}, {"no", 0, "no"}, {"%", 5, "%"},
  };
  for (const auto& c : cases) {
    StrBuf b(c.in);
    Error::EscapePercents(b, c.offset);
    EXPECT_STREQ(b.Text(), c.want) << c.in;
  }
}

TEST(Error, DumpShowsEveryField) {
  Error e;
  e.Set(MsgSupp::NoParm) << "path";
  testing::internal::CaptureStdout();
  e.Dump("t");
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("\tSeverity 4 (error)\n"), std::string::npos) << out;
  EXPECT_NE(out.find("\tGeneric 33\n\tCount 1\n"), std::string::npos) << out;
  // The code packs its fields by bit position: 4 << 28, plus 1 << 24 for the argument count, plus
  // 33 << 16, plus 1 << 10, plus 9 makes 1092682761. The unique code is the low part, 1024 + 9 =
  // 1033.
  EXPECT_NE(out.find("\t\t0: 1092682761 (sub 9 sys 1 gen 33 args 1 sev 4 code 1033)\n"), std::string::npos) << out;
  EXPECT_NE(out.find("\t\t0: Required parameter '%arg%' not set!\n"), std::string::npos) << out;
  EXPECT_NE(out.find("\t\targ = path\n"), std::string::npos) << out;
}

// ---- Form 1 ----------------------------------------------------------------

TEST(ErrorForm1, WritesCodesTextsAndArgumentsButNotFunc) {
  Error e;
  e.Set(kTwoFiles) << "a.c" << "b.c";
  e.GetDict()->SetVar("func", "client-Message");
  StrBufDict out;
  e.Marshall1(out);
  std::vector<std::string> names;
  StrRef var, val;
  // Walking by index also checks the order of the entries. "func" sits in the error's dictionary
  // but is no placeholder of a message, so it must not appear here.
  for (int i = 0; out.GetVar(i, var, val); ++i) names.push_back(var.Text());
  EXPECT_EQ(names, (std::vector<std::string>{"code0", "fmt0", "file", "file2"}));
  EXPECT_EQ(out.GetVar("code0")->Atoi(), kTwoFiles.code);
  EXPECT_STREQ(out.GetVar("fmt0")->Text(), kTwoFiles.fmt);

  // The flag is static and would change how other tests marshal, so it is put back right after the
  // one call that needs it.
  Error::marshallAllArgs = true;
  StrBufDict all;
  e.Marshall1(all);
  Error::marshallAllArgs = false;
  ASSERT_NE(all.GetVar("func"), nullptr);
}

TEST(ErrorForm1, RoundTripBorrowsAndCopiesSurviveTheDictionary) {
  Error e;
  e.Set(kNote) << "f.c";
  e.Set(kTwoFiles) << "a" << "b";
  // Held by pointer so that the test can destroy the dictionary while the errors still exist.
  auto dict = std::make_unique<StrBufDict>();
  dict->SetVar("func", "client-Message");
  e.Marshall1(*dict);

  Error r;
  ASSERT_TRUE(r.UnMarshall1(*dict));
  EXPECT_EQ(r.GetDict(), dict.get());
  EXPECT_EQ(r.GetErrorCount(), 2);
  EXPECT_EQ(r.GetSeverity(), E_FAILED);
  EXPECT_EQ(r.GetId(1)->code, kTwoFiles.code);
  EXPECT_EQ(Fmt(r), Fmt(e));

  // Both are made while the dictionary is alive: a copy takes its own arguments, and Snap does the
  // same for an error in place. After the reset, r itself still refers to the dead dictionary and
  // must not be formatted.
  Error copy(r);
  Error snapped(r);
  snapped.Snap();
  dict.reset();
  EXPECT_EQ(Fmt(copy), "a vs b\nnote f.c");
  EXPECT_EQ(Fmt(snapped), "a vs b\nnote f.c");
}

// An error that borrows a dictionary marshals into another one just the
// variables of its messages, and into the borrowed one without losing the
// arguments it reads there.
TEST(ErrorForm1, AnErrorThatBorrowsADictionaryMarshalsIntoItAndIntoAnother) {
  Error e;
  e.Set(kTwoFiles) << "a.c" << "b.c";
  StrBufDict borrowed;
  borrowed.SetVar("func", "client-Message");
  e.Marshall1(borrowed);
  Error r;
  ASSERT_TRUE(r.UnMarshall1(borrowed));
  StrBufDict other;
  r.Marshall1(other);
  std::vector<std::string> vars;
  StrRef var, val;
  for (int i = 0; other.GetVar(i, var, val); ++i) vars.push_back(std::string(var.Text()) + "=" + val.Text());
  EXPECT_EQ(vars, (std::vector<std::string>{"code0=" + std::to_string(kTwoFiles.code),
                                            std::string("fmt0=") + kTwoFiles.fmt, "file=a.c",
                                            "file2=b.c"}));
  // Source and target are the same dictionary here, so clearing or overwriting it before reading
  // would lose the arguments.
  r.Marshall1(borrowed);
  EXPECT_EQ(Fmt(r), "a.c vs b.c");
  ASSERT_NE(borrowed.GetVar("file2"), nullptr);
  EXPECT_STREQ(borrowed.GetVar("file2")->Text(), "b.c");
}

TEST(ErrorForm1, BadCodesAreRefused) {
  // These cover non-digits, an empty text, trailing letters, a negative number, a value of 2^32
  // that does not fit 32 bits, and 6 << 28, a severity that does not exist.
  const char* bad[] = {"x12", "", "12a", "-1", "4294967296", "1610612736" /* severity 6 */};
  for (const char* code : bad) {
    StrBufDict d;
    d.SetVar("code0", code);
    d.SetVar("fmt0", "text");
    Error r;
    EXPECT_FALSE(r.UnMarshall1(d)) << code;
    EXPECT_TRUE(r.CheckId(MsgClient::BadMarshalInput)) << code;
    // The dictionary dies at the end of this round, so a refused error must not keep borrowing it.
    EXPECT_NE(r.GetDict(), &d) << code;
  }
  // More than eight messages keep the first seven and the last.
  StrBufDict many;
  // Numbers run from 1 to 12 at positions 0 to 11, so the last slot must hold number 12.
  for (int i = 0; i < 12; ++i) {
    many.SetVar(StrVarName("code", i), StrBuf() << ErrorCode(E_FAILED, 0, 0, 9, i + 1));
    many.SetVar(StrVarName("fmt", i), StrRef("t"));
  }
  Error r;
  ASSERT_TRUE(r.UnMarshall1(many));
  EXPECT_EQ(r.GetErrorCount(), 8);
  EXPECT_EQ(r.GetId(7)->SubCode(), 12);
}

// ---- Form 2 ----------------------------------------------------------------

TEST(ErrorForm2, RoundTripRestoresTheCursor) {
  Error e;
  e.Set(kNote) << "w.c";
  e.Set(kTwoFiles) << "left";
  StrBuf wire;
  e.Marshall2(wire);

  Error r;
  ASSERT_TRUE(r.UnMarshall2(wire));
  EXPECT_EQ(r.GetSeverity(), e.GetSeverity());
  EXPECT_EQ(r.GetGeneric(), e.GetGeneric());
  ASSERT_EQ(r.GetErrorCount(), 2);
  EXPECT_EQ(r.GetId(0)->code, kNote.code);
  // The placeholder position travels as an extra variable under this name. The receiver must take
  // it out again, or it would look like an argument.
  EXPECT_EQ(Var(r, "errorMarshall2WalkOffset"), "<none>");
  r << "right";
  // Snap must come before the wire buffer is overwritten, because the error may still point into
  // it until then.
  r.Snap();
  wire.Clear();
  wire.Append("overwritten bytes overwritten bytes overwritten bytes");
  EXPECT_EQ(Fmt(r), "left vs right\nnote w.c");
}

TEST(ErrorForm2, EmptyErrorIsFourZeroBytes) {
  Error e;
  StrBuf wire;
  e.Marshall2(wire);
  // An empty error is its severity alone: one 32-bit zero with no generic, count or messages after
  // it. Reading it must also clear what the receiver held before.
  ASSERT_EQ(wire.Length(), 4);
  EXPECT_EQ(std::memcmp(wire.Text(), "\0\0\0\0", 4), 0);
  Error r;
  r.Set(kWarn);
  EXPECT_TRUE(r.UnMarshall2(wire));
  EXPECT_EQ(r.GetSeverity(), E_EMPTY);
}

// Appends a 32-bit integer with the low byte first, so 1 becomes 01 00 00 00. The cast to unsigned
// gives negative values a defined bit pattern: -3 starts with the byte fd.
void PutInt(std::string& s, int v) {
  unsigned u = static_cast<unsigned>(v);
  for (int i = 0; i < 4; ++i) s.push_back(static_cast<char>(u >> (8 * i)));
}

TEST(ErrorForm2, MalformedInputIsRefusedWithoutReadingPastIt) {
  Error e;
  e.Set(kWarn) << "w.c";
  e.Set(kTwoFiles) << "a" << "b";
  StrBuf wire;
  e.Marshall2(wire);
  // Every proper prefix cuts a field short (the arguments end on a pair).
  for (int n = 1; n < wire.Length(); ++n) {
    std::vector<char> copy(wire.Text(), wire.Text() + n);  // exact size for ASan
    Error r;
    bool ok = r.UnMarshall2(StrRef(copy.data(), n));
    // A cut that falls between two argument pairs leaves a well-formed shorter message, so success
    // is allowed there. A refused input must leave just the one complaint and no half-read
    // messages.
    if (ok) continue;
    EXPECT_TRUE(r.CheckId(MsgClient::BadMarshalInput)) << n;
    EXPECT_EQ(r.GetErrorCount(), 1) << n;
  }

  // The fields are severity, generic and count, then for each message its code, text length, text
  // and a zero byte. Each string breaks one of them: a length far beyond the three bytes present,
  // a negative count, an unknown severity, 'X' where the zero byte belongs, and a count the input
  // cannot hold.
  std::string hugeText, negCount, badSev, noZero, hugeCount;
  PutInt(hugeText, E_FAILED); PutInt(hugeText, 0); PutInt(hugeText, 1);
  PutInt(hugeText, kWarn.code); PutInt(hugeText, 0x7fffffff); hugeText += "abc";
  PutInt(negCount, E_FAILED); PutInt(negCount, 0); PutInt(negCount, -3);
  PutInt(badSev, 9);
  PutInt(noZero, E_FAILED); PutInt(noZero, 0); PutInt(noZero, 1);
  PutInt(noZero, kWarn.code); PutInt(noZero, 3); noZero += "abcX";
  PutInt(hugeCount, E_FAILED); PutInt(hugeCount, 0); PutInt(hugeCount, 0x7fffffff);
  for (const std::string& s : {hugeText, negCount, badSev, noZero, hugeCount}) {
    std::vector<char> copy(s.begin(), s.end());
    Error r;
    EXPECT_FALSE(r.UnMarshall2(StrRef(copy.data(), static_cast<int>(copy.size()))));
    EXPECT_TRUE(r.CheckId(MsgClient::BadMarshalInput));
  }
}

TEST(ErrorForm2, OutOfRangeCursorIsIgnored) {
  std::string s;
  PutInt(s, E_FAILED); PutInt(s, 0); PutInt(s, 1);
  PutInt(s, kTwoFiles.code); PutInt(s, static_cast<int>(std::strlen(kTwoFiles.fmt)));
  s += kTwoFiles.fmt; s.push_back(0);
  // The pair is written as length and name, then length and value; the name has 24 characters. The
  // format has only 17, so a position of 999 lies outside it. The next argument is then dropped
  // and both placeholders stay empty.
  PutInt(s, 24); s += "errorMarshall2WalkOffset";
  PutInt(s, 3); s += "999";
  Error r;
  ASSERT_TRUE(r.UnMarshall2(StrRef(s.data(), static_cast<int>(s.size()))));
  r << "ignored";
  EXPECT_EQ(Fmt(r), " vs ");
}

// ---- Form 0 ----------------------------------------------------------------

TEST(ErrorForm0, ReceiverFormatsWhatTheSenderExpanded) {
  Error e;
  // The arguments contain percent signs on purpose. The text arrives already expanded, and
  // formatting it again at the receiver must not take "%.c" or "%d" for a placeholder.
  e.Set(kPercent) << "50%.c" << "#2";
  e.Set(kNote) << "w%d.c";
  StrBuf wire;
  e.Marshall0(wire);

  Error r;
  ASSERT_TRUE(r.UnMarshall0(wire));
  ASSERT_EQ(r.GetErrorCount(), 2);
  EXPECT_EQ(r.GetSeverity(), E_FAILED);
  EXPECT_EQ(r.GetGeneric(), GenericNone);
  for (int i = 1; i <= 2; ++i) {
    StrBuf sent, got;
    e.Fmt(i, sent);
    r.Fmt(i, got);
    EXPECT_STREQ(got.Text(), sent.Text()) << i;
  }
  // Codes keep only severity and generic.
  EXPECT_EQ(r.GetId(0)->code, ErrorCode(E_FAILED, 0, GenericNone, 0, 0));
  // kNote was pushed as a warning but arrives as failed, because the one overall severity is
  // applied to both messages.
  EXPECT_EQ(r.GetId(1)->code, ErrorCode(E_FAILED, 0, GenericNone, 0, 0));

  // Texts are owned: copies outlive the wire buffer.
  Error copy(r);
  wire.Clear();
  wire.Append("0000000000000000000000000000000000000000000000000000000000000");
  EXPECT_EQ(Fmt(copy), "note w%d.c\n100% of 50%.c at #2");
}

TEST(ErrorForm0, OlderPeersSendArgumentsAfterTheText) {
  // The text and its arguments share one block, each ended by a zero byte, and the arguments
  // replace the %s marks in order. The block is 19 + 4 + 7 = 30 bytes long, and its length field
  // counts the zero bytes.
  std::string block = std::string("cannot open %s: %s") + '\0' + "a.c" + '\0' + "denied" + '\0';
  std::string s = std::string("3") + '\0' + "34" + '\0' + "1" + '\0' + "0" + '\0' + "0" + '\0' +
                  std::to_string(block.size()) + '\0' + block;
  Error r;
  ASSERT_TRUE(r.UnMarshall0(StrRef(s.data(), static_cast<int>(s.size()))));
  EXPECT_EQ(Fmt(r), "cannot open a.c: denied");
  EXPECT_EQ(r.GetGeneric(), GenericClientSide);
}

TEST(ErrorForm0, MalformedInputIsRefused) {
  Error e;
  e.Set(kWarn) << "w.c";
  e.Set(kFailedUsage);
  StrBuf wire;
  e.Marshall0(wire);
  // Unlike in Form 2, no shorter prefix is acceptable: the block length is stated up front, so any
  // cut leaves a field or the block incomplete.
  for (int n = 1; n < wire.Length(); ++n) {
    std::vector<char> copy(wire.Text(), wire.Text() + n);
    Error r;
    EXPECT_FALSE(r.UnMarshall0(StrRef(copy.data(), n))) << n;
    EXPECT_TRUE(r.CheckId(MsgClient::BadMarshalInput)) << n;
  }
  // Adding the zero as a character keeps it in the string's length; inside a C string literal it
  // would end the text.
  auto z = [](const char* s) { return std::string(s) + '\0'; };
  const std::string cases[] = {
      z("7"),                                                    // unknown severity
      z("3") + z("0") + z("-1"),                                 // negative count
      z("3") + z("0") + z("99999999"),                           // count beyond the input
      z("3") + z("0") + z("1") + z("0") + z("50") + z("3") + "ab" + '\0',  // offset outside block
      z("3") + z("0") + z("1") + z("0") + z("0") + z("900") + "ab",        // block longer than input
      z("3") + z("x") ,                                          // not a number
      std::string("3"),                                          // number without its NUL
  };
  for (const std::string& s : cases) {
    // The exact-size copy drops the string's own terminator, so a reader that looks for a missing
    // zero byte leaves the allocation, where a memory checker can see it.
    std::vector<char> copy(s.begin(), s.end());
    Error r;
    EXPECT_FALSE(r.UnMarshall0(StrRef(copy.data(), static_cast<int>(copy.size()))));
    EXPECT_TRUE(r.CheckId(MsgClient::BadMarshalInput));
  }
}

}  // namespace
