/*
 * Runs the laser power ramp as one loop inside Start, which does not return until the ramp is
 * over. Each step sends a power, averages three sensor readings and adds a row, and OnChanged
 * tells the window after each row. Stop reaches a running ramp only through bRampStopped, which
 * the loop tests. Complete, stopped and failed ramps all leave the loop through the same LaserOff.
 */
#include "singlegrain/ramp_test_logic.h"

#include "link/in_ctr.h"
#include "link/shared_link.h"
#include "platform/numfmt.h"
#include "platform/prompts.h"
#include "platform/safe_file.h"
#include "singlegrain/sg_link_use.h"
#include "singlegrain/sysinfo.h"

TIn_Ctr* TRampTestLogic::Link() const { return SharedLink(); }

void TRampTestLogic::Changed() {
  if (OnChanged) OnChanged();
}

void TRampTestLogic::Show() {
  Rows.clear();
  Title.clear();
  nRowCounter = 1;
  Changed();
}

bool TRampTestLogic::SetLaserPower(TIn_Ctr& l, int pwr) {
  // Uses bRampGreen, not GreenSelected, so a change of selection during a ramp does not redirect
  // the commands to the other laser.
  l.Send((bRampGreen ? QStringLiteral("LA SET ") : QStringLiteral("LI SET ")) +
         Format(QStringLiteral("%3d"), {pwr}));
  return !l.bBreak;
}

void TRampTestLogic::LaserOff(TIn_Ctr& l) {
  // A query that got no answer left the link stopped: outside a run it is made ready again, so
  // that the laser really goes off.
  if (l.bNoAnswer && !l.RunSettings.bSequenceRunning) l.Recover();
  const QString off = bRampGreen ? QStringLiteral("LA OFF") : QStringLiteral("LI OFF");
  if (l.bBreak)
    l.SendInt(off);
  else
    l.Send(off);
}

// A read counts as failed if any link flag is set, even when ReadVal succeeded; `value` is then
// left untouched.
bool TRampTestLogic::ReadSensor(TIn_Ctr& l, int& value) {
  float v = 0;
  const bool ok = l.ReadVal(QStringLiteral("RI 4"), v);
  if (!ok || l.bBreak || l.bFatalError || l.bNoAnswer) return false;
  value = int(Round(v));
  return true;
}

void TRampTestLogic::Start() {
  if (bRunning) return;
  TIn_Ctr* pl = Link();
  if (!pl) {
    ShowError(QStringLiteral("No connection to the controller"));
    return;
  }
  // Missing settings count as 0 and are refused below, which also protects the later divisions by
  // fsd.
  const int fsd = !SysInfo ? 0 : GreenSelected ? SysInfo->GreenFSD : SysInfo->IRFSD;
  if (fsd <= 0) {
    ShowError(QStringLiteral("The detector reading for 1 mW of the %1 laser is %2: set a value above 0 "
                             "in the 'Single Grain System' setup menu.")
                  .arg(GreenSelected ? QStringLiteral("green") : QStringLiteral("IR"))
                  .arg(fsd));
    return;
  }
  TIn_Ctr& l = *pl;
  if (TSGLinkUse::Busy(l)) {
    ShowError(TSGLinkUse::BusyText());
    return;
  }
  // Lives until Start returns, so the link stays claimed through the final LaserOff as well.
  TSGLinkUse use(&l);
  bRampGreen = GreenSelected;
  nRampFSD = fsd;
  l.Send(bRampGreen ? QStringLiteral("LA ON") : QStringLiteral("LI ON"));
  Title.clear();
  Rows.clear();
  nRowCounter = 0;
  bRunning = true;
  Changed();
  SetLaserPower(l, 0);
  bRampStopped = false;
  bool failed = false;
  int mean = 0;
  bool complete = true;
  for (int p = 0; p <= 100; ++p) {
    ++nRowCounter;
    SetLaserPower(l, p);
    // Tested once a step, after the power is sent: a stop that arrives during the readings lets
    // that step finish and add its row.
    if (bRampStopped) {
      complete = false;
      break;
    }
    int sum = 0;
    for (int i = 0; i < 3 && !failed; ++i) {
      int v = 0;
      if (ReadSensor(l, v))
        sum += v;
      else
        failed = true;
    }
    if (failed) {
      complete = false;
      break;
    }
    // The mean drops the fraction: 100, 101 and 101 give 100, which is 2.0 mW at a full-scale
    // value of 50.
    mean = sum / 3;
    Rows.push_back({p, double(mean) / fsd});
    Changed();
  }
  if (complete) {
    // `mean` still holds the step at 100 % here, because only a complete ramp gets this far.
    Title = QStringLiteral("Full power gives ") +
            Format(QStringLiteral("%4d (%3.1f mW)"), {mean, double(mean) / fsd});
    Changed();
  }
  // The laser goes off before the ramp is reported as ended and before the error message is shown.
  LaserOff(l);
  bRunning = false;
  bRampStopped = true;
  Changed();
  if (failed)
    ShowError(QStringLiteral("The laser power sensor did not answer: the ramp test was stopped and "
                             "the laser switched off."));
}

void TRampTestLogic::Stop() {
  if (bRunning) {
    // The ramp ends after the read in progress and switches the laser off.
    bRampStopped = true;
    Changed();
    return;
  }
  if (TIn_Ctr* l = Link()) {
    if (TSGLinkUse::Busy(*l)) {
      ShowError(TSGLinkUse::BusyText());
      return;
    }
    // Outside a ramp the off command goes to the laser now selected, which may differ from that of
    // the last ramp.
    bRampGreen = GreenSelected;
    TSGLinkUse use(l);
    LaserOff(*l);
  }
  bRampStopped = true;
  Changed();
}

void TRampTestLogic::FormClose() {
  if (bRunning) Stop();
}

// Multiplying the power by fsd recovers the mean reading, so fsd must be the value the rows were
// divided by: 2.0 mW at 50 gives 100.
QString TRampTestLogic::RampText(const std::vector<TRow>& rows, int fsd) {
  QString out;
  for (const TRow& r : rows)
    out += Format(QStringLiteral("%5.0f, %5.1f, %5.0d"),
                  {double(r.Control), r.Power, int(Round(r.Power * fsd))}) +
           QStringLiteral("\r\n");
  return out;
}

bool TRampTestLogic::SaveData() {
  if (bRunning) return false;
  const QString path = PromptSaveFile(QStringLiteral("Save ramp test data"), QString(),
                                      QStringLiteral("ASCII (*.ASC)"), QString(), QStringLiteral("ASC"));
  // An empty path is a cancelled prompt and returns without a message.
  if (path.isEmpty()) return false;
  // The readings are those of the ramp's own laser.
  const int fsd = nRampFSD > 0 ? nRampFSD
                  : !SysInfo   ? 0
                  : GreenSelected ? SysInfo->GreenFSD
                                  : SysInfo->IRFSD;
  QString error;
  if (!WriteFileSafely(path, RampText(Rows, fsd).toUtf8(), &error)) {
    ShowError(QStringLiteral("Cannot write %1: %2").arg(path, error));
    return false;
  }
  return true;
}
