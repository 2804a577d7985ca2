#include "console/tabs/dead_time_logic.h"

#include <QCoreApplication>
#include <QFileInfo>

#include <cmath>

#include "link/config_record.h"
#include "platform/numfmt.h"
#include "platform/safe_file.h"

TDeadTimeLogic::TDeadTimeLogic(THelmdeckLogic& w) : w(w) {
  tmrFlash3.setInterval(THelmdeckLogic::nBlinkMs);
  connect(&tmrFlash3, &QTimer::timeout, this, [this] {
    View.bFlashVisible = !View.bFlashVisible;
    Changed();
  });
  w.SetTab(THelmdeckTabId::DeadTime, this);
  View.RawPoints = w.RawCountsPoints();
  ShowInstructions();
}

TDeadTimeLogic::~TDeadTimeLogic() {
  tmrFlash3.stop();
  if (w.Tab(THelmdeckTabId::DeadTime) == this) w.SetTab(THelmdeckTabId::DeadTime, nullptr);
}

void TDeadTimeLogic::Created() {
  // The window has loaded the last measurement's file.
  View.RawPoints = w.RawCountsPoints();
  Changed();
}

void TDeadTimeLogic::Shown() { ShowInstructions(); }
void TDeadTimeLogic::Entered() {
  ShowInstructions();
  Changed();
}

void TDeadTimeLogic::ShowInstructions() {
  if (Config.bFltChanger) {
    View.Instructions = {"1. Place an empty disc or cup on position 1",
                         "2. Press the 'Start' button and wait for the procedure to finish"};
  } else {
    View.Instructions = {"1. Place appropriate neutral density filter in the filter basket",
                         "2. Place an empty disc or cup on postion 1",
                         "3. Press the 'Start' button and wait for the procedure to finish"};
  }
  View.bDUVisible = bool(Config.bDetChanger);
}

void TDeadTimeLogic::SetDU(int index) {
  View.nDU = std::clamp(index, 0, 1);
  Changed();
}

// ---- Estimation -----------------------------------------------------------------------------

bool TDeadTimeLogic::Correlation(const DTdata& data, double tau, double& r) {
  const int n = data.NofDpoints;
  double sx = 0, sy = 0, sxx = 0, syy = 0, sxy = 0;
  for (int i = 1; i <= n; ++i) {
    const double c = data.Counts[size_t(i)];
    const double d = 1 - c * tau;
    if (!(d > 0)) return false;
    const double x = i, y = c / d;
    sx += x;
    sy += y;
    sxx += x * x;
    syy += y * y;
    sxy += x * y;
  }
  // Counts without spread (all corrected counts equal) have no correlation; rounding would
  // otherwise leave a tiny spread and a meaningless value.
  const double vx = n * sxx - sx * sx, vy = n * syy - sy * sy;
  if (!(vx > 0) || !(vy > 1e-12 * n * syy)) return false;
  const double den = vx * vy;
  if (!(den > 0) || !std::isfinite(den)) return false;
  r = (n * sxy - sx * sy) / std::sqrt(den);
  return std::isfinite(r);
}

double TDeadTimeLogic::EstimateTau(const DTdata& data, bool* enough) {
  if (enough) *enough = data.NofDpoints >= 5;
  if (data.NofDpoints < 5) return 0;
  double low = 0, high = 8e-8;
  while (high - low > 1e-10) {
    const double step = (high - low) / 5;
    int best = 0;
    double max = 0;
    for (int k = 0; k <= 5; ++k) {
      double r = 0;
      if (Correlation(data, low + k * step, r) && r > max) {
        max = r;
        best = k;
      }
    }
    const double oldLow = low;
    if (best == 0) {
      high = oldLow + step;
    } else if (best == 5) {
      low = oldLow + 4 * step;
    } else {
      low = oldLow + (best - 1) * step;
      high = oldLow + (best + 1) * step;
    }
  }
  return (low + high) / 2;
}

