// Character steppers: walk a string one character at a time in a given
// character set, deciding each character's length from its lead byte. A
// stepper points into a string it does not own; one thread at a time.

#ifndef QX_SUPPORT_CHARSTEP_H
#define QX_SUPPORT_CHARSTEP_H

class CharStep {
 public:
  explicit CharStep(char* p) : position(p) {}
  virtual ~CharStep() {}

  // Moves past the current character; returns the new position.
  virtual char* Next() { return ++position; }
  // Up to n characters, stopping right after landing on a NUL.
  char* Next(int n);
  // Next calls needed to reach or pass end.
  int CountChars(const char* end);
  char* Ptr() const { return position; }

  // A new stepper for the set number; the caller deletes it.
  static CharStep* Create(char* p, int charSet);

 protected:
  char* position;
};

class CharStepUTF8 : public CharStep {
 public:
  explicit CharStepUTF8(char* p) : CharStep(p) {}
  using CharStep::Next;
  char* Next() override;
};

class CharStepShiftJis : public CharStep {
 public:
  explicit CharStepShiftJis(char* p) : CharStep(p) {}
  using CharStep::Next;
  char* Next() override;
};

class CharStepEUCJP : public CharStep {
 public:
  explicit CharStepEUCJP(char* p) : CharStep(p) {}
  using CharStep::Next;
  char* Next() override;
};

class CharStepCP949 : public CharStep {
 public:
  explicit CharStepCP949(char* p) : CharStep(p) {}
  using CharStep::Next;
  char* Next() override;
};

class CharStepCN : public CharStep {
 public:
  explicit CharStepCN(char* p) : CharStep(p) {}
  using CharStep::Next;
  char* Next() override;
};

#endif
