/*
 * Simulates a two-axis stage, with axis 0 as Y and axis 1 as X, and the light reflected from the
 * disc under it. Command checks a line and starts moves or scans; a move is stored as a start, a
 * target and a speed, so a position is worked out from the time asked for. Advance must be called
 * to finish what has ended: it hands scan data to the model, books the working time and updates
 * the model's position variables. The helpers at the end change or read the stage through
 * WithModel.
 */
#include "quenta-sim/sg_stage.h"

#include <algorithm>
#include <cmath>
#include <random>

#include "quenta-sim/quenta_model.h"
#include "quenta-sim/quenta_sim.h"
#include "quenta-sim/reader_time.h"

namespace quenta {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kEndStop = 1000;  // the stage runs this far beyond 0 and the travel limit
constexpr double kMinSpeed = 1, kMaxSpeed = 1e6;  // um/s
constexpr int kMaxScanPoints = 9997;  // with the start and end: "RD" numbers at most 9,999 lines

double Rad(double deg) { return deg / 180.0 * kPi; }

// Leaves `v` alone on failure, as Real does, so a caller can set a default first.
bool Int(const QByteArray& s, int& v) {
  bool ok = false;
  const int x = s.toInt(&ok);
  if (ok) v = x;
  return ok;
}

bool Real(const QByteArray& s, double& v) {
  QByteArray t = s;
  // A single comma without a point is a decimal comma: "1,5" reads as 1.5.
  if (t.count(',') == 1 && !t.contains('.')) t.replace(',', '.');
  bool ok = false;
  const double x = t.toDouble(&ok);
  if (!ok || !std::isfinite(x)) return false;
  v = x;
  return true;
}

// 1 well inside an edge at distance `edge` from the centre, 0 well outside, soft in between.
double Inside(double d, double edge, double width) {
  // A logistic curve: 0.5 on the edge, about 0.73 one width inside it. The floor on the width
  // avoids dividing by zero.
  const double z = (d - edge) / std::max(1e-6, width);
  if (z > 40) return 0;
  if (z < -40) return 1;
  return 1.0 / (1.0 + std::exp(z));
}

}  // namespace

// ---------------------------------------------------------------- axis moves

double TSGStage::TAxisMove::End() const {
  // A move of no length ends when it starts.
  return fStart + std::fabs(fTo - fFrom) / std::max(1e-9, fSpeed);
}

// Before the start this gives fFrom, and from the end on exactly fTo. A move from 100 to 40 at 20
// um/s stands at 60 after 2 s.
double TSGStage::TAxisMove::At(double now) const {
  const double dist = std::fabs(fTo - fFrom);
  const double done = std::max(0.0, now - fStart) * fSpeed;
  if (done >= dist) return fTo;
  return fFrom + (fTo > fFrom ? done : -done);
}

double TSGStage::MoveEnd() const {
  const double a = Axis[0].End(), b = Axis[1].End();
  return std::max(a, b);
}

double TSGStage::Position(int axis, double now) const { return Axis[size_t(axis & 1)].At(now); }

int TSGStage::Encoder(int axis, double now) const {
  return int(std::lround(Position(axis, now) + fEncoderOffset[size_t(axis & 1)]));
}

void TSGStage::MoveAxis(int axis, double to, double speed, double now) {
  // Set by the first move only, so moves that follow before Advance closes the span count as one
  // stretch of work.
  if (fWorkFrom < 0) fWorkFrom = now;
  TAxisMove& a = Axis[size_t(axis)];
  // Must come before the other fields change, since At reads them. Starting from the present
  // position lets a new command redirect a running move without a jump.
  a.fFrom = a.At(now);
  a.fTo = to;
  a.fStart = now;
  a.fSpeed = std::max(1e-6, speed * std::max(1e-6, fSpeedFactor));
  bPendingEvent = true;
}

// A scan counts as busy until Advance has delivered it, even if its end has passed.
bool TSGStage::Busy(double now) const { return Scan.has_value() || now < MoveEnd(); }

