// Options: flag parsing with catalogue messages and the caller's usage.

#include "support/options.h"

#include <cstring>
#include <vector>

#include "support/error.h"
#include "support/msgsupp.h"

namespace {

const char kTrue[] = "true";

bool RemainingOk(int argc, int flag) {
  switch (argc) {
    case 0: return (flag & (Options::OPT_NONE | Options::OPT_MAKEONE)) != 0;
    case 1: return (flag & Options::OPT_ONE) != 0;
    case 2: return (flag & Options::OPT_TWO) != 0;
    case 3: return (flag & Options::OPT_THREE) != 0;
    default: return (flag & Options::OPT_MORE) != 0;
  }
}

}  // namespace

void Options::Parse(int& argc, StrPtr*& argv, const char* opts, int flag,
                    const ErrorId& usage, Error* e) {
  char letter[2] = {0, 0};

  while (argc > 0 && argv[0].Length() > 1 && argv[0].Text()[0] == '-') {
    const char* arg = argv[0].Text();
    int len = argv[0].Length();
    int pos = 1;
    bool valued = false;

    while (pos < len && !valued) {
      char c = arg[pos];
      const char* spec = c ? std::strchr(opts, c) : nullptr;
      // A marker character is not itself a flag letter.
      if (spec && spec != opts && std::strchr(":#.+", c)) spec = nullptr;
      if (!spec) {
        e->Set(MsgSupp::Invalid) << StrRef(arg + pos, len - pos);
        goto usage;
      }
      if (optc >= MaxOptions) {
        e->Set(MsgSupp::TooMany);
        return;
      }

      int slot = optc++;
      flags[slot] = c;
      flags2[slot] = 0;
      vals[slot].Set(kTrue, 4);
      letter[0] = c;
      ++pos;

      char marker = spec[1];
      if (marker == '+') {
        if (pos >= len) {
          e->Set(MsgSupp::Needs2Arg) << letter;
          goto usage;
        }
        flags2[slot] = arg[pos++];
      }
      if (marker == '+' || marker == ':' || marker == '#') {
        if (pos < len) {
          vals[slot].Set(arg + pos, len - pos);
        } else if (argc > 1) {
          --argc;
          ++argv;
          vals[slot].Set(argv[0]);
        } else {
          e->Set(MsgSupp::NeedsArg) << letter;
          goto usage;
        }
        if (marker == '#' &&
            (!vals[slot].IsNumeric() || vals[slot].Atoi64() < 0)) {
          e->Set(MsgSupp::NeedsNonNegArg) << letter;
          goto usage;
        }
        valued = true;
      } else if (marker == '.') {
        vals[slot].Set(arg + pos, len - pos);
        valued = true;
      }
    }
    --argc;
    ++argv;
  }

  if (RemainingOk(argc, flag)) {
    if (argc == 0 && !(flag & OPT_NONE)) {
      argc = 1;
      argv = nullptr;
    }
    return;
  }
  if (flag & OPT_NONE)
    e->Set(MsgSupp::ExtraArg);
  else
    e->Set(MsgSupp::WrongArg);

usage:
  e->Set(usage);
}

void Options::Parse(int& argc, char**& argv, const char* opts, int flag,
                    const ErrorId& usage, Error* e) {
  std::vector<StrRef> refs(argc > 0 ? argc : 0);
  for (int i = 0; i < argc; ++i) refs[i].Set(argv[i]);

  StrPtr* first = refs.empty() ? nullptr : refs.data();
  StrPtr* av = first;
  int ac = argc;
  Parse(ac, av, opts, flag, usage, e);

  if (!av && ac == 1 && !e->Test()) {
    argc = 1;
    argv = nullptr;
    return;
  }
  argv += av ? static_cast<int>(static_cast<StrRef*>(av) - refs.data()) : argc;
  argc = ac;
}

StrPtr* Options::GetValue(char c, char c2, int n) {
  for (int i = 0; i < optc; ++i)
    if (flags[i] == c && flags2[i] == c2 && !n--) return &vals[i];
  return nullptr;
}

void Options::GetOptionName(int i, StrBuf& name) const {
  if (!HasOption(i)) return;
  name.Clear();
  name.Extend(flags[i]);
  if (flags2[i]) name.Extend(flags2[i]);
  name.Terminate();
}

void Options::GetOptionValue(int i, StrBuf& value) const {
  if (!HasOption(i)) return;
  value.Set(vals[i]);
}

int Options::FormatOption(int i, Error* e) const {
  if (!HasOption(i)) return 0;
  char f[2] = {flags[i], 0};
  char f2[2] = {flags2[i], 0};
  e->Set(MsgSupp::OptionData) << f << f2 << vals[i];
  return 1;
}
