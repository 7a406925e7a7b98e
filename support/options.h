// Options: single-letter flags at the front of an argument list, parsed
// against an option string such as "c:dfiosS:t:". Values are views into the
// argument text, which must outlive the object. One thread per object.

#ifndef QX_SUPPORT_OPTIONS_H
#define QX_SUPPORT_OPTIONS_H

#include "support/errorid.h"
#include "support/strbuf.h"

class Error;

class Options {
 public:
  // Bits of Parse's count argument: how many arguments may remain.
  enum {
    OPT_ONE = 0x01,
    OPT_TWO = 0x02,
    OPT_THREE = 0x04,
    OPT_MORE = 0x08,
    OPT_NONE = 0x10,
    OPT_MAKEONE = 0x20,  // none, reported as one argument without text

    OPT_OPT = OPT_NONE | OPT_ONE,
    OPT_ANY = OPT_NONE | OPT_ONE | OPT_TWO | OPT_THREE | OPT_MORE,
    OPT_DEFAULT = OPT_MAKEONE | OPT_ONE,
    OPT_SOME = OPT_ONE | OPT_TWO | OPT_THREE | OPT_MORE
  };

  static const int MaxOptions = 256;

  Options() : optc(0) {}

  // On return argc and argv refer to the arguments left after the flags.
  void Parse(int& argc, StrPtr*& argv, const char* opts, int flag,
             const ErrorId& usage, Error* e);
  void Parse(int& argc, char**& argv, const char* opts, int flag,
             const ErrorId& usage, Error* e);

  // The n-th (from 0) value of flag c with second letter c2 (0: none).
  StrPtr* GetValue(char c, char c2, int n);
  StrPtr* operator[](char c) { return GetValue(c, 0, 0); }

  int HasOption(int i) const { return i >= 0 && i < optc; }
  void GetOptionName(int i, StrBuf& name) const;
  void GetOptionValue(int i, StrBuf& value) const;
  // Sets MsgSupp::OptionData for option i and returns 1; 0 if i is invalid.
  int FormatOption(int i, Error* e) const;

  int Count() const { return optc; }

 private:
  int optc;
  char flags[MaxOptions];
  char flags2[MaxOptions];
  StrRef vals[MaxOptions];
};

#endif
