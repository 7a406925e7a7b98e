// Definitions of every catalogue entry, from the .def table of each group.

#include "support/msgos.h"
#include "support/msgsupp.h"
#include "support/msgrpc.h"
#include "support/msgdb.h"
#include "support/msgdm.h"
#include "support/msgserver.h"
#include "support/msgclient.h"
#include "support/msglbr.h"
#include "support/msgspec.h"

#define QX_MSG(name, sev, argc, gen, sub, uniq, text) \
  const ErrorId MsgOs::name = {ErrorCode(sev, argc, gen, sub, uniq), text}; \
  static_assert((uniq) > 0 && (uniq) < 1024, #name ": unique code out of range");
#include "support/msgos.def"
#undef QX_MSG

#define QX_MSG(name, sev, argc, gen, sub, uniq, text) \
  const ErrorId MsgSupp::name = {ErrorCode(sev, argc, gen, sub, uniq), text}; \
  static_assert((uniq) > 0 && (uniq) < 1024, #name ": unique code out of range");
#include "support/msgsupp.def"
#undef QX_MSG

#define QX_MSG(name, sev, argc, gen, sub, uniq, text) \
  const ErrorId MsgRpc::name = {ErrorCode(sev, argc, gen, sub, uniq), text}; \
  static_assert((uniq) > 0 && (uniq) < 1024, #name ": unique code out of range");
#include "support/msgrpc.def"
#undef QX_MSG

#define QX_MSG(name, sev, argc, gen, sub, uniq, text) \
  const ErrorId MsgDb::name = {ErrorCode(sev, argc, gen, sub, uniq), text}; \
  static_assert((uniq) > 0 && (uniq) < 1024, #name ": unique code out of range");
#include "support/msgdb.def"
#undef QX_MSG

#define QX_MSG(name, sev, argc, gen, sub, uniq, text) \
  const ErrorId MsgDm::name = {ErrorCode(sev, argc, gen, sub, uniq), text}; \
  static_assert((uniq) > 0 && (uniq) < 1024, #name ": unique code out of range");
#include "support/msgdm.def"
#undef QX_MSG

#define QX_MSG(name, sev, argc, gen, sub, uniq, text) \
  const ErrorId MsgServer::name = {ErrorCode(sev, argc, gen, sub, uniq), text}; \
  static_assert((uniq) > 0 && (uniq) < 1024, #name ": unique code out of range");
#include "support/msgserver.def"
#undef QX_MSG

#define QX_MSG(name, sev, argc, gen, sub, uniq, text) \
  const ErrorId MsgClient::name = {ErrorCode(sev, argc, gen, sub, uniq), text}; \
  static_assert((uniq) > 0 && (uniq) < 1024, #name ": unique code out of range");
#include "support/msgclient.def"
#undef QX_MSG

#define QX_MSG(name, sev, argc, gen, sub, uniq, text) \
  const ErrorId MsgLbr::name = {ErrorCode(sev, argc, gen, sub, uniq), text}; \
  static_assert((uniq) > 0 && (uniq) < 1024, #name ": unique code out of range");
#include "support/msglbr.def"
#undef QX_MSG

#define QX_MSG(name, sev, argc, gen, sub, uniq, text) \
  const ErrorId MsgSpec::name = {ErrorCode(sev, argc, gen, sub, uniq), text}; \
  static_assert((uniq) > 0 && (uniq) < 1024, #name ": unique code out of range");
#include "support/msgspec.def"
#undef QX_MSG