double TDeadTimeLogic::EstimateDeadTime() {
  bool enough = false;
  const double tau = EstimateTau(w.DeadTimeData, &enough);
  if (!enough) ShowMessage(DeadTimeText::TooFewPoints);
  return tau;
}

std::vector<QPointF> TDeadTimeLogic::CorrectedPoints(const DTdata& data, double tau) {
  std::vector<QPointF> pts{QPointF(0, 0)};
  for (int i = 1; i <= data.NofDpoints; ++i) {
    const double c = data.Counts[size_t(i)];
    const double d = 1 - tau * c;
    if (!(d > 0)) continue;
    pts.emplace_back(2.0 * i, c / d / 1000);
  }
  return pts;
}

// ---- Measurement ----------------------------------------------------------------------------

void TDeadTimeLogic::LedsOn() {
  w.SendCommand(Config.nHeadType == 1 ? QStringLiteral("LS B ON") : QStringLiteral("BD ON"));
}

void TDeadTimeLogic::LedsOff() {
  w.SendCommand(Config.nHeadType == 1 ? QStringLiteral("LS B OFF") : QStringLiteral("BD OFF"));
}

void TDeadTimeLogic::MeasureDeadTimeCounts() {
  if (!w.QNC) return;
  THelmdeckLogic::TLinkUse use(w);
  TIn_Ctr& q = *w.QNC;
  View.bMeasuring = true;
  // The set-up stops at its first line without an answer, or at a stop (the window closing).
  for (const char* c : {"TR", "PS 1", "LU", "IR SET 1", "LV OFF"})
    if (!q.bBreak) w.SendAndWait(c);
  for (const char* c : {"PC 90 1.9 -4 1.0 -4 0 3 4", "RS 4"}) {
    if (q.bBreak) break;
    q.SendInt(c);
    q.WaitToComplete();
  }
  if (q.bBreak) {
    // Nothing was measured: the last measurement and its file stay. A stopped set-up lets the
    // move under way end before the lift goes down (a lift still moving refuses "LD").
    if (!q.bNoAnswer && q.bConnected) {
      q.Stop.ClearBreak();
      q.WaitToComplete();
    }
    LedsOff();
    w.SendAndWait(QStringLiteral("LD"));
    View.bMeasuring = false;
    Changed();
    return;
  }

  DTdata& data = w.DeadTimeData;
  // The last measurement, shown again when this one measures no point.
  const DTdata earlier = data;
  const std::vector<QPointF> earlierPoints = View.RawPoints;
  View.RawPoints = {QPointF(0, 0)};
  data.NofDpoints = 0;
  View.bBreakVisible = true;
  View.bStartVisible = false;
  Changed();

  for (int i = 1; i <= DTdata::nMaxPoints; ++i) {
    // A point counts only with the controller's own count: the counting accepted (error code 0
    // after "SB 1"; a refused one leaves the count of the point before) and a reply that is a
    // number. Otherwise the point is measured again, and after its last try the measurement
    // ends there.
    int count = 0;
    bool measured = false;
    QString why;
    for (int attempt = 1; attempt <= nTriesPerPoint && !q.bBreak; ++attempt) {
      w.SendAndWait(QStringLiteral("IR SET %1").arg(2 * i));
      q.Wait();
      if (!q.bBreak) LedsOn();
      w.SendAndWait(QStringLiteral("SB 1"));
      q.Wait();
      int code = 0;
      if (!q.bBreak) code = q.ReadStatusByte(4);
      if (!q.bBreak && code == 0) count = q.ReadBG();
      if (q.bBreak) break;
      if (code != 0) {
        why = QStringLiteral("the controller refused the counting (error code %1)").arg(code);
      } else if (!q.bIntReplyNumber) {
        why = QStringLiteral("the count came damaged");
      } else {
        measured = true;
        break;
      }
      q.RecordMinorError(QStringLiteral("Dead time point %1: %2").arg(i).arg(why));
      LedsOff();
    }
    if (q.bBreak) {
      // Break. A count the controller did not give (the link gave up on it) or a lost
      // connection ends the measurement too; the window tells those when the operation ends.
      if (!q.bNoAnswer && q.bConnected) {
        ShowMessage(QString::fromUtf8(DeadTimeText::ManualStop));
        q.Stop.ClearBreak();
      }
      break;
    }
    if (!measured) {
      ShowMessage(QStringLiteral("Data acquisition stopped: no valid count for point %1 (LED power "
                                 "%2 %) after %3 tries (%4). The points before it are kept.")
                      .arg(i)
                      .arg(2 * i)
                      .arg(nTriesPerPoint)
                      .arg(why));
      break;
    }
    data.Counts[size_t(i)] = count;
    LedsOff();
    if (count > nMaxCount) {
      ShowMessage(QString::fromUtf8(DeadTimeText::CountLimit) + "15" + " M count/s");
      break;
    }
    View.RawPoints.emplace_back(2.0 * i, count / 1000.0);
    data.NofDpoints = i;
    Changed();
    QCoreApplication::processEvents();
  }

  LedsOff();
  w.SendAndWait(QStringLiteral("LD"));
  // The points measured (each the controller's count) go to the file, also when the measurement
  // was cut short by a stop or a lost link; a measurement without a point keeps the file of the
  // last one.
  QString error;
  nMeasured = data.NofDpoints;
  if (data.NofDpoints > 0) {
    if (!WriteDeadTimeFile(&error)) ShowError(error);
  } else {
    data = earlier;
    View.RawPoints = earlierPoints;
  }
  View.bMeasuring = false;
  Changed();
}

