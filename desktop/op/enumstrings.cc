/*
 * Turns enumeration values into text for logs through one small lookup table per enumeration. Each
 * public function builds its table as a local static on its first call, which C++ guarantees
 * happens once even when threads race, and afterwards only reads it. Values without an entry still
 * give readable text, so a number received from elsewhere can be passed in after a cast.
 */
#include "desktop/op/enumstrings.h"

#include "desktop/op/fstatflags.h"

#include <QStringList>
#include <initializer_list>
#include <utility>

namespace Op {

namespace {

// Entries past this index are never made.
const int kMaxIndex = 1000;

// A list indexed by the enumeration value itself, so a lookup is one bounds check and one access.
// Gaps between values hold empty strings, which text() treats as missing. It does not change after
// construction, which is what lets threads share it without a lock.
class WordTable {
 public:
  WordTable(std::initializer_list<std::pair<int, const char*>> words) {
    for (const auto& w : words) {
      // A negative value cannot be an index, and a very large one would fill the list with empty
      // strings up to it. Such entries are skipped and later print as unknown; 1000 itself is
      // still accepted.
      if (w.first < 0 || w.first > kMaxIndex) continue;
      while (entries.size() <= w.first) entries.append(QString());
      // The full text is made here once, so lookups only hand out a shared string: {3,
      // "RevisionLimit"} is stored at index 3 as "3 RevisionLimit". If a value is listed twice,
      // the later word replaces the earlier.
      entries[w.first] = QString::number(w.first) + QLatin1Char(' ') + QLatin1String(w.second);
    }
  }

  QString text(int value) const {
    // Covers values below the list, past its end and in a gap; 42 in a table that ends at 8 gives
    // "42 (unknown)".
    if (value >= 0 && value < entries.size() && !entries[value].isEmpty()) return entries[value];
    return QString::number(value) + QLatin1String(" (unknown)");
  }

 private:
  QStringList entries;
};

}  // namespace

QString LimitTypeToString(LimitType value) {
  static const WordTable table{{NoLimit, "NoLimit"},         {HeadLimit, "HeadLimit"},
                               {HaveLimit, "HaveLimit"},     {RevisionLimit, "RevisionLimit"},
                               {ChangeLimit, "ChangeLimit"}, {ClientLimit, "ClientLimit"},
                               {DateLimit, "DateLimit"},     {LabelLimit, "LabelLimit"},
                               {LocalLimit, "LocalLimit"}};
  return table.text(value);
}

QString RelativeOperatorToString(RelativeOperator value) {
  static const WordTable table{{OperatorNone, "OperatorNone"},
                               {OperatorLessThan, "OperatorLessThan"},
                               {OperatorLessThanEqual, "OperatorLessThanEqual"},
                               {OperatorEqual, "OperatorEqual"},
                               {OperatorGreaterThanEqual, "OperatorGreaterThanEqual"},
                               {OperatorGreaterThan, "OperatorGreaterThan"}};
  return table.text(value);
}

QString CheckConnectionStatusToString(CheckConnectionStatus value) {
  // The Check names are aliases of these values and need no entries of their own: CheckTimedOut is
  // 10 and prints as "10 CCS_TimedOut".
  static const WordTable table{{CCS_GeneralError, "CCS_GeneralError"},
                               {CCS_UnicodeServerNeedsCharset, "CCS_UnicodeServerNeedsCharset"},
                               {CCS_NoSuchUser, "CCS_NoSuchUser"},
                               {CCS_InvalidPassword, "CCS_InvalidPassword"},
                               {CCS_WeakPassword, "CCS_WeakPassword"},
                               {CCS_NeedPassword, "CCS_NeedPassword"},
                               {CCS_NoSuchClient, "CCS_NoSuchClient"},
                               {CCS_ClientLockedHost, "CCS_ClientLockedHost"},
                               {CCS_ClientNoValidRoot, "CCS_ClientNoValidRoot"},
                               {CCS_ClientIsUnloaded, "CCS_ClientIsUnloaded"},
                               {CCS_TimedOut, "CCS_TimedOut"},
                               {CCS_ServerTooOld, "CCS_ServerTooOld"},
                               {CCS_Ok, "CCS_Ok"}};
  return table.text(value);
}

QString ConnectionStatusToString(ConnectionStatus value) {
  static const WordTable table{{CS_Normal, "CS_Normal"},
                               {CS_GettingLoginPassword, "CS_GettingLoginPassword"},
                               {CS_GettingNewPassword, "CS_GettingNewPassword"},
                               {CS_LoggingIn, "CS_LoggingIn"},
                               {CS_ChangingPassword, "CS_ChangingPassword"},
                               {CS_ConfirmingFingerprint, "CS_ConfirmingFingerprint"},
                               {CS_AuthenticationFailed, "CS_AuthenticationFailed"},
                               {CS_Shutdown, "CS_Shutdown"},
                               {CS_Unavailable, "CS_Unavailable"}};
  return table.text(value);
}

QString FileDispositionToString(FileDisposition value) {
  static const WordTable table{{FileDisp_Unknown, "FileDisp_Unknown"},
                               {FileDisp_InDepot, "FileDisp_InDepot"},
                               {FileDisp_NotInDepot, "FileDisp_NotInDepot"},
                               {FileDisp_NotMapped, "FileDisp_NotMapped"}};
  return table.text(value);
}

}  // namespace Op