std::optional<double> TSGStage::NextEvent() const {
  if (Scan) return Scan->fEnd;
  if (bPendingEvent) return MoveEnd();
  return std::nullopt;
}

void TSGStage::Advance(TQuentaModel& m, double now) {
  fLastAdvance = now;
  // Scans are closed before moves: the next block needs Scan empty, and a scan ends together with
  // its move, so one call settles both.
  if (Scan && now >= Scan->fEnd) {
    m.LastData = Scan->Values;
    if (Scan->nError) m.SetError(Scan->nError);
    Scan.reset();
  }
  if (!Scan && bPendingEvent && now >= MoveEnd()) {
    // The reader's own time: the stage moved (or scanned) from the first command to the end.
    if (fWorkFrom >= 0) m.Work.Add(TWork::Moving, fWorkFrom, MoveEnd());
    fWorkFrom = -1;
    bPendingEvent = false;
  }
  // These two are true positions; the encoder variables add each axis's offset.
  m.V("stagey") = int(std::lround(Position(0, now)));
  m.V("stagex") = int(std::lround(Position(1, now)));
  m.V("encoder0") = Encoder(0, now);
  m.V("encoder1") = Encoder(1, now);
}

// ---------------------------------------------------------------- the disc

const TSGDisc* TSGStage::DiscAt(int position) const {
  // An empty mark wins over a disc set for the position. Positions with neither use the default
  // disc.
  if (Empty.count(position)) return nullptr;
  auto it = Discs.find(position);
  return it == Discs.end() ? &Default : &it->second;
}

double TSGStage::Reflection(double x, double y, int position, bool liftUp, double percent,
                            int gain) const {
  // Each gain step doubles the signal and 4 is neutral, so gain 6 gives four times as much.
  const double surface = std::max(0.0, percent) * fCountsPerPercent * std::pow(2.0, gain - 4);
  const TSGDisc* disc = (liftUp || !bNeedLiftUp) ? DiscAt(position) : nullptr;
  if (!disc) return surface * fCarouselLevel;
  // Stage point to the disc frame: undo the shear and stretch, the scaling and the rotation.
  const double phi = Rad(disc->fDiagDistortion);
  const double dx = x - disc->fCentreX, dy = y - disc->fCentreY;
  // `ys` comes first because undoing the shear in x needs it.
  const double ys = dy * std::cos(phi);
  const double xs = dx - std::tan(phi) * ys;
  const double xr = xs / disc->fXCorrection, yr = ys / disc->fYCorrection;
  const double th = Rad(disc->fAngle);
  const double u = xr * std::cos(th) + yr * std::sin(th);
  const double v = -xr * std::sin(th) + yr * std::cos(th);
  const double w = fEdgeWidth;

  const double onDisc = Inside(std::hypot(u, v), disc->nDiscDiameter / 2.0, w);
  double hole = 0;
  // Takes the strongest hole instead of a sum, so overlapping soft edges cannot exceed 1. Beyond
  // ten widths outside the edge a hole adds less than 0.00005 and is skipped.
  const auto consider = [&](double hx, double hy, double diameter) {
    const double d = std::hypot(u - hx, v - hy);
    if (d < diameter / 2.0 + 10 * w) hole = std::max(hole, Inside(d, diameter / 2.0, w));
  };
  const double R = disc->nMarkerDistance;
  if (disc->bMarker[0]) consider(0, -R, disc->nMarkerDiameter);
  if (disc->bMarker[1]) consider(0, R, disc->nMarkerDiameter);
  if (disc->bMarker[2]) consider(R, 0, disc->nMarkerDiameter);
  if (disc->bGrains && disc->nColumns > 0 && disc->nRows > 0 && disc->nColumnSpacing > 0 &&
      disc->nRowSpacing > 0) {
    // The grid frame: the marker frame turned back by the grid angle.
    const double g = Rad(disc->fGridAngle);
    const double gx = u * std::cos(g) + v * std::sin(g);
    const double gy = -u * std::sin(g) + v * std::cos(g);
    // Holes run from the first one towards smaller coordinates. With nPos1X 1200, a spacing of 300
    // and gx 650, the nearest column is 2, centred at 600. Only it and its direct neighbours are
    // tried, which spares a walk over the whole grid.
    const int c0 = int(std::lround((disc->nPos1X - gx) / disc->nColumnSpacing));
    const int r0 = int(std::lround((disc->nPos1Y - gy) / disc->nRowSpacing));
    for (int c = c0 - 1; c <= c0 + 1; ++c) {
      for (int r = r0 - 1; r <= r0 + 1; ++r) {
        if (c < 0 || c >= disc->nColumns || r < 0 || r >= disc->nRows) continue;
        const double ox = disc->nPos1X - double(c) * disc->nColumnSpacing;
        const double oy = disc->nPos1Y - double(r) * disc->nRowSpacing;
        // Turns the hole's centre from the grid frame back to the marker frame, where u and v are
        // measured.
        consider(ox * std::cos(g) - oy * std::sin(g), oy * std::cos(g) + ox * std::sin(g),
                 disc->nSampleHoleDiameter);
      }
    }
  }
  const double onSurface = 1.0 - (1.0 - fHoleLevel) * hole;
  // Blends disc and carousel by how far the point lies on the disc, so the rim is soft too.
  return surface * (onDisc * onSurface + (1.0 - onDisc) * fCarouselLevel);
}

