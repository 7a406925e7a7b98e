/*
 * Draws a workspace name, asks the server for its form and looks at the answer to see whether the
 * name is new. generateClientName starts the loop, run makes one attempt with a new agent, and
 * agentDone either reports through formCreated or calls run with another number.
 */
#include "desktop/gui/newclientcreator.h"

#include <QSysInfo>

#include "desktop/agents/formagents.h"
#include "desktop/core/util/path.h"
#include "desktop/obj/stash.h"
#include "desktop/obj/stream.h"

namespace Gui {

NewClientCreator::NewClientCreator(Obj::Stash* s, Ptr<Obj::Form> templateForm, bool suppress)
    : stash(s), mTemplate(templateForm), suppressErrorDialog(suppress), random(QRandomGenerator::securelySeeded()) {}

NewClientCreator::~NewClientCreator() = default;

void NewClientCreator::generateClientName(const QString& user, Ptr<Obj::Stream> stream, bool tildePrefix) {
  QString host = hostName.isNull() ? QSysInfo::machineHostName() : hostName;
  const int dot = host.indexOf(QLatin1Char('.'));
  if (dot >= 0) host.truncate(dot);
  QString base = user + QLatin1Char('_') + host;
  if (stream) base += QLatin1Char('_') + Core::Path::NameToFolder(stream->nickname());
  if (tildePrefix) base.prepend(QLatin1Char('~'));
  QString name = RandomizeClientName(base, false, &random);
  // User "ann" on host "pc7.lan" with stream folder "dev" gives a name like "ann_pc7_dev_4821";
  // any "%" in it becomes "~".
  name.replace(QLatin1Char('%'), QLatin1Char('~'));
  retry = true;
  attemptCount = 0;
  run(name);
}

QString NewClientCreator::RandomizeClientName(const QString& name, bool replace, QRandomGenerator* generator) {
  QRandomGenerator* g = generator ? generator : QRandomGenerator::global();
  const QString number = QString::number(g->bounded(10000));
  if (!replace) return name + QLatin1Char('_') + number;
  const int last = name.lastIndexOf(QLatin1Char('_'));
  if (last < 0) return name;
  return name.left(last + 1) + number;
}

void NewClientCreator::run(const QString& name) {
  ++attemptCount;
  auto* agent = new Obj::FormCreateAgent(stash);
  agent->setSuppressErrorDialog(suppressErrorDialog);
  connect(agent, &Obj::Agent::message, this, &NewClientCreator::message);
  connect(agent, &Obj::AgentSingleShot::done, this, [this](bool success, const Obj::Agent&) { agentDone(success); });
  mNewForm = agent->setFormType(Obj::CLIENT, name);
  agent->setTemplate(mTemplate);
  // Cleared for each attempt, so a bad message from an earlier name does not outlive it.
  mErrorMessage = Op::Message();
  agent->run();
}

void NewClientCreator::message(const Op::Message& m, const Op::Operation*) {
  if (m.isBad()) mErrorMessage = m;
}

void NewClientCreator::agentDone(bool success) {
  if (!mNewForm) {
    emit formCreated(false);
    return;
  }
  const QString update = mNewForm->update();
  // A null update marks a form the server has not stored before, so the name is free. Without
  // retry, a known name is reported as failure at once.
  if (update.isNull() || !retry) {
    emit formCreated(success && update.isNull());
    return;
  }
  // Each attempt is a server command: a server that knows every name we
  // draw must not be asked forever.
  if (attemptCount >= MaxAttempts) {
    emit formCreated(false);
    return;
  }
  // Only the number changes: "ann_pc7_4821" may become "ann_pc7_93".
  run(RandomizeClientName(mNewForm->name(), true, &random));
}

}  // namespace Gui
