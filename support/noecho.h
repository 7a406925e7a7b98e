// NoEcho: while the object lives, characters typed on the terminal of
// standard input are not echoed, so a password typed at a prompt stays
// hidden. An interrupt meanwhile gives the terminal its settings back
// through EchoCleanup, which deletes the object: create it with new. Owns
// its saved settings; one at a time per process.

#ifndef QX_SUPPORT_NOECHO_H
#define QX_SUPPORT_NOECHO_H

struct NoEchoSettings;

class NoEcho {
 public:
  NoEcho();
  ~NoEcho();
  NoEcho(const NoEcho&) = delete;
  NoEcho& operator=(const NoEcho&) = delete;

 private:
  NoEchoSettings* settings;
};

// The interrupt clean-up: destroys and frees the NoEcho given, if any.
void EchoCleanup(NoEcho* noEcho);

#endif
