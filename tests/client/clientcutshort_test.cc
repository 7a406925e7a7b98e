// A command that writes workspace files through temporaries, ended short
// of its close: the server gone without a word (killed, the connection
// reset), gone after acknowledging, the write refused, the user's break,
// or the command released with the file never closed. Whatever ends it,
// nothing but the user's own files is left in the folder once the command
// is over, the client still alive, and those files hold what they held.

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "client/client.h"
#include "support/error.h"
#include "net/keepalive.h"
#include "support/handler.h"
#include "support/iofault.h"
#include "tests/client/testutil_client.h"
#include "tests/client/testutil_peer.h"
#include "tests/client/testutil_run.h"
#include "tests/support/faultlayer.h"
#include "tests/support/scratch_dir.h"

namespace {

using Vars = ScriptedPeer::Vars;

// How the server's side of the command ends once the file is opened and
// partly written.
enum class End {
  Cut,      // closed without a word, as a killed server's socket
  Drop,     // closed after acknowledging
  Refused,  // the write to the temporary refused, the command then closed
  Cancel,   // the user's break while the server holds the file open
  Unclosed, // the command released, the connection kept, the close never sent
};

const char* EndName(End end) {
  switch (end) {
    case End::Cut: return "cut";
    case End::Drop: return "dropped";
    case End::Refused: return "write refused";
    case End::Cancel: return "cancelled";
    case End::Unclosed: return "released unclosed";
  }
  return "?";
}

// The command's messages that open a file and write part of it.
struct Opener {
  const char* name;
  const char* command;
  const char* open;  // the client function
  Vars vars;         // besides path and handle
  const char* handle;
  const char* write;
  const char* close;
  Vars closeVars;  // besides handle
  bool existing;   // the target is there before the command
};

const Opener kOpeners[] = {
    {"sync over a file", "sync", "client-OpenFile", {{"type", "0"}}, "sync", "client-WriteFile",
     "client-CloseFile", {{"commit", ""}}, true},
    {"sync of a new file", "sync", "client-OpenFile", {{"type", "0"}}, "sync", "client-WriteFile",
     "client-CloseFile", {{"commit", ""}}, false},
    {"revert", "revert", "client-OpenFile", {{"type", "0"}}, "revert", "client-WriteFile",
     "client-CloseFile", {{"commit", ""}}, true},
    {"unshelve", "unshelve", "client-OpenFile", {{"type", "0"}}, "unshelve", "client-WriteFile",
     "client-CloseFile", {{"commit", ""}}, true},
    {"print -o", "print", "client-OpenFile", {{"type", "0"}, {"perms", "rw"}}, "print", "client-WriteFile",
     "client-CloseFile", {{"commit", ""}}, true},
    {"resolve -am", "resolve", "client-OpenMerge3",
     {{"type", "0"}, {"baseName", "b"}, {"theirName", "t"}, {"yourName", "y"}}, "resolve", "client-WriteMerge",
     "client-CloseMerge",
     {{"mergeConfirm", "dm-Merged"}, {"mergeDecline", "dm-NoMerge"}, {"mergeAuto", "force"}}, true},
    {"resolve -at of a binary file", "resolve", "client-OpenMerge2", {{"type", "1"}}, "resolve",
     "client-WriteMerge", "client-CloseMerge",
     {{"mergeConfirm", "dm-Merged"}, {"mergeDecline", "dm-NoMerge"}, {"mergeAuto", "force"}}, true},
};

class CutShortTest : public ClientWorkspaceTest {
 protected:
  void Script(ScriptedPeer& peer, const Opener& o, End end) {
    Vars open = {{"path", mine}, {"handle", o.handle}};
    open.insert(open.end(), o.vars.begin(), o.vars.end());
    // Bits of a merge's block: 15 is a line all three sides share.
    auto& s = peer.On(o.command)
                  .Send(o.open, open)
                  .Send(o.write, {{"handle", o.handle}, {"data", "server's half\n"}, {"bits", "15"}});
    if (end == End::Cut) {
      s.Cut();
    } else if (end == End::Drop) {
      s.Drop();
    } else if (end == End::Cancel) {
      s.Hold();
    } else if (end == End::Unclosed) {
      // "release" follows.
    } else {
      Vars close = {{"handle", o.handle}};
      close.insert(close.end(), o.closeVars.begin(), o.closeVars.end());
      s.Send(o.write, {{"handle", o.handle}, {"data", "rest\n"}, {"bits", "15"}}).Send(o.close, close);
    }
  }