// ---------------------------------------------------------------- commands

bool TSGStage::Command(TQuentaModel& m, const QByteArray& mn, const std::vector<QByteArray>& a,
                       double now, std::vector<TOutLine>& out) {
  const auto reply = [&](const QByteArray& text) { out.push_back({text, mn}); };
  const auto travel = [&](int axis) {
    // Parameter 41 is the X travel, 42 the Y travel.
    const auto it = m.Params.find(axis == 1 ? 41 : 42);
    const int t = it == m.Params.end() ? 0 : it->second.toInt();
    // A missing travel parameter, or one not above 0, means 25,000 um.
    return t > 0 ? t : 25000;
  };
  const auto clampAxis = [&](int axis, double v) {
    return std::clamp(v, -kEndStop, travel(axis) + kEndStop);
  };

  if (mn == "DM") {
    int x, y;
    if (a.size() < 2) {
      m.SetError(110);
      return true;
    }
    if (!Int(a[0], x) || !Int(a[1], y)) {
      m.SetError(112);
      return true;
    }
    double speed = fDefaultSpeed;
    if (a.size() > 2 && (!Real(a[2], speed) || speed < kMinSpeed || speed > kMaxSpeed)) {
      m.SetError(112);
      return true;
    }
    // Only a scan blocks a move; a move under way is redirected from where it is.
    if (Scan) {
      m.SetError(111);
      return true;
    }
    ++nMoves;
    // Targets are encoder counts. With an offset of 20, x = 500 sends the stage to 480, where the
    // encoder reads 500.
    double tx = clampAxis(1, x - fEncoderOffset[1]);
    double ty = clampAxis(0, y - fEncoderOffset[0]);
    // nMoves already includes this move, so the one numbered nStallFromMove is the first to stall,
    // and later ones stall too.
    if (nStallFromMove > 0 && nMoves >= nStallFromMove) {
      // A stalled stage stops short of the target on both axes (or stays where it is).
      const auto shortOf = [&](int axis, double to) {
        const double from = Position(axis, now);
        // With a shortfall of 30, a move from 0 to 1000 ends at 970, while one of 30 or less does
        // not start.
        if (fStallShortUm <= 0 || std::fabs(to - from) <= fStallShortUm) return from;
        return to - (to > from ? fStallShortUm : -fStallShortUm);
      };
      tx = shortOf(1, tx);
      ty = shortOf(0, ty);
    }
    MoveAxis(1, tx, speed, now);
    MoveAxis(0, ty, speed, now);
    return true;
  }
  if (mn == "EM") {
    int n;
    if (a.empty() || !Int(a[0], n) || n < 0 || n > 1) {
      m.SetError(a.empty() ? 110 : 112);
      return true;
    }
    if (Scan) {
      m.SetError(111);
      return true;
    }
    ++nEncoderResets;
    // Cleared before the move, so the encoder shows the true position at once and reads 0 on
    // arrival.
    fEncoderOffset[size_t(n)] = 0;
    MoveAxis(n, 0, fHomeSpeed, now);
    return true;
  }
  if (mn == "ER") {
    int n;
    if (a.empty() || !Int(a[0], n) || n < 0 || n > 1) {
      m.SetError(a.empty() ? 110 : 112);
      // An error still gets an answer line, as in RI below.
      reply("0");
      return true;
    }
    reply(QByteArray::number(Encoder(n, now)));
    return true;
  }
  if (mn == "RI") {
    int n = 0;
    if (a.empty() || !Int(a[0], n)) {
      m.SetError(a.empty() ? 110 : 112);
      reply("0");
      return true;
    }
    if (n != 4) {
      reply(QByteArray::number(m.V("sensor")));
      return true;
    }
    // Sends no line and sets no error, so the host sees only silence.
    if (bSensorSilent) return true;
    double counts = nSensorDark;
    const char* on[2] = {"greenlaser", "irlaser"};
    const char* power[2] = {"greenpower", "irlaserpower"};
    for (int i = 0; i < 2; ++i) {
      if (!m.V(on[i])) continue;
      // The power variables hold tenths of a percent: 520 is 52 %, which gives (52 - 4) / 96, half
      // the full power.
      const double p = m.V(power[i]) / 10.0;
      // The diode lases above 4 % of its control range and then grows linearly.
      const double mW = fFullPowerMilliwatt[size_t(i)] * std::max(0.0, p - 4.0) / 96.0;
      counts += mW * fSensorPerMilliwatt[size_t(i)];
    }
    reply(QByteArray::number(qlonglong(std::llround(counts))));
    return true;
  }
  if (mn == "SR") {
    // "SR axis light stop speed n [avg [gain]]".
    int axis, stop, n, gain = 4;
    double speed;
    if (a.size() < 5) {
      m.SetError(110);
      return true;
    }
    const QByteArray light = a[1].toUpper();
    // The axis is checked first because travel(axis) at the end of the condition relies on it.
    if (!Int(a[0], axis) || axis < 0 || axis > 1 || (light != "G" && light != "A") ||
        !Int(a[2], stop) || !Real(a[3], speed) || speed < kMinSpeed || speed > kMaxSpeed || !Int(a[4], n) || n < 1 ||
        n > kMaxScanPoints || (a.size() > 6 && !Int(a[6], gain)) || gain < 0 || gain > 15 ||
        stop < 0 || stop > travel(axis)) {
      m.SetError(112);
      return true;
    }
    // Stricter than DM: both axes must be at rest, since the start and the cross position are read
    // once, now.
    if (Busy(now)) {
      m.SetError(111);
      return true;
    }
    ++nScans;
    const double from = Position(axis, now);
    const double to = stop - fEncoderOffset[size_t(axis)];
    const double across = Position(1 - axis, now);
    const double percent = m.V(light == "G" ? "greenpower" : "irlaserpower") / 10.0;
    const int position = m.V("position");
    const bool liftUp = m.V("lift") == 1;
    TScan s;
    s.nAxis = axis;
    // Seeded from the scan number as well, so each scan has noise of its own while the same series
    // of scans repeats exactly.
    std::mt19937 rng(nSeed + uint32_t(nScans) * 7919u);
    const double surface = std::max(0.0, percent) * fCountsPerPercent * std::pow(2.0, gain - 4);
    // The noise grows with the signal level; the floor keeps the deviation above 0, as the
    // distribution requires.
    std::normal_distribution<double> noise(0.0, std::max(1e-9, fNoise * surface));
    // The start itself is not sampled: from 0 to 1000 with n = 4 the readings lie at 250, 500, 750
    // and 1000.
    const double step = (to - from) / n;
    for (int k = 1; k <= n; ++k) {
      const double p = from + k * step;
      const double x = axis == 1 ? p : across;
      const double y = axis == 1 ? across : p;
      double r = Reflection(x, y, position, liftUp, percent, gain) + noise(rng);
      if (!std::isfinite(r)) r = 0;  // a disc set up with a scale factor of 0
      s.Values.push_back(int(std::lround(std::clamp(r, 0.0, 65535.0))));
    }
    // The start and end follow the readings as encoder counts, so a scan of n points yields n + 2
    // values.
    s.Values.push_back(int(std::lround(from + fEncoderOffset[size_t(axis)])));
    s.Values.push_back(int(std::lround(to + fEncoderOffset[size_t(axis)])));
    // The error is stored with the scan and raised when it ends; its data are delivered all the
    // same.
    if (nScanErrors > 0) {
      --nScanErrors;
      s.nError = nScanErrorCode;
    }
    MoveAxis(axis, to, speed, now);
    // Read after MoveAxis, which sets the new end. The other axis is at rest, so this is the
    // scanning axis's own end.
    s.fEnd = MoveEnd();
    // Clears the previous data, so they cannot be taken for this scan's while it runs.
    m.LastData.clear();
    Scan = std::move(s);
    return true;
  }
  // Not a stage command. Refused ones have returned true above, with their error set.
  return false;
}

