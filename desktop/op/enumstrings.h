// Four enumerations of the operations engine with their words for logs and
// diagnostics: "value word", or "value (unknown)" for a value without one.
// The tables are made on first use and shared by every thread.

#ifndef QX_DESKTOP_OP_ENUMSTRINGS_H
#define QX_DESKTOP_OP_ENUMSTRINGS_H

#include <QMetaType>
#include <QString>

namespace Op {

// The kind of revision limit of a file specification.
enum LimitType {
  NoLimit = 0,
  HeadLimit = 1,
  HaveLimit = 2,
  RevisionLimit = 3,
  ChangeLimit = 4,
  ClientLimit = 5,
  DateLimit = 6,
  LabelLimit = 7,
  LocalLimit = 8
};

// The comparison of a revision range limit.
enum RelativeOperator {
  OperatorNone = 0,
  OperatorLessThan = 1,
  OperatorLessThanEqual = 2,
  OperatorEqual = 3,
  OperatorGreaterThanEqual = 4,
  OperatorGreaterThan = 5
};

// The outcome of checking a connection's settings against a server.
enum CheckConnectionStatus {
  CCS_GeneralError = 0,
  CCS_UnicodeServerNeedsCharset = 1,
  CCS_NoSuchUser = 2,
  CCS_InvalidPassword = 3,
  CCS_WeakPassword = 4,
  CCS_NeedPassword = 5,
  CCS_NoSuchClient = 6,
  CCS_ClientLockedHost = 7,
  CCS_ClientNoValidRoot = 8,
  CCS_ClientIsUnloaded = 9,
  // The server did not answer within the wait's limit.
  CCS_TimedOut = 10,
  CCS_ServerTooOld = 11,
  CCS_Ok = 12,
  // The same values by the names the connection checker reports.
  CheckFailed = CCS_GeneralError,
  CheckUnicodeRequired = CCS_UnicodeServerNeedsCharset,
  CheckBadUser = CCS_NoSuchUser,
  CheckBadPassword = CCS_InvalidPassword,
  CheckPasswordMustBeReset = CCS_WeakPassword,
  CheckPasswordMustBeSet = CCS_NeedPassword,
  CheckBadClient = CCS_NoSuchClient,
  CheckClientLockedToHost = CCS_ClientLockedHost,
  CheckNoValidRoot = CCS_ClientNoValidRoot,
  CheckDomainUnloaded = CCS_ClientIsUnloaded,
  CheckTimedOut = CCS_TimedOut,
  CheckServerTooOld = CCS_ServerTooOld,
  CheckOk = CCS_Ok
};

// What a context's scheduler is doing about its server.
enum ConnectionStatus {
  CS_Normal = 0,
  CS_GettingLoginPassword = 1,
  CS_GettingNewPassword = 2,
  CS_LoggingIn = 3,
  CS_ChangingPassword = 4,
  CS_ConfirmingFingerprint = 5,
  CS_AuthenticationFailed = 6,
  CS_Shutdown = 7,
  CS_Unavailable = 8
};

QString LimitTypeToString(LimitType value);
QString RelativeOperatorToString(RelativeOperator value);
QString CheckConnectionStatusToString(CheckConnectionStatus value);
QString ConnectionStatusToString(ConnectionStatus value);

}  // namespace Op

Q_DECLARE_METATYPE(Op::ConnectionStatus)
Q_DECLARE_METATYPE(Op::CheckConnectionStatus)

#endif
