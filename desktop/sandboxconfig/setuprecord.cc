/*
 * Stores a set-up run as a JSON object with its version, root and steps, and reads it back.
 * write(), Read() and Remove() all take the file name from PathFor(), so they agree on the file
 * for a root. An empty path and a change of 0 are left out when writing, and Read() gets the same
 * values back from the missing keys.
 */
#include "desktop/sandboxconfig/setuprecord.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

namespace {

// The record's own version, for a later program that reads it.
constexpr int kRecordVersion = 1;
const char kSuffix[] = ".setup";

}  // namespace

// Cleaning drops a trailing slash: "/home/ann/.qxsandbox/" still gives
// "/home/ann/.qxsandbox.setup", where plain joining would put a ".setup" file inside the root.
QString SetupRecord::PathFor(const QString& root) { return QDir::cleanPath(root) + QLatin1String(kSuffix); }

bool SetupRecord::write(QString& error) const {
  QJsonArray list;
  for (const Step& s : steps) {
    QJsonObject o;
    o.insert(QStringLiteral("step"), QJsonArray::fromStringList(s.step));
    if (!s.path.isEmpty()) o.insert(QStringLiteral("path"), s.path);
    o.insert(QStringLiteral("done"), s.done);
    if (s.change > 0) o.insert(QStringLiteral("change"), s.change);
    list.append(o);
  }
  QJsonObject top;
  top.insert(QStringLiteral("version"), kRecordVersion);
  top.insert(QStringLiteral("root"), root);
  top.insert(QStringLiteral("steps"), list);
  const QString path = PathFor(root);
  // The default root's sandbox folder is made by the run; its rollback
  // takes it away again once empty.
  if (!QDir().mkpath(QFileInfo(path).path())) {
    error = QObject::tr("The folder %1 could not be made.").arg(QFileInfo(path).path());
    return false;
  }
  QSaveFile file(path);
  // The order matters: a failed open or write skips commit(), so the earlier record stays in
  // place.
  if (!file.open(QIODevice::WriteOnly) || file.write(QJsonDocument(top).toJson()) < 0 || !file.commit()) {
    error = file.errorString();
    return false;
  }
  return true;
}

bool SetupRecord::Read(const QString& root, SetupRecord& record) {
  QFile file(PathFor(root));
  if (!file.open(QIODevice::ReadOnly)) return false;
  const QJsonDocument doc = QJsonDocument::fromJson(file.readAll());
  const QJsonObject top = doc.object();
  // Unreadable JSON gives a document that is no object, and a missing version reads as 0; both are
  // refused before the caller's record is touched.
  if (!doc.isObject() || top.value(QStringLiteral("version")).toInt() != kRecordVersion) return false;
  record = SetupRecord();
  record.root = root;
  for (const QJsonValue& v : top.value(QStringLiteral("steps")).toArray()) {
    const QJsonObject o = v.toObject();
    Step s;
    for (const QJsonValue& e : o.value(QStringLiteral("step")).toArray()) s.step << e.toString();
    s.path = o.value(QStringLiteral("path")).toString();
    s.done = o.value(QStringLiteral("done")).toBool();
    s.change = o.value(QStringLiteral("change")).toInt();
    // One step too short refuses the whole record, as skipping it would hide work from undone().
    // The record is partly filled by then, so callers use it only after true.
    if (s.step.size() < 2) return false;
    record.steps << s;
  }
  return true;
}

void SetupRecord::Remove(const QString& root) { QFile::remove(PathFor(root)); }

// These are copies: marking one done does not change the record.
QList<SetupRecord::Step> SetupRecord::undone() const {
  QList<Step> out;
  for (const Step& s : steps)
    if (!s.done) out << s;
  return out;
}
