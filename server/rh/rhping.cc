// "user-ping" and its answer "dm-Ping": bursts of messages of a chosen
// size sent to the client without waiting for each answer, the client
// answering each with a message of another size; the answer to the last
// message of a burst reports how long the burst took.

#include <unistd.h>

#include "net/qxtag.h"
#include "server/dm/dmfilemapper.h"
#include "server/rh/rh.h"
#include "server/rh/rhargs.h"
#include "server/rh/rhhandlers.h"
#include "support/error.h"
#include "support/msgserver.h"
#include "support/options.h"
#include "support/servercommands.h"
#include "support/timer.h"

namespace {

// Clients from this level answer "client-Ping".
constexpr int kLevelClientPing = 66;

// One row per numeric option. Both low and high are accepted values, so 't' takes 120 and refuses
// 121.
struct PingBound {
  char flag;
  long long deflt, low, high;
};

// The flags, their defaults and the values accepted.
const PingBound kBounds[] = {
    {'i', 1, 1, 1LL << 31},  {'c', 10, 1, 1LL << 31}, {'s', 0, 0, 10000000},
    {'r', 0, 0, 100000},     {'t', 0, 0, 120},        {'p', 1, 0, 6000},
};

// Indexes into both kBounds and the parsed values, so the order here must match the rows of that
// table: kSeconds is 4 because 't' is its fifth row.
enum { kIter, kCount, kServerSize, kClientSize, kSeconds, kPause };

void SetNumber(Rh* rh, const char* var, long long n) {
  StrBuf s;
  s << static_cast<int>(n);
  rh->SetVar(var, s);
}

}  // namespace

void userPing(Rh* rh, Error* e) {
  rh->SetLanguage();
  RhArgs args(rh);
  Options opts;
  args.Parse(opts, ServerCommandFlags("ping"), Options::OPT_ANY, MsgServer::UsePing, e);
  if (e->Test()) return;
  long long v[6];
  for (int i = 0; i < 6; ++i) {
    StrPtr* given = opts[kBounds[i].flag];
    v[i] = given ? given->Atoi64() : kBounds[i].deflt;
  }
  bool noFlush = opts['f'] != nullptr;
  if (rh->ForwardIfReplica(Rh::kNeedReadMeta, e)) return;
  if (!rh->CheckPerm(kDmAccessAdmin, e)) return;

  // Defaults pass through the same check as given values. It comes after the permission check, so
  // a caller without admin access is refused before hearing about a bad number.
  for (int i = 0; i < 6; ++i) {
    if (v[i] < kBounds[i].low || v[i] > kBounds[i].high) {
      e->Set(MsgServer::ErrorPingParam);
      return;
    }
  }
  const char* func = QXTag::c_Ping;
  if (rh->ClientLevel() < kLevelClientPing) {
    func = QXTag::c_Ack;
    // With the plain acknowledgement no answer size can be asked for, so a nonzero one is refused
    // rather than ignored.
    if (v[kClientSize]) {
      e->Set(MsgServer::ErrorPingProtocol);
      return;
    }
  }

  // Built once and reused by every burst; it stays empty when no server size is given.
  StrBuf payload;
  if (v[kServerSize]) {
    char* p = payload.Alloc(static_cast<int>(v[kServerSize]));
    for (long long i = 0; i < v[kServerSize]; ++i) p[i] = 'a';
    payload.Terminate();
  }
  auto message = [&]() {
    rh->SetVar(QXTag::v_confirm, "dm-Ping");
    rh->SetVar(QXTag::v_data, payload);
    if (v[kClientSize] > 0) SetNumber(rh, QXTag::v_fileSize, v[kClientSize]);
  };

  for (long long burst = 0; burst < v[kIter]; ++burst) {
    Timer timer;
    timer.Start();
    long long sent = 0;
    bool cancelled = false;
    // Every message but the burst's last, which carries the clock.
    for (;;) {
      // With a duration, elapsed milliseconds decide and the count is ignored: 2 seconds stops at
      // 2000. Otherwise the loop stops one short, so the default of 10 sends nine here and the
      // closing message is the tenth.
      if (v[kSeconds] ? timer.Time() >= v[kSeconds] * 1000 : sent >= v[kCount] - 1) break;
      if ((cancelled = rh->Cancelled(0))) break;
      message();
      rh->InvokeDuplex(func);
      // Without this flush, messages may wait until the one after the closing message.
      if (!noFlush) rh->FlushDuplex();
      ++sent;
    }
    if (cancelled) return;
    StrBuf clock;
    timer.Fmt(clock);
    rh->SetVar(QXTag::v_confirm, "dm-Ping");
    if (v[kClientSize] > 0) SetNumber(rh, QXTag::v_fileSize, v[kClientSize]);
    SetNumber(rh, QXTag::v_value, v[kServerSize]);
    rh->SetVar(QXTag::v_time, clock);
    // A timed burst reports only the messages sent in the loop; a counted one includes this
    // closing message.
    SetNumber(rh, QXTag::v_blockCount, v[kSeconds] ? sent : v[kCount]);
    SetNumber(rh, QXTag::v_token, v[kSeconds]);
    // The output form travels with the message, so dmPing can choose it from the answer alone.
    SetNumber(rh, QXTag::v_tag, rh->Tagged());
    rh->InvokeDuplex(func);
    rh->FlushDuplex();
    rh->WaitWhilePaused(e);
    if (e->Test() || rh->Cancelled(0)) return;
    // Pauses fall only between bursts: three bursts sleep twice.
    if (burst + 1 < v[kIter] && v[kPause]) sleep(static_cast<unsigned>(v[kPause]));
  }
  rh->FlushDuplex();
  rh->EndCommand(e);
}

