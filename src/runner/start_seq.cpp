// The start window's rules.
#include "runner/start_seq.h"

#include "platform/clock.h"
#include "runner/start_window_state.h"

TStartSeqLogic::TStartSeqLogic(TStartWindowState& state) : pState(&state) { Attach(state); }

// The installed countdown captures `this`, so it must be taken out before this object goes. The
// attached state therefore has to outlive it.
TStartSeqLogic::~TStartSeqLogic() { pState->CountDown = nullptr; }

void TStartSeqLogic::Attach(TStartWindowState& state) {
  if (pState != &state) pState->CountDown = nullptr;
  pState = &state;
  pState->CountDown = [this](int seconds) { return StartCountDown(seconds); };
}

QString TStartSeqLogic::CountDownText(int seconds) {
  return QStringLiteral("Sequence will start automatically in  %1 seconds.").arg(seconds);
}

void TStartSeqLogic::Initialise(int headType) { pState->Initialise(headType); }

int TStartSeqLogic::StartCountDown(int length) {
  OKToStart = kCounting;
  nCount = length;
  bTimer = true;
  pState->SetVisible(QStringLiteral("btnStart"), true);
  pState->SetVisible(QStringLiteral("btnCancel"), true);
  bModal = true;
  if (OnShowModal) OnShowModal();
  qint64 last = Clock().NowMs();
  while (bModal) {
    Clock().Tick(50);
    // The window may have closed during the tick. Leaving here keeps a due step from overwriting
    // the result the handler has set.
    if (!bModal) break;
    if (bTimer && Clock().NowMs() - last >= kTimerMs) {
      // Moves on by one step, not to the present time, so late ticks do not add up: a step taken
      // at 1,030 ms leaves the next one due at 2,000 ms.
      last += kTimerMs;
      tmrStartTimer();
    }
  }
  return OKToStart;
}

void TStartSeqLogic::tmrStartTimer() {
  if (!bTimer) return;
  // A length of 10 shows 9 after the first second and closes at 0 after the tenth.
  nCount -= 1;
  pState->Status(CountDownText(nCount));
  if (nCount <= 0) {
    bTimer = false;
    OKToStart = kStart;
    Close();
  }
}

void TStartSeqLogic::btnStartClick() {
  OKToStart = kStart;
  StopCountDown();
  Close();
}

void TStartSeqLogic::btnCancelClick() {
  OKToStart = kCancelled;
  StopCountDown();
  Close();
}

void TStartSeqLogic::CloseBox() {
  // Closed from its frame during the countdown: not started.
  if (bModal) btnCancelClick();
}

void TStartSeqLogic::Close() {
  if (!bModal) return;
  bModal = false;
  if (OnClose) OnClose();
}
