/*
 * Runs two Phonon media objects in sequence. loadFileContents gives the path to the resolver,
 * whose state changes reach metaStateChanged; that passes a usable source on to the player, whose
 * own state changes then set the buttons, the time display and the outcome. statusPending links
 * the two halves: it is raised at the hand-over and dropped by the first settled state of the
 * player.
 */
#include "desktop/gui/uimediaview.h"

#include <QAction>
#include <QBoxLayout>
#include <QHideEvent>
#include <QLCDNumber>
#include <QStyle>
#include <QTime>
#include <QUrl>
#include <QToolBar>
#include <phonon/AudioOutput>
#include <phonon/MediaObject>
#include <phonon/Path>
#include <phonon/SeekSlider>
#include <phonon/VideoWidget>
#include <phonon/VolumeSlider>

namespace {

const QString kZeroTime = QStringLiteral("00:00");

}  // namespace

UIMediaView::UIMediaView(QWidget* parent) : QWidget(parent) {}

// Called while media is still null; the null checks in play() and hideEvent() depend on the same
// pointer.
void UIMediaView::makePlayer() {
  media = new Phonon::MediaObject(this);
  resolver = new Phonon::MediaObject(this);
  // In milliseconds, so tick() refreshes the display about once a second.
  media->setTickInterval(1000);
  connect(resolver, &Phonon::MediaObject::stateChanged, this, &UIMediaView::metaStateChanged);
  connect(media, &Phonon::MediaObject::tick, this, &UIMediaView::tick);
  connect(media, &Phonon::MediaObject::stateChanged, this, &UIMediaView::stateChanged);
  connect(media, &Phonon::MediaObject::currentSourceChanged, this, &UIMediaView::sourceChanged);
  connect(media, &Phonon::MediaObject::hasVideoChanged, this, &UIMediaView::hasVideoChanged);
  connect(media, &Phonon::MediaObject::finished, this, &UIMediaView::finishedPlaying);
  audio = new Phonon::AudioOutput(Phonon::NoCategory, this);
  Phonon::createPath(media, audio);
  statusPending = false;

  playButton = new QAction(style()->standardIcon(QStyle::SP_MediaPlay), tr("Play"), this);
  playButton->setShortcut(QKeySequence(tr("Ctrl+P")));
  // Both actions start disabled; stateChanged enables the one that fits the player's state.
  playButton->setEnabled(false);
  pauseButton = new QAction(style()->standardIcon(QStyle::SP_MediaPause), tr("Pause"), this);
  pauseButton->setShortcut(QKeySequence(tr("Ctrl+A")));
  pauseButton->setEnabled(false);
  connect(playButton, &QAction::triggered, media, &Phonon::MediaObject::play);
  connect(pauseButton, &QAction::triggered, media, &Phonon::MediaObject::pause);

  auto* bar = new QToolBar(this);
  bar->addAction(playButton);
  bar->addAction(pauseButton);
  seek = new Phonon::SeekSlider(this);
  seek->setMediaObject(media);
  volume = new Phonon::VolumeSlider(this);
  volume->setAudioOutput(audio);
  volume->setMuteVisible(true);
  volume->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Maximum);
  time = new QLCDNumber(this);
  QPalette pal = time->palette();
  pal.setBrush(QPalette::Light, Qt::darkGray);
  time->setPalette(pal);

  video = new Phonon::VideoWidget(this);
  Phonon::createPath(media, video);
  // Stays hidden until hasVideoChanged reports a picture, so a sound file shows just the controls.
  video->hide();
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(video);
  auto* seekRow = new QHBoxLayout;
  seekRow->addWidget(seek);
  seekRow->addWidget(time);
  layout->addLayout(seekRow);
  auto* controls = new QHBoxLayout;
  controls->addWidget(bar);
  controls->addStretch();
  controls->addWidget(volume);
  layout->addLayout(controls);
  setObjectName(QStringLiteral("Phonon Music Player"));
  // The size hint depends on the digit count, so the count is set before the size is fixed.
  time->setDigitCount(kZeroTime.size());
  showTime(kZeroTime);
  time->setFixedSize(time->sizeHint());
}