// ---------------------------------------------------------------- helpers

namespace sg {

void SetDisc(TQuentaSim& sim, int position, const TSGDisc& disc) {
  sim.WithModel([&](TQuentaModel& m, double) {
    // Position 0 stands for the default disc, used wherever no other is set.
    if (position == 0) m.SG.Default = disc;
    else m.SG.Discs[position] = disc;
  });
}

// Only the mark changes; a disc set for the position is kept and shows again once the mark is
// removed.
void SetEmpty(TQuentaSim& sim, int position, bool empty) {
  sim.WithModel([&](TQuentaModel& m, double) {
    if (empty) m.SG.Empty.insert(position);
    else m.SG.Empty.erase(position);
  });
}

void StallStage(TQuentaSim& sim, int fromMove, double shortUm) {
  sim.WithModel([&](TQuentaModel& m, double) {
    // Counted from now: after 5 moves, `fromMove` 1 stalls move 6 and those after it. 0 or less
    // ends the stalling.
    m.SG.nStallFromMove = fromMove > 0 ? m.SG.nMoves + fromMove : 0;
    m.SG.fStallShortUm = std::max(0.0, shortUm);
  });
}

void SetScanErrors(TQuentaSim& sim, int scans, int code) {
  sim.WithModel([&](TQuentaModel& m, double) {
    m.SG.nScanErrors = std::max(0, scans);
    m.SG.nScanErrorCode = code;
  });
}

void SetSensorSilent(TQuentaSim& sim, bool silent) {
  sim.WithModel([&](TQuentaModel& m, double) { m.SG.bSensorSilent = silent; });
}

void SetStageSpeedFactor(TQuentaSim& sim, double factor) {
  // MoveAxis reads the factor when a move starts, so one already running keeps its speed.
  sim.WithModel([&](TQuentaModel& m, double) { m.SG.fSpeedFactor = std::max(1e-6, factor); });
}

std::pair<double, double> StagePosition(TQuentaSim& sim) {
  std::pair<double, double> p;
  sim.WithModel([&](TQuentaModel& m, double now) {
    // X comes first in the pair, although its axis number is 1.
    p = {m.SG.Position(1, now), m.SG.Position(0, now)};
  });
  return p;
}

// Counts accepted DM commands, stalled ones included; homing and scans do not count.
int Moves(TQuentaSim& sim) {
  int n = 0;
  sim.WithModel([&](TQuentaModel& m, double) { n = m.SG.nMoves; });
  return n;
}

// Counts scans when they are accepted, so one still running is included.
int Scans(TQuentaSim& sim) {
  int n = 0;
  sim.WithModel([&](TQuentaModel& m, double) { n = m.SG.nScans; });
  return n;
}

}  // namespace sg

}  // namespace quenta
