/*
 * Routes the removal of jobs from a change to the shared command handler and derives the status
 * choices for a fix from the job spec. Both the handling and the enabling of the removal build the
 * same object list, so they judge the same objects.
 */
#include "desktop/shell/views/joblistview.h"

#include <QAction>
#include <QRegularExpression>

#include "desktop/gui/command.h"
#include "desktop/gui/commandhandler.h"
#include "desktop/gui/commandids.h"
#include "desktop/obj/stash.h"
#include "desktop/op/formdesc.h"

namespace {
const int kStatusField = 102;
}

JobListView::JobListView(QWidget* parent) : Shell::SpecListView(parent) {}

QVector<Ptr<Obj::Object>> JobListView::jobsAndChange() {
  QVector<Ptr<Obj::Object>> objects = currentSelections();
  // The change goes last, after the selected jobs. Callers check changelist for null first.
  objects << Ptr<Obj::Object>(changelist.get());
  return objects;
}

bool JobListView::handleCommand(const StringID& command, const QVariant& data) {
  if (command != CMD_REMOVE_FROM_CHANGE) return Shell::SpecListView::handleCommand(command, data);
  if (!changelist) return false;
  return Gui::CommandHandler::Handle(Gui::Command(command, jobsAndChange(), 0), workspace(), data);
}

void JobListView::customizeAction(const StringID& command, QAction* action) {
  if (command == CMD_REMOVE_FROM_CHANGE) {
    if (!changelist)
      action->setEnabled(false);
    else
      Gui::CommandHandler::CustomizeAction(Gui::Command(command, jobsAndChange(), 0), workspace(), action);
    return;
  }
  Shell::SpecListView::customizeAction(command, action);
  // Runs after the base, which might otherwise enable the action again.
  if (command == CMD_DELETE_SPEC) action->setEnabled(false);
}

QStringList JobListView::jobStatusOptions(QString& defaultStatus) {
  const Op::FormDesc spec = stash() ? stash()->formDesc(Obj::JOB) : Op::FormDesc();
  const Op::FormDesc::Element status = spec.element(kStatusField);
  const QString values = status.values();
  if (values.isEmpty()) return {};
  QStringList parts = values.split(QLatin1Char('/'));
  if (parts.isEmpty()) return {};
  defaultStatus = QStringLiteral("closed");
  // "open/closed" becomes open, closed, same; a spec that lists "same" itself keeps its own order.
  if (!parts.contains(QLatin1String("same"))) parts << QStringLiteral("same");
  // The whole preset must match: "open,fix/suspended" captures "suspended", while plain "open"
  // does not match and leaves "closed".
  static const QRegularExpression fix(QStringLiteral("\\A(?:\\S+\\s*,\\s*fix\\s*/\\s*(\\S+))\\z"));
  const QRegularExpressionMatch m = fix.match(status.preset());
  if (m.hasMatch()) defaultStatus = m.captured(1);
  return parts;
}
