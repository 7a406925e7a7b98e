#include "sandbox/secrets.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fstream>

#include "sandbox/file.h"
#include "sandbox/msgbroker.h"
#include "sandbox/pdict.h"
#include "support/error.h"

namespace {

void Put(const std::string& path, const std::string& text) { std::ofstream(path) << text; }

// The catalogue message a call threw, or null when it threw none.
template <class F>
const ErrorId* Thrown(F f) {
  try {
    f();
  } catch (const PError& e) {
    for (const ErrorId* id : {&MsgBroker::SecretsUnreadable, &MsgBroker::SecretsMalformed,
                              &MsgBroker::SecretsUnwritable})
      if (e->CheckId(*id)) return id;
    ADD_FAILURE() << "another error was thrown";
  }
  return nullptr;
}

TEST(SecretsTest, WrittenOwnerOnlyAndReadBack) {
  API::File::TempDir dir;
  Sand::Secrets made = Sand::MakeSecrets();
  Sand::Secrets other = Sand::MakeSecrets();
  EXPECT_EQ(64u, made.servicePassword.size());
  EXPECT_NE(made.servicePassword, made.triggerSecret);
  EXPECT_NE(made.servicePassword, other.servicePassword);

  Sand::WriteSecrets(dir.Path(), made);
  struct stat st;
  ASSERT_EQ(0, stat(Sand::SecretsPath(dir.Path()).c_str(), &st));
  EXPECT_EQ(0600, st.st_mode & 0777);
  Sand::Secrets read = Sand::ReadSecrets(dir.Path());
  EXPECT_EQ(made.servicePassword, read.servicePassword);
  EXPECT_EQ(made.triggerSecret, read.triggerSecret);

  // Written again whole: the new values replace the old ones.
  Sand::WriteSecrets(dir.Path(), other);
  EXPECT_EQ(other.triggerSecret, Sand::ReadSecrets(dir.Path()).triggerSecret);
  EXPECT_FALSE(API::File::Exists(Sand::SecretsPath(dir.Path()) + ".new"));
}

TEST(SecretsTest, LinksAndDamageAreRefused) {
  API::File::TempDir dir;
  const std::string path = Sand::SecretsPath(dir.Path());
  const std::string target = dir.Path() + "/elsewhere";
  Put(target, "service-password: a\ntrigger-secret: b\n");
  struct Row {
    std::string text;  // "" for a link to target
    const ErrorId* want;
  } rows[] = {
      {"", &MsgBroker::SecretsUnreadable},
      {"service-password: a\n", &MsgBroker::SecretsMalformed},
      {"service-password: \ntrigger-secret: b\n", &MsgBroker::SecretsMalformed},
      {"service-password: a b\ntrigger-secret: b\n", &MsgBroker::SecretsMalformed},
      {"trigger-secret: b\nservice-password: a", nullptr},
  };
  for (const Row& row : rows) {
    unlink(path.c_str());
    if (row.text.empty())
      ASSERT_EQ(0, symlink(target.c_str(), path.c_str()));
    else
      Put(path, row.text);
    EXPECT_EQ(row.want, Thrown([&] { Sand::ReadSecrets(dir.Path()); })) << row.text;
  }
  unlink(path.c_str());
  EXPECT_EQ(&MsgBroker::SecretsUnreadable, Thrown([&] { Sand::ReadSecrets(dir.Path()); }));

  // A link at the name is replaced; what it points to is left alone.
  ASSERT_EQ(0, symlink(target.c_str(), path.c_str()));
  Sand::WriteSecrets(dir.Path(), Sand::MakeSecrets());
  EXPECT_EQ("service-password: a\ntrigger-secret: b\n", API::File::ReadText(target));
  EXPECT_EQ(64u, Sand::ReadSecrets(dir.Path()).servicePassword.size());
}

TEST(SecretsTest, UnwritableRootAndBadValuesFail) {
  API::File::TempDir dir;
  EXPECT_EQ(&MsgBroker::SecretsUnwritable,
            Thrown([&] { Sand::WriteSecrets(dir.Path() + "/missing", Sand::MakeSecrets()); }));
  EXPECT_EQ(&MsgBroker::SecretsUnwritable,
            Thrown([&] { Sand::WriteSecrets(dir.Path(), Sand::Secrets{"a\nb", "c"}); }));
  EXPECT_FALSE(API::File::Exists(Sand::SecretsPath(dir.Path())));
}

TEST(SecretsTest, Equality) {
  struct Row {
    const char* a;
    const char* b;
    bool want;
  } rows[] = {{"abc", "abc", true}, {"abc", "abd", false}, {"abc", "ab", false}, {"", "", true},
              {"xbc", "abc", false}};
  for (const Row& row : rows) EXPECT_EQ(row.want, Sand::SecretEquals(row.a, row.b)) << row.a << " " << row.b;
}

}  // namespace
