// Signaler: clean-ups (removing temporary files, flushing connections) that
// run when the user interrupts the process, most recently registered first,
// before the process ends with status 255. The signal handler itself only
// wakes a helper thread through a pipe; the helper runs the clean-ups in
// ordinary thread context and then ends the process, so an interrupt works
// even while the main thread is blocked in a read or an accept.
// The registration list is guarded by a lock; the clean-up functions may run
// while other threads go on, so they must only touch what they were given.

#ifndef QX_SUPPORT_SIGNALER_H
#define QX_SUPPORT_SIGNALER_H

// Exit status of a process ended by an interrupt.
constexpr int SignalerExitStatus = 255;

class Signaler {
 public:
  typedef void (*Callback)(void*);

  // Catch(), with an empty list and not disabled.
  Signaler();
  Signaler(const Signaler&) = delete;
  Signaler& operator=(const Signaler&) = delete;

  // Installs the interrupt handler and remembers the one it replaces; a
  // program's own handler is put back at once, so it wins.
  void Catch();
  // Ignores the interrupt signal until the next Catch.
  void Block();
  // A termination request (SIGTERM) is handled from now on as an
  // interrupt: the clean-ups run before the process ends.
  void CatchTermination();

  // Registers a clean-up at the head of the list; nothing when disabled.
  void OnIntr(Callback fn, void* ptr);
  // Removes the newest registration with that pointer; nothing when disabled.
  void DeleteOnIntr(void* ptr);

  // Unless disabled: puts back the remembered handler and calls every
  // registered clean-up, newest first. Registrations stay.
  void Intr();

  // From now on nothing is registered, removed or called; an interrupt
  // still ends the process.
  void Disable();
  int IsDisabled() const { return disabled; }

  // One registered clean-up; the list is newest first.
  struct Registration {
    Registration* next;
    Callback fn;
    void* ptr;
  };

 private:
  Registration* head;
  int disabled;
};

// The process's one signaler, constructed before main.
extern Signaler signaler;

#endif
