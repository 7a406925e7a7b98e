#include "sandbox/msgrefused.h"

#include <cctype>

#include "sandbox/strops.h"

const ErrorId MsgRefused::ProtectionUser = {
    ErrorCode(E_FAILED, 1, GenericUsage, ES_BROKER, 701),
    "User name '%user%' cannot be written into a protections table."};
const ErrorId MsgRefused::ConfigureText = {
    ErrorCode(E_FAILED, 1, GenericUsage, ES_BROKER, 702),
    "Cannot configure '%text%': server, name and value may not hold white space or control "
    "characters."};

const ErrorId MsgRefused::ProtectionPath = {
    ErrorCode(E_FAILED, 1, GenericUsage, ES_BROKER, 703),
    "Path '%path%' cannot be written into a protections table: it holds a line end."};
const ErrorId MsgRefused::DepotName = {
    ErrorCode(E_FAILED, 1, GenericUsage, ES_BROKER, 704),
    "Depot name '%depot%' cannot be used in depot paths: it may not hold blanks, wildcards "
    "(*, %%%%1, ...), revision characters (@, #), commas, quotes or slashes, begin with '-' or be a "
    "number."};
const ErrorId MsgRefused::PortRange = {
    ErrorCode(E_FAILED, 1, GenericUsage, ES_BROKER, 705),
    "Port %port% is out of range: a port is a number from 1 to 65535."};
const ErrorId MsgRefused::PortText = {
    ErrorCode(E_FAILED, 1, GenericUsage, ES_BROKER, 708),
    "Port '%port%' is not a port of this machine: give N, localhost:N or 127.0.0.1:N."};
const ErrorId MsgRefused::CaseHandling = {
    ErrorCode(E_FAILED, 1, GenericUsage, ES_BROKER, 706),
    "Unknown case handling '%value%' for -I: use 0 (case-sensitive), 1 (case-insensitive) or 2 "
    "(hybrid)."};
const ErrorId MsgRefused::TriggerPath = {
    ErrorCode(E_FAILED, 2, GenericUsage, ES_BROKER, 707),
    "Path %path% cannot be used for a sandbox: the local server's trigger lines would read its "
    "%text% as their own."};

std::string API::TriggerLineBreaker(const std::string& path) {
  for (size_t i = 0; i < path.size(); ++i) {
    if (path[i] == '"') return "\"";
    if (path[i] != '%') continue;
    size_t end = i + 1;
    while (end < path.size() && (std::isalnum(static_cast<unsigned char>(path[end])) || path[end] == '_'))
      ++end;
    if (end > i + 1 && end < path.size() && path[end] == '%') return path.substr(i, end - i + 1);
  }
  return std::string();
}

bool API::HoldsSpaceOrControl(const std::string& text) {
  return StrOps::ContainsIf(text, [](char c) {
    unsigned char b = static_cast<unsigned char>(c);
    return b <= 0x20 || b == 0x7f;
  });
}
