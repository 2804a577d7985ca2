#pragma once
// The start window's rules without widgets: its first state before the sequence checks, and the
// auto-start countdown. The controls' state is the start window's state (`TStartWindowState`, filled
// by the sequence checks); the window only mirrors it.
//
// The countdown runs on the program clock: a tick every 50 ms, a countdown step every 1,000 ms.
// `StartCountDown` returns when the window closes: 6 when it ran out or "Start" was pressed, 2 on
// "Cancel" or the window's close box (a countdown closed from its frame does not start the run).
#include <QString>

#include <functional>

class TStartWindowState;

class TStartSeqLogic {
public:
  static constexpr int kCounting = 7, kStart = 6, kCancelled = 2, kOK = 1;
  static constexpr int kTimerMs = 1000;

  // Installs itself as the state's countdown.
  explicit TStartSeqLogic(TStartWindowState& state);
  // Works on another state from now on (the run engine's start window), its countdown too.
  void Attach(TStartWindowState& state);
  TStartWindowState& State() { return *pState; }
  ~TStartSeqLogic();
  TStartSeqLogic(const TStartSeqLogic&) = delete;
  TStartSeqLogic& operator=(const TStartSeqLogic&) = delete;

  // The window before the checks: buttons hidden, the system checks hidden, their captions and
  // marks back to the start; with the automated head (`headType` not 0) no blue stimulation or
  // calibration LED.
  void Initialise(int headType);
  // The modal countdown of `length` seconds; the result is `OKToStart`.
  int StartCountDown(int length);

  // The window's handlers.
  void tmrStartTimer();
  void btnStartClick();
  void btnCancelClick();
  void btnOKClick() { OKToStart = kOK; }
  void CloseBox();
  void StopCountDown() { bTimer = false; }

  bool Counting() const { return bModal; }
  int CountLeft() const { return nCount; }

  int OKToStart = 0;
  // The window's part: shown modally at the start of the countdown, closed at its end.
  std::function<void()> OnShowModal;
  std::function<void()> OnClose;

  // "Sequence will start automatically in  9 seconds."
  static QString CountDownText(int seconds);

private:
  void Close();

  TStartWindowState* pState;
  int nCount = 0;
  bool bTimer = false;
  bool bModal = false;
};
