// Tests and filters over the records a command's connections captured:
// dropping messages of given codes, telling errors and records apart by
// code, refusing and marking the file types the broker cannot carry, and
// the marker variables of file records. The message codes come from the
// catalogues by name. Only CheckSupportedFileType throws; MarkBadFileTypes
// changes the records it is given (they are shared), nothing else changes
// its input. One thread.

#ifndef QX_SANDBOX_CMD_RESULTFILTERS_H
#define QX_SANDBOX_CMD_RESULTFILTERS_H

#include <string>
#include <vector>

#include "sandbox/pdict.h"

class Error;

namespace Cmd {

// New records without the messages (their code<i> and fmt<i>) whose code
// is listed; a record left with no variable is dropped, null ones too. The
// arguments of a dropped message stay.
VDict DropMessages(const VDict& list, const std::vector<int>& codes);
bool ErrorHasAnyCode(const Error& e, const std::vector<int>& codes);
// The messages a failed connection to a central server leaves.
const std::vector<int>& CentralUnavailableCodes();
bool IsNotInClientView(const API::PDict& d);
// Whether a record tells of a trigger that failed because the program it
// ran lost its connection to a server part way, however that connection
// ended (the peer gone, a read or write on it failed, no connection made
// again): a "validation failed" whose result holds a line of one of those
// messages, as the trigger printed it.
bool TriggerLostItsConnection(const VDict& records);

// "apple" or "resource" anywhere in the type text.
bool IsAppleOrResourceType(const std::string& type);
// Throws "QXSandbox does not support file types 'apple' or 'resource'."
void CheckSupportedFileType(const std::string& type);
// Sets "BadFileType" to the type ("type", else "headType") of each record
// of such a type; returns how many it marked.
int MarkBadFileTypes(const VDict& files);
bool HasCaseConflict(const API::PDict& d);
// "" when the source lacks the variable.
void CopyVar(const API::PDict& to, const API::PDict& from, const std::string& name);

}  // namespace Cmd

#endif
