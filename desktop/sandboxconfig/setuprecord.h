// The record of one run of the wizard's steps on a sandbox, kept beside
// the sandbox's root (for /home/ann/.qxsandbox it is
// /home/ann/.qxsandbox.setup) from before the run's first step until the
// run has ended: every step in order, which of them ended, the folder each
// copy step takes and the change it made. It is written whole each time
// through a renamed temporary file, so a run cut at any point leaves the
// last whole record, and the edit of the sandbox finishes or removes it
// from there. A value; GUI thread only.

#ifndef QX_DESKTOP_SANDBOXCONFIG_SETUPRECORD_H
#define QX_DESKTOP_SANDBOXCONFIG_SETUPRECORD_H

#include <QList>
#include <QString>
#include <QStringList>

struct SetupRecord {
  struct Step {
    QStringList step;  // the command step record (commandstep.h)
    QString path;      // of a copy step: the folder it copies, unescaped
    bool done = false;
    int change = 0;    // the change a copy step made, when it said
  };

  QString root;
  QList<Step> steps;

  static QString PathFor(const QString& root);
  // False with the reason when the record could not be written whole.
  bool write(QString& error) const;
  // False when there is no record for the root, or none that reads.
  static bool Read(const QString& root, SetupRecord& record);
  static void Remove(const QString& root);
  // The steps not ended, in order.
  QList<Step> undone() const;
};

#endif
