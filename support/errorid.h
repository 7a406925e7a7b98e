// ErrorId: one message of the catalogue, a packed code and a constant text
// with %name% placeholders. Catalogue entries are constant data with static
// storage; an ErrorId never owns its text. Freely shared between threads.

#ifndef QX_SUPPORT_ERRORID_H
#define QX_SUPPORT_ERRORID_H

enum ErrorSeverity {
  E_EMPTY = 0,   // no error
  E_INFO = 1,    // informational: carried, not a failure
  E_WARN = 2,    // a warning: the step has failed
  E_FAILED = 3,
  E_FATAL = 4
};

// The class of a failure, independent of the message.
enum ErrorGeneric {
  GenericNone = 0,
  GenericUsage = 1,
  GenericUnknown = 2,
  GenericContext = 3,
  GenericIllegal = 4,
  GenericNotYet = 5,
  GenericPermission = 6,
  GenericNoResults = 17,
  GenericFault = 33,
  GenericClientSide = 34,
  GenericAdmin = 35,
  GenericConfig = 36,
  GenericUpgrade = 37,
  GenericComm = 38,
  GenericTooBig = 39
};

// Code layout from the top bit: severity 4, argument count 4, generic 8,
// subsystem 6, unique number 10. The low 16 bits are the unique code.
constexpr int ErrorCode(int severity, int argc, int generic, int subsystem, int unique) {
  return static_cast<int>((static_cast<unsigned>(severity) << 28) |
                          (static_cast<unsigned>(argc) << 24) |
                          (static_cast<unsigned>(generic) << 16) |
                          (static_cast<unsigned>(subsystem) << 10) |
                          static_cast<unsigned>(unique));
}

struct ErrorId {
  int code;
  const char* fmt;

  int Severity() const { return static_cast<int>(static_cast<unsigned>(code) >> 28); }
  int ArgCount() const { return (code >> 24) & 0xf; }
  int Generic() const { return (code >> 16) & 0xff; }
  int Subsystem() const { return (code >> 10) & 0x3f; }
  int SubCode() const { return code & 0x3ff; }
  int UniqueCode() const { return code & 0xffff; }
  // The same message at another severity.
  ErrorId AtSeverity(int severity) const {
    return ErrorId{static_cast<int>((static_cast<unsigned>(code) & 0x0fffffffu) |
                                    (static_cast<unsigned>(severity) << 28)),
                   fmt};
  }
};

// Pairs of {incoming, outgoing} message, ended by an entry whose incoming
// unique code is 0 (Error::MapError).
struct ErrorIdMap {
  ErrorId incoming;
  ErrorId outgoing;
};

#endif
