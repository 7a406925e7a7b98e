#include "sandbox/errorcodes.h"

namespace API {

const Stringifier<ErrorSeverity> SeverityNames = {
    {E_EMPTY, "E_EMPTY"}, {E_INFO, "E_INFO"}, {E_WARN, "E_WARN"},
    {E_FAILED, "E_FAILED"}, {E_FATAL, "E_FATAL"}};

const Stringifier<ErrorGeneric> GenericNames = {
    {GenericNone, "EV_NONE"},         {GenericUsage, "EV_USAGE"},
    {GenericUnknown, "EV_UNKNOWN"},   {GenericContext, "EV_CONTEXT"},
    {GenericIllegal, "EV_ILLEGAL"},   {GenericNotYet, "EV_NOTYET"},
    {GenericPermission, "EV_PROTECT"}, {GenericNoResults, "EV_EMPTY"},
    {GenericFault, "EV_FAULT"},       {GenericClientSide, "EV_CLIENT"},
    {GenericAdmin, "EV_ADMIN"},       {GenericConfig, "EV_CONFIG"},
    {GenericUpgrade, "EV_UPGRADE"},   {GenericComm, "EV_COMM"},
    {GenericTooBig, "EV_TOOBIG"}};

const Stringifier<ErrorSubsystem> SubsystemNames = {
    {ES_OS, "ES_OS"},         {ES_SUPP, "ES_SUPP"},     {ES_LBR, "ES_LBR"},
    {ES_RPC, "ES_RPC"},       {ES_DB, "ES_DB"},         {ES_DBSUPP, "ES_DBSUPP"},
    {ES_DM, "ES_DM"},         {ES_SERVER, "ES_SERVER"}, {ES_CLIENT, "ES_CLIENT"},
    {ES_INFO, "ES_INFO"},     {ES_HELP, "ES_HELP"},     {ES_SPEC, "ES_SPEC"},
    {ES_FTPD, "ES_FTPD"},     {ES_BROKER, "ES_BROKER"}, {ES_QXQT, "ES_QXQT"}};

namespace {

template <class Enum>
std::string FieldText(const Stringifier<Enum>& names, int value) {
  const std::string* name = names.Name(value);
  return name ? *name : std::to_string(value);
}

}  // namespace

std::string ErrorCodeText(int code) {
  const ErrorId id = {code, nullptr};
  return std::to_string(code) + " (" + FieldText(SubsystemNames, id.Subsystem()) + " " +
         std::to_string(id.SubCode()) + " " + FieldText(SeverityNames, id.Severity()) + " " +
         FieldText(GenericNames, id.Generic()) + " " + std::to_string(id.ArgCount()) + ")";
}

}  // namespace API
