// ServerConfigVars: the settings the server itself understands (the
// support library's tunables aside), with the environment variable and
// default each start-up consults. Constant data; any thread.

#ifndef QX_SERVER_DM_DMSERVERCONFIG_H
#define QX_SERVER_DM_DMSERVERCONFIG_H

// Kind codes, carried for listings.
enum {
  kSvcAddress = 1,
  kSvcName = 2,
  kSvcDirectory = 3,
  kSvcFile = 4,
  kSvcText = 5,
  kSvcFamily = 6,  // prefix of a numbered family: the name ends in '.'
  kSvcSize = 7,
  kSvcNumber = 8,
};

constexpr long long kSvcNoMin = -(1LL << 62);
constexpr long long kSvcNoMax = 1LL << 62;
constexpr long long kSvcIntMax = 2147483647;  // what the server's int reading holds

struct ServerConfigVar {
  const char* flag;  // the command-line flag setting the same thing, or null
  const char* name;  // null ends the table
  const char* env;   // environment variable consulted at start-up, or null
  const char* def;   // default text, or null
  int kind;
  // The values a kSvcNumber may take: what the server reads of it.
  long long min = kSvcNoMin;
  long long max = kSvcNoMax;
};

extern const ServerConfigVar ServerConfigVars[];

// A name equal to a row's name, or starting with a family row's name.
bool ServerConfigKnown(const char* name);

// The row whose name is the name (a family's members have none), or null.
const ServerConfigVar* ServerConfigRow(const char* name);

// Whether the variable may take the value: a size row's a size (digits and
// at most one unit letter, or a percentage below 100), a number row's a
// decimal number within the row's range, a tunable's a number; any other
// variable takes any text. Every way of setting one asks this.
bool ServerConfigValueFits(const char* name, const char* value);

class Error;
class StrPtr;

// ServerConfigValueFits, a value that does not fit refused in e.
bool ServerConfigValueCheck(const StrPtr& name, const StrPtr& value, Error* e);

#endif
