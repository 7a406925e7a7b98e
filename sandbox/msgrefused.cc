#include "sandbox/msgrefused.h"

const ErrorId MsgRefused::ProtectionUser = {
    ErrorCode(E_FAILED, 1, GenericUsage, ES_BROKER, 701),
    "User name '%user%' cannot be written into a protections table."};
const ErrorId MsgRefused::ConfigureText = {
    ErrorCode(E_FAILED, 1, GenericUsage, ES_BROKER, 702),
    "Cannot configure '%text%': server, name and value may not hold white space or control "
    "characters."};
