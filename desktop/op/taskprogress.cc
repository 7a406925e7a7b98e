/*
 * Turns the transfer reports of a submit and the file rows of a sync into result items. In a
 * submit the library asks the task for a progress object, whose calls go to the shared handler;
 * that builds a tagged row and posts it through the task. Description has to come before Total and
 * Update for their rows to carry the right name and units.
 */
#include "desktop/op/taskprogress.h"

#include <cstdlib>

#include "support/strdict.h"

namespace Op {

void SubmitProgressHandler::describe(const StrPtr* text) {
  // A null text clears the description, and later rows then carry an empty name.
  const QString now = text ? task->decode(*text) : QString();
  if (now != description) description = now;
}

void SubmitProgressHandler::submitProgressUpdate(const QString& func, int units, qint64 total,
                                                 qint64 position) {
  TagDict tags;
  tags.insert(QStringLiteral("func"), func);
  tags.insert(QStringLiteral("name"), description);
  tags.insert(QStringLiteral("units"), QString::number(units));
  tags.insert(QStringLiteral("size"), QString::number(total));
  tags.insert(QStringLiteral("progress"), QString::number(position));
  task->postTaggedData(tags);
}

void SubmitProgressHandler::submitProgressDone(int) {}

void SubmitProgress::Description(const StrPtr* desc, int u) {
  handler->describe(desc);
  units = u;
}

// The row also carries the position so far, which is 0 in a new object.
void SubmitProgress::Total(long t) {
  total = t;
  handler->submitProgressUpdate(QStringLiteral("total"), units, total, position);
}

int SubmitProgress::Update(long p) {
  position = p;
  handler->submitProgressUpdate(QStringLiteral("update"), units, total, position);
  return 1;
}

void SubmitProgress::Done(int how) { handler->submitProgressDone(how); }

TaskSubmit::TaskSubmit() : TaskForm(OP_SUBMIT), handler(new SubmitProgressHandler(this)) {}

TaskSubmit::~TaskSubmit() = default;

ClientProgress* TaskSubmit::CreateProgress(int) { return new SubmitProgress(handler.get()); }

void TaskSubmit::postTaggedData(const TagDict& tags) {
  ResultItem item(ResultItem::TaggedData);
  item.tags = tags;
  postResult(item);
}

QString TaskSubmit::decode(const StrPtr& text) const {
  return translator().toQString(text.Text(), text.Length());
}

void TaskSync::OutputStat(StrDict* varList) {
  ResultItem item(ResultItem::TaggedData);
  item.tags = tagsOf(varList, {"func"});
  // Counts add up, so a sync that reports several totals is measured against their sum.
  if (const StrPtr* count = varList->GetVar("totalFileCount"))
    totalFileCount += atoi(count->Text());
  ++records;
  if (totalFileCount != 0) {
    // Widened to 64 bits because records * 100 would overflow an int above 21,474,836 records. An
    // item goes out only when the whole percentage changes: of 300 files, row 1 posts 0
    // (lastPercent starts at -1), row 3 posts 1, and rows 4 and 5 post nothing.
    const int percent = static_cast<int>(static_cast<qint64>(records) * 100 / totalFileCount);
    if (percent != lastPercent) {
      lastPercent = percent;
      ResultItem progress(ResultItem::Progress);
      progress.current = records;
      progress.total = totalFileCount;
      postResult(progress);
    }
  }
  const int limit = input(QStringLiteral("syncLimit")).toInt();
  // A missing or non-numeric input reads as 0 and sets no limit. With a limit of 10 the eleventh
  // row asks for the stop, and that row is still posted.
  if (limit >= 1 && limit < records) cancelConnection();
  postResult(item);
}

}  // namespace Op
