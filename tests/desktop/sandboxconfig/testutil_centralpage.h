// Helpers of the central server page's tests: a wizard stand-in that
// records what the page hands it, and a prompter that answers every login
// with a given password (or refuses) and counts its calls, put in place of
// the dialogs for as long as it lives.

#ifndef QX_TESTS_DESKTOP_SANDBOXCONFIG_TESTUTIL_CENTRALPAGE_H
#define QX_TESTS_DESKTOP_SANDBOXCONFIG_TESTUTIL_CENTRALPAGE_H

#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>

#include "desktop/gui/errorprompter.h"
#include "desktop/op/errorprompter.h"
#include "desktop/sandboxconfig/sandboxwizardproviders.h"

class RecordingCentralProvider : public ISandboxCentralServerIOProvider {
 public:
  bool isCentralServerEditable() const override { return editable; }
  bool isExistingSandbox() const override { return existing; }
  bool updateReplication(const QStringList& paths, ReplicationViewModes::EViewMode mode) override {
    replications.append(qMakePair(paths, mode));
    return true;
  }
  bool updateCharset(const QString& charset) override {
    charsets << charset;
    return true;
  }

  bool editable = true;
  bool existing = false;
  QList<QPair<QStringList, ReplicationViewModes::EViewMode>> replications;
  QStringList charsets;
};

class AnsweringPrompter : public Op::ErrorPrompter {
 public:
  // Answers the logins with the passwords in turn, the last one again
  // once they are spent; a null password refuses.
  explicit AnsweringPrompter(const QStringList& passwords, int* calls)
      : passwords(passwords), calls(calls) {}
  bool promptLoginPassword(const Op::Configuration&, const Op::Message&) override {
    password = passwords.value(qMin(*calls, int(passwords.size()) - 1));
    ++*calls;
    return !password.isNull();
  }
  bool promptOldAndNewPassword(const Op::Configuration&, const Op::Message&) override {
    ++*calls;
    return false;
  }
  QString newPassword() override { return password; }
  QString oldPassword() override { return QString(); }
  bool promptFingerprint(const Op::Configuration&, const Op::Message&) override {
    ++*calls;
    return false;
  }
  bool promptUnhandledError(const Op::Operation&, const Op::Message&) override { return true; }

 private:
  QStringList passwords;
  QString password;
  int* calls;
};

// Every new connection's prompter answers as told while it lives.
class ScopedAnsweringPrompters {
 public:
  explicit ScopedAnsweringPrompters(const QString& password)
      : ScopedAnsweringPrompters(QStringList{password}) {}
  explicit ScopedAnsweringPrompters(const QStringList& passwords) {
    Gui::SetPrompterMakerForTesting([this, passwords](Gui::Workspace*, QWidget*) {
      return new AnsweringPrompter(passwords, &count);
    });
  }
  ~ScopedAnsweringPrompters() { Gui::SetPrompterMakerForTesting({}); }
  int calls() const { return count; }

 private:
  int count = 0;
};

#endif