  // Runs the peer and the command in a child, so that the fault layer
  // refuses the writes there alone, forked before any thread of either
  // starts; the folder's names once the command is over, its client still
  // alive, then the file's text.
  std::string RunInChild(const Opener& o, End end) {
    int p[2];
    if (pipe(p) != 0) return "no pipe";
    const pid_t pid = fork();
    if (pid == 0) {
      close(p[0]);
      // A child that hangs ends, and the case fails, instead of the test.
      alarm(60);
      std::string said;
      ScriptedPeer peer;
      peer.SetProtocol("server2", "50");
      Script(peer, o, end);
      peer.Start();
      {
        Client c;
        c.SetPort(peer.Port().c_str());
        Error e;
        c.Init(&e);
        if (e.Test()) said = "no connection";
        if (end == End::Refused) {
          // Every write that would take new space refused, as a full disk.
          setenv("QX_IO_FAULT", "1+:FULL", 1);
          IoFaultEnable();
        }
        // The break comes once the transfer is open, not before.
        struct OnceOpen : KeepAlive {
          Client* client;
          StrRef name;
          bool broke = false;
          int IsAlive() override {
            Handler* h = client->GetHandlers()->Find(&name);
            broke = h && h->lastChance;
            return !broke;
          }
        } cancel;
        cancel.client = &c;
        cancel.name.Set(o.handle);
        if (end == End::Cancel) c.SetBreak(&cancel);
        RecordingUser ui;
        if (!e.Test()) c.Run(o.command, &ui);
        // The command must have ended as the case says (a refused write
        // as an error, a lost server as its message, a break with the
        // transfer open): an end that never came tests nothing.
        // A refusal names the user's file, not a temporary's name alone.
        bool namesFile = !ui.handled.empty();
        for (const std::string& h : ui.handled) namesFile = namesFile && h.find("can't write " + mine) != std::string::npos;
        const bool told = end == End::Refused ? namesFile
                          : end == End::Cancel ? cancel.broke && c.Dropped()
                          : end == End::Unclosed ? ui.finished == 1 && !c.Dropped()
                                               : !ui.messages.empty();
        c.SetBreak(nullptr);
        said += told ? "told: " : "untold: ";
        for (const std::string& n : DirNames(ws)) said += n + " ";
        said += "| " + ReadFileText(mine);
        c.Final(&e);
      }
      peer.Join();
      ssize_t ignored = write(p[1], said.data(), said.size());
      (void)ignored;
      _exit(0);
    }
    close(p[1]);
    std::string said;
    char buf[512];
    for (ssize_t n; (n = read(p[0], buf, sizeof buf)) > 0;) said.append(buf, static_cast<size_t>(n));
    close(p[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) said += " (the client's process failed)";
    return said;
  }

};

TEST_F(CutShortTest, NoTemporaryOutlivesACommandEndedShort) {
  QX_SKIP_WITHOUT_FAULT_LAYER();
  for (const Opener& o : kOpeners) {
    for (End end : {End::Cut, End::Drop, End::Refused, End::Cancel, End::Unclosed}) {
      SCOPED_TRACE(std::string(o.name) + ", " + EndName(end));
      unlink(mine.c_str());
      if (o.existing) WriteFileText(mine, "mine\n", 0444);
      const std::string said = RunInChild(o, end);
      // The user's file as it was (none where there was none): never the
      // server's half.
      EXPECT_EQ(said, o.existing ? "told: file | mine\n" : "told: | ");
    }
  }
}

}  // namespace