void UIMediaView::loadFileContents(const QString& path) {
  if (!media) makePlayer();
  // Drops a load still under way, so that the latest path wins.
  resolver->stop();
  resolver->clearQueue();
  resolver->setCurrentSource(Phonon::MediaSource(QUrl::fromLocalFile(path)));
  // Without a back-end no state ever comes: the file cannot be played.
  if (!resolver->isValid()) emit status(true);
}

void UIMediaView::play() {
  if (media) media->play();
}

// Hiding the view pauses playback, and showing it again does not resume it.
void UIMediaView::hideEvent(QHideEvent* event) {
  if (media) media->pause();
  QWidget::hideEvent(event);
}

void UIMediaView::metaStateChanged(Phonon::State newState, Phonon::State) {
  switch (newState) {
    case Phonon::LoadingState:
    case Phonon::BufferingState:
      return;
    case Phonon::ErrorState:
      emit status(true);
      return;
    case Phonon::StoppedState:
    case Phonon::PausedState: {
      const Phonon::MediaSource source = resolver->currentSource();
      if (source.type() == Phonon::MediaSource::Invalid || source.type() == Phonon::MediaSource::Empty) {
        emit status(true);
        return;
      }
      // Read before stop(), which would change the answer.
      const bool wasPlaying = media->state() == Phonon::PlayingState;
      media->stop();
      media->clearQueue();
      // Raised after the stop, so a state signalled directly by it is not taken for the new file's
      // result, and before the source is set, so an immediate reply is not missed.
      statusPending = true;
      media->setCurrentSource(source);
      // A file that replaces a playing one starts by itself; otherwise it waits in pause with Play
      // enabled.
      if (wasPlaying)
        media->play();
      else
        media->pause();
      return;
    }
    default:
      // The resolver is never told to play, so a playing state here counts as an error too.
      emit status(true);
      return;
  }
}

void UIMediaView::stateChanged(Phonon::State newState, Phonon::State) {
  bool error = false;
  switch (newState) {
    case Phonon::PlayingState:
      playButton->setEnabled(false);
      pauseButton->setEnabled(true);
      break;
    case Phonon::StoppedState:
      playButton->setEnabled(true);
      pauseButton->setEnabled(false);
      showTime(kZeroTime);
      break;
    case Phonon::PausedState:
      playButton->setEnabled(true);
      pauseButton->setEnabled(false);
      break;
    case Phonon::ErrorState:
      error = true;
      break;
    default:
      // Loading and buffering settle nothing: statusPending stays up for the state that follows.
      return;
  }
  if (statusPending) {
    // Cleared before the signal, so a slot that causes another state change does not get a second
    // report.
    statusPending = false;
    emit status(error);
  }
}

void UIMediaView::tick(qint64 ms) {
  // QTime needs minutes and seconds below 60, hence the remainders: 125000 ms gives 2 and 5, shown
  // as "02:05".
  const QTime shown(0, int((ms / 60000) % 60), int((ms / 1000) % 60));
  showTime(shown.toString(QStringLiteral("mm:ss")));
}

void UIMediaView::sourceChanged(const Phonon::MediaSource&) { showTime(kZeroTime); }

// The text is kept as well, because QLCDNumber can give back a number but not the string it shows.
void UIMediaView::showTime(const QString& text) {
  shownTime = text;
  time->display(text);
}

void UIMediaView::hasVideoChanged(bool hasVideo) { video->setVisible(hasVideo); }

// Pausing and rewinding leaves the file ready, so that Play starts it again from the beginning.
void UIMediaView::finishedPlaying() {
  media->pause();
  media->seek(0);
}