void dmPing(Rh* rh, Error* e) {
  StrPtr* time = rh->GetVar(QXTag::v_time);
  // Only the answer to a burst's last message says anything, and only
  // while a ping runs.
  if (!time || !rh->GetCaller() || !rh->NestingCount()) return;
  StrPtr* fileSize = rh->GetVar(QXTag::v_fileSize);
  StrPtr* value = rh->GetVar(QXTag::v_value);
  StrPtr* tag = rh->GetVar(QXTag::v_tag);
  StrPtr* blockCount = rh->GetVar(QXTag::v_blockCount);
  StrPtr* token = rh->GetVar(QXTag::v_token);
  Timer timer;
  // Reads back the text userPing formatted, so the two handlers share no timer.
  timer.Parse(*time);
  StrBuf took;
  took << StrMs(timer.Time()) << "s";
  StrBuf count(blockCount ? static_cast<const StrPtr&>(*blockCount) : StrRef("0"));
  long long serverSize = value ? value->Atoi64() : 0;
  bool timed = token && token->Atoi64() > 0;
  if (tag && tag->Atoi64() > 0) {
    rh->SetVar("pingMode", timed ? "time" : "count");
    rh->SetVar("pingTimes", took);
    rh->SetVar("pingCount", count);
    // A positive serverSize implies that value is not null, which makes the dereference valid here
    // and in the messages below.
    if (serverSize > 0) rh->SetVar("serverMsgSize", *value);
    if (fileSize && fileSize->Atoi64()) rh->SetVar("clientMsgSize", *fileSize);
    rh->Invoke(QXTag::c_FstatInfo);
  } else {
    Error line;
    // Argument order differs by message: timed ones take the count first and the duration last,
    // counted ones start with the duration.
    if (timed && serverSize > 0) line.Set(MsgServer::InfoPingTimeB) << count << *value << took;
    else if (timed) line.Set(MsgServer::InfoPingTime) << count << took;
    else if (serverSize > 0) line.Set(MsgServer::InfoPingCountB) << took << count << *value;
    else line.Set(MsgServer::InfoPingCount) << took << count;
    rh->ReportError(&line);
  }
  rh->FlushDuplex();
  (void)e;
}
