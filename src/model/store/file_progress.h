#pragma once
// The file-progress bar that long file operations (the section store, the sequence reader and
// writer) show and advance. Core code talks only to `TFileProgress`; the console installs its
// window `TfrmProgress` (src/widgets/frm_progress.h) as the process-wide instance. Without a
// window installed, a headless bar keeps the position and lets pending events run.
//
// The bar runs from 0 to 100 with step 2. `GetStepSize` tells how many lines (or items) lie
// between two advances so that the bar moves by the share `Fraction` of what remains.
#include <QtGlobal>

class TFileProgress {
public:
  virtual ~TFileProgress() = default;

  virtual void Show() {}
  virtual void Hide() {}
  // Lets pending window messages run (a few times per second at most).
  virtual void ProcessMessages();

  // Lines between two advances: round(MaxCount x step / (max - position) / Fraction), halves to
  // even. First = true puts the bar back to 0 first. EOverflow when MaxCount x step or the result
  // leaves the 32-bit range, or when nothing of the bar remains.
  int GetStepSize(int MaxCount, float Fraction, bool First);
  // Advances the bar by one step (it stops at its maximum).
  void StepIt();

  int Position() const { return nPosition; }
  void SetPosition(int position);
  int Min() const { return nMin; }
  int Max() const { return nMax; }
  int Step() const { return nStep; }

protected:
  // Called after the position changed (the window redraws its bar).
  virtual void PositionChanged() {}

private:
  int nMin = 0;
  int nMax = 100;
  int nStep = 2;
  int nPosition = 0;
  qint64 nLastEventsMs = -1;
};

// The process-wide progress bar: the installed one, or the headless one.
TFileProgress& FileProgress();
// Installs `progress` (not owned); nullptr restores the headless bar.
void SetFileProgress(TFileProgress* progress);

// Shows the process-wide bar for the life of a scope and hides it at the end, also on errors.
class TProgressShown {
public:
  TProgressShown() { FileProgress().Show(); }
  ~TProgressShown() { FileProgress().Hide(); }
  TProgressShown(const TProgressShown&) = delete;
  TProgressShown& operator=(const TProgressShown&) = delete;
};
