// The start window's rules.
#include "runner/start_seq.h"

#include "platform/clock.h"
#include "runner/start_checks.h"

TStartSeqLogic::TStartSeqLogic(TStartChecks& checks) : pChecks(&checks) { Attach(checks); }

TStartSeqLogic::~TStartSeqLogic() { pChecks->CountDown = nullptr; }

void TStartSeqLogic::Attach(TStartChecks& checks) {
  if (pChecks != &checks) pChecks->CountDown = nullptr;
  pChecks = &checks;
  pChecks->CountDown = [this](int seconds) { return StartCountDown(seconds); };
}

QString TStartSeqLogic::CountDownText(int seconds) {
  return QStringLiteral("Sequence will start automatically in  %1 seconds.").arg(seconds);
}

void TStartSeqLogic::Initialise(int headType) {
  TStartChecks& w = *pChecks;
  w.SetVisible(QStringLiteral("btnStart"), false);
  w.SetVisible(QStringLiteral("btnCancel"), false);
  w.SetChecked(QStringLiteral("chkQuenta"), false);
  w.SetChecked(QStringLiteral("chkDarkCount"), false);
  w.SetText(QStringLiteral("chkDarkCount"), QStringLiteral("Dark Count"));
  w.SetChecked(QStringLiteral("chkCalLED"), false);
  w.SetText(QStringLiteral("chkCalLED"), QStringLiteral("Calib. LED"));
  w.SetChecked(QStringLiteral("chkCarouselSize"), false);
  w.SetText(QStringLiteral("chkCarouselSize"), QStringLiteral("Quenta Carousel Size"));
  w.SetText(QStringLiteral("lblDataName"), QStringLiteral("-"));
  // The data file's line is hidden by design.
  w.SetVisible(QStringLiteral("Label3"), false);
  w.SetVisible(QStringLiteral("lblDataName"), false);
  w.SetText(QStringLiteral("lblRunTime"), QStringLiteral("-"));
  w.SetText(QStringLiteral("lblTime"), QString());
  w.SetText(QStringLiteral("lblSystemID"), QStringLiteral("System ID: -"));
  w.SetVisible(QStringLiteral("grpSystemChecks"), false);
  for (const char* c : {"chkBlue", "chk500C", "chkSGLL", "chkBeta", "chkAlpha", "chkXRay", "chkXRayInterlock"})
    w.SetChecked(QString::fromLatin1(c), false);
  w.SetVisible(QStringLiteral("chkXRayInterlock"), false);
  const bool classic = headType == 0;
  w.SetVisible(QStringLiteral("chkBlue"), classic);
  w.SetVisible(QStringLiteral("chkCalLED"), classic);
}

int TStartSeqLogic::StartCountDown(int length) {
  OKToStart = kCounting;
  nCount = length;
  bTimer = true;
  pChecks->SetVisible(QStringLiteral("btnStart"), true);
  pChecks->SetVisible(QStringLiteral("btnCancel"), true);
  bModal = true;
  if (OnShowModal) OnShowModal();
  qint64 last = Clock().NowMs();
  while (bModal) {
    Clock().Tick(50);
    if (!bModal) break;
    if (bTimer && Clock().NowMs() - last >= kTimerMs) {
      last += kTimerMs;
      tmrStartTimer();
    }
  }
  return OKToStart;
}

void TStartSeqLogic::tmrStartTimer() {
  if (!bTimer) return;
  nCount -= 1;
  pChecks->Status(CountDownText(nCount));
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
