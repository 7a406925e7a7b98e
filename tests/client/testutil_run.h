// Helpers for tests of the client functions: run one command of a
// ScriptedPeer's script through a fresh Client, and small file helpers
// over plain POSIX calls so that tests do not check the code with itself.

#ifndef QX_TESTS_CLIENT_TESTUTIL_RUN_H
#define QX_TESTS_CLIENT_TESTUTIL_RUN_H

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "client/client.h"
#include "client/clientheld.h"
#include "client/clientuser.h"
#include "support/error.h"
#include "support/fileio.h"
#include "support/md5.h"

#include "tests/client/testutil_client.h"
#include "tests/client/testutil_peer.h"

// Serves one connection, runs cmd on it (its roots pinned to pins, when
// given) and returns the client's error count; the peer has stopped when
// it returns.
inline int RunScripted(ScriptedPeer& peer, const std::string& cmd, ClientUser* ui,
                       const std::vector<std::string>* pins = nullptr) {
  peer.Start();
  Client c;
  c.SetPort(peer.Port().c_str());
  Error e;
  c.Init(&e);
  EXPECT_FALSE(e.Test()) << RecordingUser::Text(&e);
  int errors = -1;
  if (!e.Test()) {
    if (pins) c.SetPinnedRoots(*pins);
    c.Run(cmd.c_str(), ui);
    errors = c.GetErrors();
  }
  c.Final(&e);
  peer.Join();
  return errors;
}

inline std::string ReadFileText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

inline void WriteFileText(const std::string& path, const std::string& text, int mode = 0644) {
  std::ofstream(path, std::ios::binary) << text;
  chmod(path.c_str(), static_cast<mode_t>(mode));
}

inline int FileMode(const std::string& path) {
  struct stat sb;
  return stat(path.c_str(), &sb) == 0 ? static_cast<int>(sb.st_mode & 0777) : -1;
}

inline std::string Md5Of(const std::string& data) {
  MD5 m;
  m.Update(data.data(), static_cast<int>(data.size()));
  StrBuf d;
  m.Final(d);
  return d.Text();
}

// A change of the disk under a workspace while a command runs: its folder
// made a link to the one outside (the folder kept beside as "<folder>-was"),
// the folder removed, the root swapped for a link to outside (kept at
// wsWas), or file made a hard link to secret.
enum class DiskChange { kLink, kRemoved, kRoot, kHardLink };
inline void ChangeDisk(DiskChange change, const std::string& ws, const std::string& wsWas,
                       const std::string& folder, const std::string& outside,
                       const std::string& folderOutside, const std::string& file,
                       const std::string& secret) {
  switch (change) {
    case DiskChange::kLink:
      ASSERT_EQ(rename(folder.c_str(), (folder + "-was").c_str()), 0);
      ASSERT_EQ(symlink(folderOutside.c_str(), folder.c_str()), 0);
      break;
    case DiskChange::kRemoved:
      ASSERT_EQ(system(("rm -rf '" + folder + "'").c_str()), 0);
      break;
    case DiskChange::kRoot:
      ASSERT_EQ(rename(ws.c_str(), wsWas.c_str()), 0);
      ASSERT_EQ(symlink(outside.c_str(), ws.c_str()), 0);
      break;
    case DiskChange::kHardLink:
      unlink(file.c_str());
      ASSERT_EQ(link(secret.c_str(), file.c_str()), 0);
      break;
  }
}

// While it stands, with off the library works as on a system without
// /proc.
struct WithoutProc {
  explicit WithoutProc(bool off) { clientHeldSetProc(!off); }
  ~WithoutProc() { clientHeldSetProc(true); }
};

// A user whose plain binary files do then once, right after the call of
// theirs named (the close after a read or write, the change of a time, a
// look at the file, the choice of how its text is read), or as the library tells it a file is about to be
// changed, as another process might change the disk then.
class MidCallUser : public RecordingUser {
 public:
  enum Call { kClose, kChmodTime, kStat, kChange, kTranslator };
  MidCallUser(Call c, std::function<void()> t) : call(c), then(std::move(t)) {}
  FileSys* File(FileSysType type) override {
    if (type != FileBinary) return ClientUser::File(type);
    auto* f = new Hooked(this);
    f->type = type;
    return f;
  }
  void FileChange(const StrPtr&, int done) override {
    if (!done) After(kChange);
  }

 private:
  class Hooked : public FileIOBinary {
   public:
    explicit Hooked(MidCallUser* u) : user(u) {}
    void Close(Error* e) override {
      FileIOBinary::Close(e);
      user->After(kClose);
    }
    void ChmodTime(Error* e) override {
      FileIOBinary::ChmodTime(e);
      user->After(kChmodTime);
    }
    int Stat() override {
      const int st = FileIOBinary::Stat();
      user->After(kStat);
      return st;
    }
    void Translator(CharSetCvt* c) override {
      FileIOBinary::Translator(c);
      user->After(kTranslator);
    }

   private:
    MidCallUser* user;
  };
  void After(Call c) {
    if (c != call || !then) return;
    std::function<void()> once;
    once.swap(then);
    once();
  }

  Call call;
  std::function<void()> then;
};

#endif
