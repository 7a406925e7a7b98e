// What the detail panes ask of a connection's central settings file: whether
// it has been read, the signal that says reading ended, and the applet entry
// points it gives under a name. The applets' own settings object implements
// it; the shell workspace hands out its connection's file without owning
// it. GUI thread only.

#ifndef QX_DESKTOP_GUI_PANES_CENTRALSETTINGSFILE_H
#define QX_DESKTOP_GUI_PANES_CENTRALSETTINGSFILE_H

#include <QObject>
#include <QString>
#include <QStringList>

class CentralSettingsFile : public QObject {
  Q_OBJECT
 public:
  using QObject::QObject;

  // True once the file has been read and has contents.
  virtual bool isLoaded() const = 0;
  // Empty while the file is not loaded or names none.
  virtual QStringList entryPointsAsStrings(const QString& name) const = 0;

 signals:
  void loaded(bool ok);
};

#endif