bool TDeadTimeLogic::WriteDeadTimeFile(QString* error) {
  const DTdata& data = w.DeadTimeData;
  QStringList lines{QString::number(data.NofDpoints)};
  for (int i = 1; i <= data.NofDpoints; ++i) lines << QString::number(data.Counts[size_t(i)]);
  w.DeadTimeTxtData = lines;
  if (w.DTfilename.isEmpty()) {
    if (error) *error = QStringLiteral("The dead-time file has no folder to go to.");
    return false;
  }
  QByteArray bytes;
  for (const QString& l : lines) bytes += l.toLatin1() + "\r\n";
  QString why;
  if (!WriteFileSafely(w.DTfilename, bytes, &why)) {
    if (error)
      *error = QStringLiteral("The dead-time file %1 could not be written (%2).").arg(w.DTfilename, why);
    return false;
  }
  return true;
}

// ---- Start, Break, Save ---------------------------------------------------------------------

bool TDeadTimeLogic::MoveFilters() {
  int lower = 0, upper = 0;
  for (int i = 1; i <= 4; ++i)
    if (int(Config.unFlt1ID[i]) == 3) lower = i;
  if (lower) {
    for (int i = 1; i <= 4; ++i)
      if (int(Config.unFlt2ID[i]) == 0) upper = i;
  } else {
    for (int i = 1; i <= 4; ++i)
      if (int(Config.unFlt2ID[i]) == 3) upper = i;
    if (upper)
      for (int i = 1; i <= 4; ++i)
        if (int(Config.unFlt1ID[i]) == 0) lower = i;
  }
  if (!lower || !upper) {
    ShowMessage(DeadTimeText::NotInstalled);
    return false;
  }
  ShowMessage(Format(DeadTimeText::FilterPositions, {lower, upper}));
  THelmdeckLogic::TLinkUse use(w);  // no status poll during the moves
  View.bFlashVisible = true;
  tmrFlash3.start();
  Changed();
  w.SetFilterPos(1, lower);
  w.SetFilterPos(2, upper);
  if (Config.bDetChanger) w.SetDetectorPos(View.nDU + 1);
  tmrFlash3.stop();
  View.bFlashVisible = false;
  Changed();
  return true;
}

