// An audio and video player for one local file. The player is made by the
// first load; a new file goes to a second media object first, which hands
// it to the player once it is resolved, so the old file plays until then.
// status(error) tells once per handed-over file whether it could be
// played. GUI thread only.

#ifndef QX_DESKTOP_GUI_UIMEDIAVIEW_H
#define QX_DESKTOP_GUI_UIMEDIAVIEW_H

#include <QString>
#include <QWidget>
#include <phonon/MediaSource>
#include <phonon/phononnamespace.h>

class QAction;
class QLCDNumber;

namespace Phonon {
class AudioOutput;
class MediaObject;
class SeekSlider;
class VideoWidget;
class VolumeSlider;
}  // namespace Phonon

class UIMediaView : public QWidget {
  Q_OBJECT

 public:
  explicit UIMediaView(QWidget* parent = nullptr);

  void loadFileContents(const QString& path);
  // Nothing before the first load.
  void play();

  QAction* playAction() const { return playButton; }
  QAction* pauseAction() const { return pauseButton; }
  QLCDNumber* timeDisplay() const { return time; }
  // What the time display shows, "mm:ss".
  QString timeText() const { return shownTime; }

 signals:
  void status(bool error);

 protected:
  void hideEvent(QHideEvent* event) override;

 private slots:
  void metaStateChanged(Phonon::State newState, Phonon::State oldState);
  void stateChanged(Phonon::State newState, Phonon::State oldState);
  void tick(qint64 time);
  void sourceChanged(const Phonon::MediaSource& source);
  void hasVideoChanged(bool hasVideo);
  void finishedPlaying();

 private:
  void makePlayer();

  Phonon::VideoWidget* video = nullptr;
  Phonon::SeekSlider* seek = nullptr;
  Phonon::MediaObject* media = nullptr;
  Phonon::MediaObject* resolver = nullptr;
  Phonon::AudioOutput* audio = nullptr;
  Phonon::VolumeSlider* volume = nullptr;
  QAction* playButton = nullptr;
  QAction* pauseButton = nullptr;
  QLCDNumber* time = nullptr;
  bool statusPending = false;
  QString shownTime;

  void showTime(const QString& text);
};

#endif
