#include "support/noecho.h"

#include <string.h>
#include <termios.h>
#include <unistd.h>

#include "support/signaler.h"

struct NoEchoSettings {
  struct termios now;    // in force while the object lives
  struct termios saved;  // as found at construction
  bool haveSaved;
};

static void EchoCleanupCallback(void* p) { EchoCleanup(static_cast<NoEcho*>(p)); }

NoEcho::NoEcho() : settings(new NoEchoSettings) {
  memset(settings, 0, sizeof(*settings));
  // Standard input may be no terminal; then echo is simply left alone.
  settings->haveSaved = tcgetattr(STDIN_FILENO, &settings->now) == 0;
  if (settings->haveSaved) {
    settings->saved = settings->now;
    settings->now.c_lflag &= ~static_cast<tcflag_t>(ECHO | ECHOE | ECHOK | ECHONL);
    tcsetattr(STDIN_FILENO, TCSANOW, &settings->now);
  }
  signaler.OnIntr(EchoCleanupCallback, this);
}

NoEcho::~NoEcho() {
  // Restoring settings never read would put garbage on the terminal.
  if (settings->haveSaved) tcsetattr(STDIN_FILENO, TCSANOW, &settings->saved);
  // The user's newline was not echoed.
  ssize_t ignored = write(STDOUT_FILENO, "\n", 1);
  (void)ignored;
  signaler.DeleteOnIntr(this);
  delete settings;
}

void EchoCleanup(NoEcho* noEcho) { delete noEcho; }