void TDeadTimeLogic::StartClick() {
  if (!w.QNC || View.bMeasuring || !View.bStartEnabled) return;
  // The filter moves and the measurement are one operation: a move without an answer (or a
  // stop) ends it there, before anything is measured.
  THelmdeckLogic::TLinkUse use(w);
  if (Config.bFltChanger) {
    if (!MoveFilters()) return;
    if (!w.QNC) return;
    if (w.QNC->bBreak) {
      // A stop during the moves ends the operation (a missing answer is told when it ends).
      if (!w.NoAnswer()) w.QNC->Stop.ClearBreak();
      return;
    }
  } else if (MessageDlg(DeadTimeText::FilterQuestion, TMsgDlgType::mtConfirmation, mbYesNo) !=
             mbYes) {
    return;
  }
  View.bChartVisible = true;
  View.bStartEnabled = false;
  View.CorrectedPoints.clear();
  Changed();
  nMeasured = 0;
  MeasureDeadTimeCounts();
  if (nMeasured == 0) {
    // Nothing measured (a lost link, a silent controller, a stop at the first point): the last
    // measurement stays, shown with its estimate; there is nothing new to save.
    ShowEstimate();
    View.bStartVisible = true;
    View.bStartEnabled = true;
    View.bBreakVisible = false;
    View.bSaveEnabled = false;
    Changed();
    return;
  }
  const double tau = EstimateDeadTime();
  // Too few points (a measurement broken off early, or one the controller stopped answering):
  // there is no estimate, and nothing to save.
  const bool estimated = w.DeadTimeData.NofDpoints >= 5;
  View.CorrectedPoints = estimated ? CorrectedPoints(w.DeadTimeData, tau) : std::vector<QPointF>{};
  View.sDeadTime = estimated ? Format("%5.1f", {tau * 1e9}) : QString();
  View.bStartVisible = true;
  // Start is usable again, so that a second measurement needs no restart of the program.
  View.bStartEnabled = true;
  View.bBreakVisible = false;
  View.bSaveEnabled = estimated;
  Changed();
}

void TDeadTimeLogic::ShowEstimate() {
  bool enough = false;
  const double tau = EstimateTau(w.DeadTimeData, &enough);
  View.RawPoints = w.RawCountsPoints();
  View.CorrectedPoints = enough ? CorrectedPoints(w.DeadTimeData, tau) : std::vector<QPointF>{};
  View.sDeadTime = enough ? Format("%5.1f", {tau * 1e9}) : QString();
  Changed();
}

void TDeadTimeLogic::BreakClick() {
  if (w.QNC) w.QNC->Stop.Break();
  View.bStartVisible = true;
  View.bBreakVisible = false;
  Changed();
}

void TDeadTimeLogic::SaveClick() {
  if (!View.bSaveEnabled) return;
  View.bSaveEnabled = false;
  Changed();
  double ns = 0;
  const QString text = View.sDeadTime.trimmed();
  if (!TryStrToFloat(text, ns) || !std::isfinite(ns)) {
    ShowError(QStringLiteral("'%1' is not a valid floating point value").arg(text));
    return;
  }
  // The limit is compared in nanoseconds, as the box shows the value: 100.0 passes, 100.1 not.
  if (ns > fMaxDeadTimeNs) {
    ShowMessage(Format(DeadTimeText::OverLimit, {fMaxDeadTimeNs}));
    return;
  }
  QString path;
  try {
    path = ConfigPath();
  } catch (const std::exception&) {
    path.clear();
  }
  if (path.isEmpty() || !QFileInfo::exists(path)) {
    ShowMessage(DeadTimeText::NoConfigFile);
    return;
  }
  const int unit = View.bDUVisible ? View.nDU : 0;
  Config.fDeadTime[unit + 1] = float(ns * 1e-9);
  QString error;
  if (!SaveConfigRecord(path, Config, &error)) {
    // Nothing was stored: the save can be tried again (once there is room, say).
    View.bSaveEnabled = true;
    Changed();
    ShowError(error);
  }
}
