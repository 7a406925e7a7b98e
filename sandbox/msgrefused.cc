#include "sandbox/msgrefused.h"

#include "sandbox/strops.h"

const ErrorId MsgRefused::ProtectionUser = {
    ErrorCode(E_FAILED, 1, GenericUsage, ES_BROKER, 701),
    "User name '%user%' cannot be written into a protections table."};
const ErrorId MsgRefused::ConfigureText = {
    ErrorCode(E_FAILED, 1, GenericUsage, ES_BROKER, 702),
    "Cannot configure '%text%': server, name and value may not hold white space or control "
    "characters."};

bool API::HoldsSpaceOrControl(const std::string& text) {
  return StrOps::ContainsIf(text, [](char c) {
    unsigned char b = static_cast<unsigned char>(c);
    return b <= 0x20 || b == 0x7f;
  });
}
