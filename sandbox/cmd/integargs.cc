/*
 * Turns a command's argument list into an IntegArgs and back. Parse reads each letter through
 * Value, Flag or GetAll, then splits trailing "-//" paths off the file list; ToArgv writes the
 * fields out again, and the stream operator prints them for debugging. An option is thus named in
 * several places by hand: the option string, Parse, ToArgv and the printed tables, and one added
 * to only some of them is lost or refused along the way.
 */
#include "sandbox/cmd/integargs.h"

#include <algorithm>

#include "sandbox/cmd/base.h"
#include "sandbox/const.h"
#include "sandbox/msgbroker.h"
#include "sandbox/parsedoptions.h"
#include "sandbox/strops.h"
#include "support/options.h"

namespace Cmd {

namespace {

// -B, -j and -p are left out: a client cannot give them.
const char* const kOptionLetters = "123C:D:FIP:R:S:b:c:dfhim#nors:tv";
const char* const kListSep = ", ";

void Value(const API::ParsedOptions& parsed, const char* letter, std::string& to) {
  parsed.Get(letter, to);
}

void Flag(const API::ParsedOptions& parsed, const char* letter, bool& to) {
  parsed.Has(letter, to);
}

// "-" and a depot path: no option has a value of that form.
bool IsExclusion(const std::string& arg) { return arg.compare(0, 3, "-//") == 0 && arg.size() > 3; }

}  // namespace

IntegArgs IntegArgs::Parse(const std::vector<std::string>& argv) {
  const API::ParsedOptions parsed =
      API::ParsedOptions::Parse(argv, kOptionLetters, Options::OPT_ANY, MsgBroker::BadArguments);
  IntegArgs a;
  Flag(parsed, "1", a.opt1);
  Flag(parsed, "2", a.opt2);
  Flag(parsed, "3", a.opt3);
  Value(parsed, "b", a.b);
  Value(parsed, "c", a.c);
  Value(parsed, "C", a.C);
  Flag(parsed, "d", a.d);
  // -D, like -R below, may be repeated, so its values are kept as a list rather than one string.
  parsed.GetAll("D", a.D);
  Flag(parsed, "f", a.f);
  Flag(parsed, "F", a.F);
  Flag(parsed, "h", a.h);
  Flag(parsed, "i", a.i);
  Value(parsed, "m", a.m);
  Flag(parsed, "n", a.n);
  Flag(parsed, "o", a.o);
  Value(parsed, "P", a.P);
  Flag(parsed, "r", a.r);
  parsed.GetAll("R", a.R);
  Value(parsed, "s", a.s);
  Value(parsed, "S", a.S);
  Flag(parsed, "t", a.t);
  Flag(parsed, "v", a.v);
  a.files = parsed.Args();
  const size_t kSourceAndTarget = 2;
  // The size test must come before all_of: with fewer than two files the start of the range would
  // lie past the end. For "//r/d/a/... //m/s/... -//r/d/a/x" files keeps two entries and
  // exclusions gets one; if a later argument has another form, all three stay in files and
  // IsTwoArgForm is false.
  if (a.b.empty() && a.S.empty() && a.files.size() > kSourceAndTarget &&
      std::all_of(a.files.begin() + kSourceAndTarget, a.files.end(), IsExclusion)) {
    // Copied before the resize below, which drops these entries from files.
    a.exclusions.assign(a.files.begin() + kSourceAndTarget, a.files.end());
    a.files.resize(kSourceAndTarget);
  }
  return a;
}

// With B, j or p set, the result is not for Parse, whose option string lacks those letters.
std::vector<std::string> IntegArgs::ToArgv() const {
  std::vector<std::string> out;
  AddFlag(out, "1", opt1);
  AddFlag(out, "2", opt2);
  AddFlag(out, "3", opt3);
  AddFlagValue(out, "b", b);
  AddFlagValue(out, "B", B);
  AddFlagValue(out, "c", c);
  AddFlagValue(out, "C", C);
  AddFlag(out, "d", d);
  AddFlagValues(out, "D", D);
  AddFlag(out, "f", f);
  AddFlag(out, "F", F);
  AddFlag(out, "h", h);
  AddFlag(out, "i", i);
  AddFlagValue(out, "j", j);
  AddFlagValue(out, "m", m);
  AddFlag(out, "n", n);
  AddFlag(out, "o", o);
  AddFlagValue(out, "p", p);
  AddFlagValue(out, "P", P);
  AddFlag(out, "r", r);
  AddFlagValues(out, "R", R);
  AddFlagValue(out, "s", s);
  AddFlagValue(out, "S", S);
  AddFlag(out, "t", t);
  AddFlag(out, "v", v);
  // Files follow every option because option parsing ends at the first file; exclusions come last,
  // where Parse looks for them.
  out.insert(out.end(), files.begin(), files.end());
  out.insert(out.end(), exclusions.begin(), exclusions.end());
  return out;
}

std::string IntegArgs::ChangeOrDefault() const { return c.empty() ? Const::Change::Default : c; }

void IntegArgs::ClearExtraValues() {
  B.clear();
  j.clear();
  p.clear();
}

bool IntegArgs::IsTwoArgForm() const { return files.size() == 2 && b.empty() && S.empty(); }

std::ostream& operator<<(std::ostream& out, const IntegArgs& a) {
  const struct {
    char letter;
    bool set;
  } flags[] = {{'1', a.opt1}, {'2', a.opt2}, {'3', a.opt3}, {'d', a.d}, {'f', a.f},
               {'F', a.F},    {'h', a.h},    {'i', a.i},    {'I', a.I}, {'n', a.n},
               {'o', a.o},    {'r', a.r},    {'t', a.t},    {'v', a.v}};
  // The letters stand in the order of the table above, so each mark falls under its own: -1 and -n
  // alone print "1........n....".
  out << "123dfFhiInortv : ";
  for (const auto& f : flags) out << (f.set ? f.letter : '.');
  out << "\n";
  out << "        -D ist : " << API::StrOps::Join(kListSep, a.D) << "\n";
  out << "       -R bdos : " << API::StrOps::Join(kListSep, a.R) << "\n";
  const struct {
    char letter;
    const std::string& value;
  } values[] = {{'b', a.b}, {'B', a.B}, {'c', a.c}, {'C', a.C}, {'j', a.j},
                {'m', a.m}, {'p', a.p}, {'P', a.P}, {'s', a.s}, {'S', a.S}};
  for (const auto& v : values) out << "             " << v.letter << " : " << v.value << "\n";
  out << "          args : " << API::StrOps::Join(kListSep, a.files) << "\n";
  if (!a.exclusions.empty()) out << "    exclusions : " << API::StrOps::Join(kListSep, a.exclusions) << "\n";
  return out;
}

}  // namespace Cmd
