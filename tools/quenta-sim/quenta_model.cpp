/*
 * Models the controller behind the serial line: it takes command lines with the time they arrived,
 * changes its state and appends the reply lines. HandleLine first calls Advance, which brings
 * temperature, moves, data stream and aliquots up to that time, and then passes the line to
 * Command or Frame; Command passes head board commands to Board. Nothing here sleeps: longer work
 * is queued by StartTimed or StartStream, NextEvent tells when the next piece is due, and Advance
 * finishes it. Work done is also booked as intervals, from which the reader's own time is
 * totalled.
 */
#include "quenta-sim/quenta_model.h"

#include "quenta-sim/quenta_sim.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cmath>
#include <limits>

namespace quenta {

namespace {

constexpr char ACK = 0x06;
constexpr char NAK = 0x15;

// Runs of blanks and tabs separate words, so no empty word comes out, and a blank line gives an
// empty list, which HandleLine drops without an error.
std::vector<QByteArray> Tokens(const QByteArray& line) {
  std::vector<QByteArray> out;
  QByteArray cur;
  for (char c : line) {
    if (c == ' ' || c == '\t') {
      if (!cur.isEmpty()) out.push_back(cur);
      cur.clear();
    } else {
      cur.append(c);
    }
  }
  if (!cur.isEmpty()) out.push_back(cur);
  return out;
}

// Leaves v as it was when the text is not a whole number ("12.5" or an empty text).
bool ToInt(const QByteArray& s, int& v) {
  bool ok = false;
  const int x = s.toInt(&ok);
  if (ok) v = x;
  return ok;
}

// Numbers from the console may carry the user's decimal separator: one "," stands for ".".
bool ToDouble(const QByteArray& s, double& v) {
  // "0,5" is read as 0.5. With two commas, or a comma beside a point as in "1,234.5", nothing is
  // replaced and the conversion fails. Infinity and NaN are refused as well, which lets the
  // callers test ranges with plain comparisons.
  QByteArray t = s;
  if (t.count(',') == 1 && !t.contains('.')) t.replace(',', '.');
  bool ok = false;
  const double x = t.toDouble(&ok);
  if (ok && std::isfinite(x)) v = x;
  return ok && std::isfinite(x);
}

// Board words travel as two bytes, the high one first: 2158 becomes 8 and 110, since 8 * 256 + 110
// = 2158.
int Hi(int w) { return (w >> 8) & 255; }
int Lo(int w) { return w & 255; }

// Revision gates of the system parameters: a parameter exists from its revision on.
struct TParamGate {
  int first, last, major, minor;
};
// A number in none of these rows does not exist at any revision. At revision 3.10, for example,
// parameter 56 exists (from 3.07 on) while 66 (from 3.16 on) does not.
constexpr TParamGate kGates[] = {
    {1, 19, 0, 0},   {39, 42, 0, 0},  {51, 55, 3, 6},  {56, 56, 3, 7},   {66, 66, 3, 16},
    {68, 77, 3, 16}, {88, 88, 3, 18}, {113, 114, 3, 30}, {115, 115, 4, 0},
};

}  // namespace

// The number of values in a board reply, counting the echoed command number in front and the
// status at the end; 0 means no reply at all. Commands 12 and 23 give 43: ten points of four bytes
// lie at 1 to 40 and the status at 42.
int BoardReplyCount(int cmd, int dataBytes) {
  switch (cmd) {
    case 8: case 21: case 34: case 128: return 4;
    case 12: case 23: return 43;
    case 13: return dataBytes == 0 ? 11 : 10;
    case 19: case 28: return 9;
    case 32: return 8;
    case 35: return 13;
    case 138: return 11;
    case 141: return 0;
    default: return 3;
  }
}

TQuentaModel::TQuentaModel(const TQuentaSimOptions& o)
    : nMajorRev(o.nMajorRev), nMinorRev(o.nMinorRev), sPassword(o.sPassword),
      nListenBaud(o.nListenBaud) {
  const char* defaults[][2] = {
      {"1", "100"},  {"2", "30"},   {"3", "20"},   {"4", "50"},    {"5", "500"},
      {"6", "1100"}, {"7", "700"},  {"8", "10"},   {"9", "60"},    {"10", "48"},
      {"11", "1"},   {"12", "1"},   {"13", "300"}, {"14", "90"},   {"15", "1"},
      {"16", "0"},   {"17", "0"},   {"18", "700"}, {"39", "2158"}, {"40", "2158"},
      {"41", "12000"}, {"42", "12000"}, {"56", "35.55"}, {"66", "1"}, {"88", "1"},
      {"113", "65535"}, {"114", "4095"}, {"115", "0"},
  };
  for (auto& d : defaults) Params[QByteArray(d[0]).toInt()] = QString::fromLatin1(d[1]);
  Params[19] = QString::number(o.nSystemId);
  // Three groups of five, 51 to 55, 68 to 72 and 73 to 77; the fourth value of a group is 1 and
  // the others are 0.
  for (int base : {51, 68, 73}) {
    for (int k = 0; k < 5; ++k) Params[base + k] = k == 3 ? "1.000E+00" : "0.000E+00";
  }
  // SA changes the working set in Params, and WP copies that set here. At power-up the two are
  // equal.
  StoredParams = Params;
  for (const char* k : {"lift", "heater", "lamp", "shutter", "n2", "vacuum", "beta", "alpha",
                        "xray", "called", "blue", "ir", "ls.B", "ls.I", "ls.E", "ls.1", "ls.2",
                        "turntable", "lid", "thermal", "ledfail", "greenlaser", "irlaser",
                        "greenpower", "irlaserpower", "lv", "encoder0", "encoder1", "sensor",
                        "stagex", "stagey", "booted"})
    Values[k] = 0;
  Values["position"] = 1;
  Values["onpos"] = 1;
  Values["filter1"] = 1;
  Values["filter2"] = 1;
  Values["detector"] = 1;
  Values["focus"] = 0;
  Values["irpower"] = 900;  // tenths of a per cent
  Values["pulseboard"] = 1;
  Values["pulserversion"] = 203;
  Values["avrversion"] = 105;
  Values["cpld"] = 5;
  Values["serial"] = 2580772;
  EEProm.resize(65536);
  // A fixed pattern, so a read can be checked against its address: address 0 holds 11, address 7
  // holds 270 & 255 = 14. The factor 37 is odd, so within 256 neighbouring bytes no value comes
  // twice. The size of 65536 covers every address that getWord can form.
  for (int i = 0; i < EEProm.size(); ++i) EEProm[i] = char((i * 37 + 11) & 255);
  Samples.Load(o.Samples);
  Samples.Seed(o.nSeed);
  // Negative means no rate was given. Zero is a real setting, a source that gives no dose.
  Samples.fDoseRate = o.fDoseRate >= 0 ? o.fDoseRate : DemoDoseRateNow();
}

// The reading form does not add a missing name but gives 0 for it. The writing form below creates
// the entry, which is how names outside the constructor's lists, such as "pc.power", come into
// being.
int TQuentaModel::V(const char* name) const {
  auto it = Values.find(QString::fromLatin1(name));
  return it == Values.end() ? 0 : it->second;
}
int& TQuentaModel::V(const char* name) { return Values[QString::fromLatin1(name)]; }

// Revision 4.51 answers "0451Q". The clamp keeps both parts at two digits, so the length of the
// answer stays fixed.
QString TQuentaModel::HelloReply() const {
  if (!sHelloOverride.isEmpty()) return sHelloOverride;
  return QString::asprintf("%02d%02dQ", std::clamp(nMajorRev, 0, 99), std::clamp(nMinorRev, 0, 99));
}

// The minor part is compared as a whole number: 3.30 is later than 3.7, and any 4.x is later than
// both.
bool TQuentaModel::RevisionAtLeast(int major, int minor) const {
  return nMajorRev > major || (nMajorRev == major && nMinorRev >= minor);
}

bool TQuentaModel::ParamExists(int n) const {
  for (const auto& g : kGates)
    if (n >= g.first && n <= g.last) return RevisionAtLeast(g.major, g.minor);
  return false;
}

// The sum of the accepted blocks modulo 65536: block sums of 65000 and 1000 give 464. UW has to
// name this number before the program is installed.
int TQuentaModel::UploadTotal() const {
  long long t = 0;
  for (int s : BlockSums) t += s;
  return int(t % 65536);
}

// ---------------------------------------------------------------- status

bool TQuentaModel::Busy(double now) const {
  return fBusyUntil > now || Stream.has_value() || !Timed.empty() || SG.Busy(now);
}

// A move lasts as long as its entry stands in Timed. Until FinishTimed handles the entry,
// "position" still names the place the turntable left.
bool TQuentaModel::Moving(const QByteArray& what) const {
  return std::any_of(Timed.begin(), Timed.end(), [&](const TTimed& t) { return t.what == what; });
}

// An override replaces the computed bits of bytes 0 to 3, but the busy bit is added to byte 3
// afterwards: an override of 0 still reads 64 while work is going on. Bytes 4 and 5 return
// directly, without override or busy bit.
int TQuentaModel::StatusByte(int n, double now) const {
  int b = 0;
  if (n >= 0 && n < 4 && nStatusOverride[n] >= 0) {
    b = nStatusOverride[n];
  } else {
    const auto bit = [&](int i, bool on) { if (on) b |= 1 << i; };
    switch (n) {
      case 0:
        bit(0, V("turntable") != 0 || Moving("turntable"));
        bit(1, V("onpos") != 0 && !Moving("turntable"));
        bit(2, V("onpos") != 0 && !Moving("turntable") && V("position") == 1);
        bit(3, Moving("lift"));
        // During a move the lift value is 2, so neither "up" nor "down" is set and bit 3 alone
        // tells about the lift.
        bit(4, V("lift") == 1);
        bit(5, V("lift") == 0);
        bit(6, V("heater") != 0);
        bit(7, V("thermal") != 0);
        break;
      case 1:
        bit(0, V("vacuum") != 0);
        // Ready needs the pump to have run for the whole pump-down time: switched on at 100 s with
        // a time of 5 s, the bit appears at 105 s.
        bit(1, V("vacuum") != 0 && fVacuumOnAt >= 0 && now >= fVacuumOnAt + fPumpDownSeconds);
        bit(2, V("beta") != 0);
        bit(3, V("ir") != 0);
        bit(4, V("called") != 0);
        bit(5, V("blue") != 0);
        bit(6, V("lamp") != 0);
        bit(7, V("shutter") != 0);
        break;
      case 2: {
        int code = 0;
        // The running measurement as a number in the lowest three bits: OS is 1, TL is 5, none is
        // 0. It is assigned, not added, so it has to come before the single bits below.
        if (Stream) {
          static const char* names[] = {"OS", "PO", "OP", "PU", "TL", "TO"};
          for (int i = 0; i < 6; ++i)
            if (Stream->mnemonic == names[i]) code = i + 1;
        }
        b = code;
        bit(4, V("n2") != 0);
        bit(5, V("lid") != 0);
        bit(6, V("xray") != 0);
        bit(7, V("beta") != 0);
        break;
      }
      case 3:
        bit(7, V("ledfail") != 0);
        break;
      case 4: return nError & 255;
      case 5: return nFailure & 255;
      default: return 0;
    }
  }
  if (n == 3 && Busy(now)) b |= 64;
  return b & 255;
}

// ---------------------------------------------------------------- the reader's own time

TWork TQuentaModel::KindOf(const QByteArray& what) {
  // What is not named here counts as moving: the lift, the turntable, the filters, the detector
  // and the focus.
  if (what == "heat" || what == "tlheat") return TWork::Heating;
  if (what == "wait" || what == "count" || what == "boot") return TWork::Busy;
  return TWork::Moving;
}

// Cooling is booked from the moment the heater went off to the latest time an RT query accounted
// for. If the host did not ask, it was not waiting for the sample, and nothing is booked.
void TQuentaModel::EndCooling() {
  if (fCoolFrom >= 0 && fCoolAsked > fCoolFrom) Work.Add(TWork::Cooling, fCoolFrom, fCoolAsked);
  fCoolFrom = fCoolAsked = -1;
}

// The pump may run on long after the chamber is ready, but the booked time ends at readiness: on
// at 10 s, off at 40 s and 5 s of pump-down book 10 to 15 s.
void TQuentaModel::EndPumping(double now) {
  if (fVacuumOnAt >= 0 && V("vacuum"))
    Work.Add(TWork::Pumping, fVacuumOnAt, std::min(now, fVacuumOnAt + fPumpDownSeconds));
  fVacuumOnAt = -1;
}

// Acts on a change of the heater, not on its state, so it can be called as often as wanted.
// HandleLine calls it through Advance and again after Command, since either may have switched the
// heater. A sample within half a degree of the temperature it falls to has nothing to cool.
void TQuentaModel::TrackHeater(double now) {
  const bool on = V("heater") != 0;
  if (on == bHeaterWas) return;
  bHeaterWas = on;
  if (on) {
    EndCooling();
  } else if (fTemp[1] > fTemp[2] + 0.5) {
    fCoolFrom = now;
    fCoolFromTemp = fTemp[1];
    fCoolAsked = -1;
  }
}

void TQuentaModel::NoteHostPacing(double from, double to, bool line) {
  Work.AddPacing(from, to);
  if (line) Work.NoteLine();
}

// Lists unfinished work as if it ended now, without booking it. ReaderTimes can therefore be asked
// at any moment and the same work is still added once, in full, when it ends.
TReaderTime::TOpen TQuentaModel::OpenWork(double now) const {
  TReaderTime::TOpen open;
  for (const TTimed& t : Timed) open.push_back({KindOf(t.what), {t.fFrom, std::min(now, t.fAt)}});
  if (Stream) open.push_back({Stream->bTL ? TWork::Heating : TWork::Busy, {Stream->fStart, now}});
  if (fCoolFrom >= 0 && fCoolAsked > fCoolFrom) open.push_back({TWork::Cooling, {fCoolFrom, fCoolAsked}});
  if (fVacuumOnAt >= 0 && V("vacuum"))
    open.push_back({TWork::Pumping, {fVacuumOnAt, std::min(now, fVacuumOnAt + fPumpDownSeconds)}});
  return open;
}

TReaderTimes TQuentaModel::ReaderTimes(double now) const { return Work.Totals(OpenWork(now)); }

void TQuentaModel::SettleReaderTime(double now) {
  // Condenses the booked intervals once more than kKeptIntervals are held. The unfinished work is
  // passed along because its intervals are still to be added from their start.
  if (Work.IntervalsHeld() <= TReaderTime::kKeptIntervals) return;
  TReaderTime::TOpen open = OpenWork(now);
  // A stage move is added whole when it ends, as the rest.
  if (SG.WorkFrom() >= 0) open.push_back({TWork::Moving, {SG.WorkFrom(), now}});
  Work.Settle(now, open);
}

// ---------------------------------------------------------------- replies

void TQuentaModel::Reply(std::vector<TOutLine>& out, const QByteArray& text) const {
  // Tags the line with the command being handled, so sMnemonic has to be set before. Data lines
  // carry the mnemonic of their stream instead, since they come out while other commands are
  // handled.
  out.push_back({text, sMnemonic});
}

void TQuentaModel::ReplyValues(std::vector<TOutLine>& out, const std::vector<int>& values) const {
  for (int v : values) Reply(out, QByteArray::number(v));
}

// ---------------------------------------------------------------- time

void TQuentaModel::UpdateTemperature(double now) {
  // Moves the sample by the time since the last call under the present settings. It has to run
  // before the heater, the set point or a rate changes; otherwise the new setting would act on
  // time already past. Advance sees to that for commands.
  double dt = now - fLastTempUpdate;
  fLastTempUpdate = now;
  if (dt <= 0) return;
  double& sample = fTemp[1];
  if (Stream && Stream->bTL) {
    const double t = now - Stream->fStart;
    // During a TL the temperature follows from the start of the stream, not from small steps: from
    // 20 degrees at 5 degrees a second it is 70 after 10 s, and it stays at the end temperature
    // once reached.
    sample = std::min(Stream->fEndTemp, Stream->fStartTemp + Stream->fRate * t);
    return;
  }
  const double target = V("heater") ? fTemp[0] : fTemp[2];
  const double heatRate = fRampRate > 0 ? fRampRate : fHeatRate;
  const double rate = (V("heater") && target > sample) ? heatRate : fCoolRate;
  // The limits stop the sample at the target after a long gap between calls: from 100 degrees
  // towards 60 at 2 degrees a second, 30 s give 60 and not 40.
  if (sample < target) sample = std::min(target, sample + rate * dt);
  else if (sample > target) sample = std::max(target, sample - rate * dt);
}

void TQuentaModel::UpdateBoard(double now) {
  // Progress of a calibration follows from the clock alone. The first 10 s make up to four steps
  // of 2 s, then one point is added a second. With 10 points, 10 s after the start the count is 5,
  // and at 19 s it is 14 and the calibration ends. nCalDone keeps its last value, so command 34
  // can still report it.
  if (nCalSource < 0 || bCalStopped) return;
  TSource& s = Sources[nCalSource];
  const double elapsed = now - fCalStart;
  const int P = std::max(1, s.nCalPts);
  if (elapsed < 10) {
    nCalDone = std::min(4, int(elapsed / 2));
    return;
  }
  const int k = std::min(P, int((elapsed - 10) / 1.0) + 1);
  nCalDone = 4 + k;
  // The whole curve is computed and cut to the points reached so far. A curve set beforehand may
  // be shorter than P, hence the limit by its own size.
  const TPointList all = LedResponse(nCalSource, P);
  s.Measured.assign(all.begin(), all.begin() + std::min<size_t>(all.size(), size_t(k)));
  if (k >= P) {
    nCalSource = -1;
    bCalFinished = true;
  }
}

// A curve set beforehand wins. Otherwise the feedback follows the drive voltage to the power 0.85,
// in equal voltage steps, and the last point is the pair of both maxima, within the range of a
// 16-bit word.
TPointList TQuentaModel::LedResponse(int source, int points) const {
  const TSource& s = Sources[std::clamp(source, 0, 2)];
  if (!s.Curve.empty()) return s.Curve;
  TPointList pts;
  const double maxLed = std::max(1, s.AbsMaxV_led);
  for (int k = 1; k <= points; ++k) {
    const int x = int(std::lround(k * maxLed / points));
    const int y = int(std::lround(s.MaxV_FB * std::pow(x / maxLed, 0.85)));
    pts.emplace_back(std::clamp(x, 0, 65535), std::clamp(y, 0, 65535));
  }
  return pts;
}

// Gives no value when nothing is pending. Calibration, the store time and the EEPROM delays are
// missing on purpose of the scheme: they send nothing by themselves and are worked out from the
// clock when a command asks.
std::optional<double> TQuentaModel::NextEvent() const {
  std::optional<double> next;
  const auto take = [&](double t) { if (!next || t < *next) next = t; };
  if (Stream) take(Stream->Due());
  for (const auto& t : Timed) take(t.fAt);
  if (const auto t = SG.NextEvent()) take(*t);
  return next;
}

// Brings everything up to now in the order in which it happened, however long the gap since the
// last call. The temperature comes first, and the aliquots follow piece by piece inside the loop.
void TQuentaModel::Advance(double now, std::vector<TOutLine>& out) {
  fNow = now;
  UpdateTemperature(now);
  UpdateBoard(now);
  SG.Advance(*this, now);
  // Finish timed work and send the data lines that fell due in order of time, the aliquots
  // brought up to each (a data line's counts are the light of its channel).
  for (;;) {
    auto it = std::min_element(Timed.begin(), Timed.end(),
                               [](const TTimed& a, const TTimed& b) { return a.fAt < b.fAt; });
    const bool timed = it != Timed.end() && it->fAt <= now;
    const bool line = Stream && now >= Stream->Due();
    if (!timed && !line) break;
    // When a move ends at the very time a data line is due, the move goes first, so the line
    // already meets its result.
    if (timed && (!line || it->fAt <= Stream->Due())) {
      // Copied before the erase, which makes the iterator invalid.
      const TTimed t = *it;
      Timed.erase(it);
      // The aliquots are run up to the end of the work before its result is put in place, so the
      // time before it counts with the old state: a lift that arrives at 12 s gives no light or
      // heat as "up" before 12 s.
      SamplesTo(t.fAt);
      Work.Add(KindOf(t.what), t.fFrom, t.fAt);
      FinishTimed(t);
    } else {
      AdvanceStreamLine(now, out);
    }
  }
  SamplesTo(now);
  // The aliquots' own temperature path is set to the one of UpdateTemperature here, so small
  // differences between the two do not add up.
  fSamplesTemp = fTemp[1];
  TrackHeater(now);
}

// Sends one data line and moves on to the next channel; Advance repeats it for each line that fell
// due. The aliquots have to be run up to the end of the channel before its count is taken.
void TQuentaModel::AdvanceStreamLine(double now, std::vector<TOutLine>& out) {
  SamplesTo(Stream->Due());
  const int ch = Stream->nNext;
  const int count = StreamCount(ch);
  LastData.push_back(count);
  QByteArray text = QByteArray::number(ch).rightJustified(4, '0') + ' ' + QByteArray::number(count);
  const char fault = ch == Stream->nFaultLine ? Stream->cFault : 0;
  if (fault == 'L') {
    // Index 5 is the first digit of the count, after four digits of channel and a blank: "0007
    // 1234" becomes "0007 x234". Channel numbers end at 9999, so the place is fixed.
    text[5] = 'x';
  } else if (fault == 'G') {
    // Garbles the whole line: digits become the letters a to j and the blank becomes "~", so "0007
    // 12" is sent as "aaah~bc".
    for (char& c : text) c = c >= '0' && c <= '9' ? char('a' + (c - '0')) : c == ' ' ? '~' : '?';
  }
  // A dropped line is missing on the wire only. Its count is already in LastData, so the host can
  // fetch it with RD.
  if (fault != 'D') out.push_back({text, Stream->mnemonic});
  ++Stream->nNext;
  if (Stream->nNext > Stream->nPoints) {
    const bool tl = Stream->bTL;
    // nNext already points behind the last channel, so the due time is one channel too late and
    // that channel is taken off again.
    Work.Add(tl ? TWork::Heating : TWork::Busy, Stream->fStart, Stream->Due() - Stream->fChannel);
    // The aliquot counts as measured only if it was lifted at its position; a stream with the lift
    // down leaves it as it was.
    if (V("lift") == 1 && V("onpos") && !Moving("turntable")) Samples.Measured(V("position"));
    if (tl) {
      fTemp[1] = Stream->fEndTemp;
      V("heater") = 0;
    }
    Stream.reset();
    fLastTempUpdate = now;
  }
}

// Runs the aliquots from the last time to t under one set of conditions, taken from the present
// state. It therefore has to be called before any of that state changes. A time that is not later
// than the last one does nothing.
void TQuentaModel::SamplesTo(double t) {
  const double from = fSamplesAt;
  if (!(t > from)) return;
  fSamplesAt = t;
  TSamplePhysics::TConditions c;
  const bool placed = V("onpos") != 0 && !Moving("turntable");
  const int pos = V("position");
  // Position 0 means no aliquot. One that is on its way (lift value 2) already counts as lifted,
  // but bUp needs the lift to have arrived.
  c.nLifted = placed && V("lift") != 0 ? pos : 0;
  c.bUp = placed && V("lift") == 1;
  c.bBeta = V("beta") != 0;
  c.nUnderSource = placed ? pos : 0;
  // The heater's path over the interval, as UpdateTemperature follows it.
  if (Stream && Stream->bTL) {
    c.fromC = std::min(Stream->fEndTemp, Stream->fStartTemp + Stream->fRate * (from - Stream->fStart));
    c.toC = Stream->fEndTemp;
    c.rateC = Stream->fRate;
  } else {
    c.fromC = fSamplesTemp;
    c.toC = V("heater") ? fTemp[0] : fTemp[2];
    const double heatRate = fRampRate > 0 ? fRampRate : fHeatRate;
    c.rateC = (V("heater") && c.toC > c.fromC) ? heatRate : fCoolRate;
  }
  // The light on the measurement position: a stimulation's light in its lit channels, or the
  // light sources switched on by themselves.
  const double power = std::clamp(V("irpower"), 0, 1000) / 1000.0;
  if (Stream && !Stream->bTL) {
    const double t0 = Stream->fStart + Stream->nBefore * Stream->fChannel;
    const double t1 = Stream->fStart + (Stream->nPoints - Stream->nAfter) * Stream->fChannel;
    const double mid = 0.5 * (from + t);
    // The middle of the interval decides between light and dark. With 10 channels of 1 s, 2 dark
    // before and 3 after, the light lasts from 2 s to 7 s: channel 3 has its middle at 2.5 s and
    // is lit, channel 8 at 7.5 s is dark.
    if (mid > t0 && mid < t1 && Stream->mnemonic != "TO") {
      const QByteArray& l = Stream->sLight;
      double p = power;
      // A ramped stimulation ("BR", "IR" with its ramp set): the power moves linearly.
      if (l.size() == 2 && l[1] == 'R' && Ramps.count("IR")) {
        const auto& r = Ramps.at("IR");
        // The share of the lit time that has passed, the divisor kept above zero. The ramp is held
        // in tenths of a per cent: from 200 to 600, half way gives 400 / 1000 = 0.4.
        const double f = (mid - t0) / std::max(1e-12, t1 - t0);
        p = (r.first + (r.second - r.first) * f) / 1000.0;
      }
      if (l.startsWith('B') || l.startsWith('E')) c.blue = p;
      else if (l.startsWith('I')) c.infrared = p;
    }
  } else if (!Stream) {
    if (V("blue") || V("ls.B") || V("ls.E")) c.blue = power;
    if (V("ir") || V("ls.I")) c.infrared = power;
  }
  Samples.Run(c, t - from);
  // The heater's temperature at the end of the interval, for the next one.
  if (Stream && Stream->bTL) {
    fSamplesTemp = std::min(Stream->fEndTemp, Stream->fStartTemp + Stream->fRate * (t - Stream->fStart));
  } else {
    // The same path that the conditions described, ended at the target: from 80 degrees towards 60
    // at 3 degrees a second, 4 s move it by 12 to 68.
    const double moved = std::min(std::abs(c.toC - c.fromC), c.rateC * (t - from));
    fSamplesTemp = c.fromC + (c.toC >= c.fromC ? moved : -moved);
  }
}

void TQuentaModel::StartTimed(const QByteArray& what, double seconds, double now, int arg,
                              int arg2) {
  // Queues work that ends after the given seconds; a negative time counts as 0 and is finished at
  // the next Advance. The arguments hold the result that FinishTimed will put in place.
  Timed.push_back({now + std::max(0.0, seconds), what, arg, arg2, now});
}

// Puts the result of finished work into the state. "wait" and "heat" have no branch: their entries
// just kept the controller busy, and after "heat" the heater stays on and holds the set point. For
// the turntable the second argument tells whether it stopped at a position.
void TQuentaModel::FinishTimed(const TTimed& t) {
  if (t.what == "lift") V("lift") = t.nArg;
  else if (t.what == "turntable") {
    V("position") = t.nArg;
    V("onpos") = t.nArg2;
  } else if (t.what == "filter1") V("filter1") = t.nArg;
  else if (t.what == "filter2") V("filter2") = t.nArg;
  else if (t.what == "detector") V("detector") = t.nArg;
  else if (t.what == "focus") V("focus") = t.nArg;
  else if (t.what == "count") nBackground = Counted(CountRate(), t.nArg);
  else if (t.what == "tlheat") {
    // A TL without data channels ends like one with data: at the end temperature, heater off.
    fTemp[1] = fTemp[0];
    V("heater") = 0;
    fRampRate = 0;
  }
  else if (t.what == "boot") V("booted") = V("booted") + 1;
}

// The LED share is added once however many sources are on, scaled by the power in tenths of a per
// cent: 900 gives 0.9 of fLedRate.
double TQuentaModel::CountRate() const {
  double rate = fDarkRate;
  if (V("called")) rate += fCalLedRate;
  bool led = V("blue") || V("ir");
  for (const char* k : {"ls.B", "ls.I", "ls.E", "ls.1", "ls.2"}) led = led || V(k);
  if (led) rate += fLedRate * std::clamp(V("irpower"), 0, 1000) / 1000.0;
  return rate;
}

// While a pulse is handled the counter is blind for the dead time, so fewer are counted than
// arrive: 1,000,000 a second with 100 ns give about 909,091. The result stays between 0 and the
// largest int.
int TQuentaModel::Counted(double rate, double seconds) const {
  const double tau = std::max(0.0, fDeadTime);
  const double c = rate / (1 + rate * tau) * seconds;
  if (!(c > 0)) return 0;
  return int(std::llround(std::min(c, double(INT_MAX))));
}

int TQuentaModel::StreamCount(int channel) {
  // Values set beforehand win over aliquot and curve and start again after the last: with three
  // values, channel 4 gets the first.
  if (!DataValues.empty()) return DataValues[size_t(channel - 1) % DataValues.size()];
  if (!bFixedCurve) {
    // The light the aliquot gave in this channel, the dark counts, the dead time, counting noise.
    const double light = Samples.TakeLight() / Stream->fChannel;
    const double rate = light + fDarkRate;
    const double tau = std::max(0.0, fDeadTime);
    const double mean = rate / (1 + rate * tau) * Stream->fChannel;
    return int(std::min<int64_t>(Samples.Poisson(mean), INT_MAX));
  }
  // The middle of the channel, counted from the start of the light: with 2 dark channels before,
  // channel 3 lies at half a channel.
  const double t = (channel - Stream->nBefore - 0.5) * Stream->fChannel;
  double rate;
  if (channel <= Stream->nBefore || channel > Stream->nPoints - Stream->nAfter) {
    rate = fDarkRate;  // the light is off in the dark channels before and after
  } else if (Stream->bTL) {
    const double T = Stream->fStartTemp + Stream->fRate * t;
    // A bell-shaped glow around 325 degrees; at 365 degrees z is 1 and the peak has fallen to 1/e,
    // about 37 %.
    const double z = (T - 325) / 40;
    rate = fPeak * std::exp(-z * z) + fDarkRate;
  } else {
    rate = fPeak * std::exp(-t / std::max(1e-6, fDecay)) + fDarkRate;
  }
  return Counted(rate, Stream->fChannel);
}

// Callers make sure that no stream is running and that there is at least one point, by which the
// duration is divided. Faults and a stall set beforehand move into this stream and are cleared, so
// they strike one stream and not the next.
void TQuentaModel::StartStream(const QByteArray& mnemonic, double duration, int points,
                               double now, bool tl, double endTemp, double rate, int before,
                               int after, const QByteArray& light) {
  TStream s;
  s.nBefore = before;
  s.nAfter = after;
  s.mnemonic = mnemonic;
  s.nPoints = points;
  s.fStart = now;
  s.fChannel = duration / points;
  s.bTL = tl;
  s.fStartTemp = fTemp[1];
  s.fEndTemp = endTemp;
  s.fRate = rate;
  s.nFaultLine = nStreamFaultLine;
  s.cFault = cStreamFault;
  s.nStallAfter = nStallAfter;
  s.fStall = fStallSeconds;
  s.sLight = light;
  // Run before Stream is set, so the time up to the start counts under the old conditions.
  SamplesTo(now);
  Samples.TakeLight();  // light before the first channel is not counted
  nStreamFaultLine = 0;
  cStreamFault = 0;
  nStallAfter = 0;
  fStallSeconds = 0;
  LastData.clear();
  Stream = s;
  if (tl) {
    V("heater") = 1;
    fTemp[0] = endTemp;
  }
}

// ---------------------------------------------------------------- commands

void TQuentaModel::HandleLine(const QByteArray& raw, double now, std::vector<TOutLine>& out) {
  // Time comes first: replies of work that fell due go out before the reply to this line, and the
  // command meets the state of its own moment.
  Advance(now, out);
  QByteArray line = raw;
  while (line.endsWith('\r') || line.endsWith('\n')) line.chop(1);
  if (line.startsWith('\x02')) {
    sMnemonic = "frame";
    Frame(line, out);
    return;
  }
  const std::vector<QByteArray> tok = Tokens(line);
  if (tok.empty()) return;
  sMnemonic = tok[0].toUpper();
  if (sMnemonic == "EP") {
    // The password is the rest of the line after "EP" and one blank, exactly as sent: "EP"
    // alone closes the mode, "EP " with nothing after it gives the empty password.
    int i = 0;
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    // i now stands on the blank after "EP" and the password starts one further: for "EP KORVEDT"
    // it is the text from index 3. It is taken from the raw line because the split into words
    // would lose blanks inside it or at its end.
    i += 2;  // "EP"
    if (i >= line.size()) {
      bPrivileged = false;
    } else {
      const QByteArray typed = line.mid(i + 1);
      bPrivileged = QString::fromLatin1(typed) == sPassword;
      if (!bPrivileged) SetError(116);
    }
    return;
  }
  std::vector<QByteArray> args(tok.begin() + 1, tok.end());
  Command(sMnemonic, args, now, out);
  fSamplesTemp = fTemp[1];
  // Books a heater switched by this very command at its own time, not at the next Advance.
  TrackHeater(now);
}

bool TQuentaModel::SetRamp(const QByteArray& source, const std::vector<QByteArray>& a) {
  // "<source> RAMP start end": power ramp in per cent (0..100) of the next ramped stimulation.
  double from, to;
  if (a.size() < 3) {
    SetError(110);
    return false;
  }
  if (!ToDouble(a[1], from) || !ToDouble(a[2], to) || from < 0 || from > 100 || to < 0 || to > 100) {
    SetError(112);
    return false;
  }
  Ramps[source] = {int(std::lround(from * 10)), int(std::lround(to * 10))};
  return true;
}

// A refused command sets an error that the host reads with RS 4 and mostly sends nothing. Error
// 110 is used for missing arguments and 112 for values out of range. Where the host waits for a
// value, as after RS or RT with a wrong number, "0" is sent beside the error.
void TQuentaModel::Command(const QByteArray& m, const std::vector<QByteArray>& a, double now,
                           std::vector<TOutLine>& out) {
  const auto argInt = [&](size_t i, int& v) { return i < a.size() && ToInt(a[i], v); };
  const auto argDouble = [&](size_t i, double& v) { return i < a.size() && ToDouble(a[i], v); };
  const auto word = [&](size_t i) { return i < a.size() ? a[i].toUpper() : QByteArray(); };
  const auto onOff = [&](const char* key) {
    const QByteArray w = word(0);
    if (w == "ON") V(key) = 1;
    else if (w == "OFF") V(key) = 0;
    else SetError(a.empty() ? 110 : 112);
  };
  const auto liftDown = [&] { return V("lift") == 0 && !Moving("lift"); };
  const auto turntableBusy = [&] { return Moving("turntable"); };
  // Parameter 10 can be changed with SA, so it is held to 1 to 48 here. Without the lower limit a
  // 0 would become a division by zero in the steps of NP and PS.
  const int positions = std::clamp(Params[10].toInt(), 1, 48);
  // The SG part sees each command first; what it takes does not reach the branches below.
  if (SG.Command(*this, m, a, now, out)) return;

  if (m == "!") {
    Reply(out, HelloReply().toLatin1());
  } else if (m == "RS") {
    int n;
    if (!argInt(0, n)) return SetError(110);
    if (n < 0 || n > 5) {
      SetError(112);
      return Reply(out, "0");
    }
    // The reply is made before the code is cleared: reading an error or failure also resets it,
    // unless it is set to stay.
    Reply(out, QByteArray::number(StatusByte(n, now)));
    if (n == 4 && !bErrorSticky) nError = 0;
    if (n == 5 && !bFailureSticky) nFailure = 0;
  } else if (m == "RA") {
    int first, last;
    if (!argInt(0, first)) return SetError(110);
    if (a.size() < 2) last = first;
    else if (!argInt(1, last)) return SetError(110);
    // At most 100 parameters at a time: "RA 1 100" is allowed, "RA 1 101" is not. The difference
    // is taken in 64 bits because two int limits far apart would overflow, and the loop counts in
    // 64 bits so that it ends even at the largest int.
    if (last < first || int64_t(last) - first >= 100) return SetError(110);
    bool bad = false;
    for (int64_t i = first; i <= last; ++i) {
      const int n = int(i);
      if (ParamExists(n) && Params.count(n)) {
        Reply(out, Params[n].toLatin1());
      } else {
        Reply(out, "0");
        // A parameter that does not exist still gets its line, so the host receives as many lines
        // as it asked for. The error is set once, after the last.
        bad = true;
      }
    }
    if (bad) SetError(112);
  } else if (m == "SA") {
    int n;
    double v;
    if (!argInt(0, n) || a.size() < 2) return SetError(110);
    if (!bPrivileged) return SetError(116);
    if (!ParamExists(n) || !ToDouble(a[1], v)) return SetError(112);
    // The number was checked but the text is stored as typed, so RA gives it back in the same
    // spelling.
    Params[n] = QString::fromLatin1(a[1]);
  } else if (m == "WP") {
    if (!bPrivileged) return SetError(116);
    StoredParams = Params;
    ++nWrites;
  } else if (m == "RT") {
    int n;
    if (!argInt(0, n)) return SetError(110);
    if (n < 0 || n > 2) {
      SetError(112);
      return Reply(out, "0");
    }
    // The host waits for the sample to cool: the reader's part of that wait ends when the sample
    // reached the temperature waited for, when it is known, else what this query reads (a sample
    // long at room temperature has not been cooling since).
    if (fCoolFrom >= 0 && (fCoolToLimit < 0 || n == 1)) {
      const double until = fCoolToLimit >= 0 ? fCoolToLimit : std::round(fTemp[1]);
      // A reading is rounded, so 60 shows once the sample is half a degree above it or less. From
      // 200 degrees at 2 degrees a second that takes (200 - 60.5) / 2 = 69.75 s. Waiting beyond
      // that point is not the reader's time.
      const double reached = fCoolFrom + std::max(0.0, fCoolFromTemp - (until + 0.5)) / fCoolRate;
      // Repeated queries can move the end of the cooling forward but not back, and not past now.
      fCoolAsked = std::max(fCoolAsked, std::min(now, reached));
    }
    if (!sTempReply[n].isEmpty()) return Reply(out, sTempReply[n].toLatin1());
    Reply(out, QByteArray::number(qlonglong(std::llround(fTemp[n]))));
  } else if (m == "RB") {
    Reply(out, QByteArray::number(nBackground));
  } else if (m == "RP") {
    Reply(out, QByteArray::number(V("position")));
  } else if (m == "CB") {
    static const std::map<QByteArray, int> speeds = {
        {"96", 9600}, {"19", 19200}, {"38", 38400}, {"57", 57600}, {"11", 115200}};
    if (a.size() < 4) return SetError(110);
    auto it = speeds.find(a[0]);
    // No other framing than N, 8, 1 is accepted. The new rate holds from this line on and no reply
    // is sent.
    if (it == speeds.end() || word(1) != "N" || a[2] != "8" || a[3] != "1") return SetError(112);
    nListenBaud = it->second;
  } else if (m == "CA") {
    // Cancel: what runs stops (a data stream, a count, a wait, heating to a set point) and what
    // gives heat, light or dose is switched off; moves in progress finish, the valves and the
    // vacuum pump stay as they are.
    if (Stream) {
      // The part that was done is booked before the stream is dropped; the same goes for the
      // cancelled entries below, which have to be booked before they are erased.
      Work.Add(Stream->bTL ? TWork::Heating : TWork::Busy, Stream->fStart, now);
      Stream.reset();
      fLastTempUpdate = now;
    }
    const auto cancelled = [](const TTimed& t) {
      return t.what == "count" || t.what == "wait" || t.what == "heat" || t.what == "tlheat";
    };
    for (const TTimed& t : Timed)
      if (cancelled(t)) Work.Add(KindOf(t.what), t.fFrom, now);
    Timed.erase(std::remove_if(Timed.begin(), Timed.end(), cancelled), Timed.end());
    V("turntable") = 0;
    V("heater") = 0;
    fRampRate = 0;
    for (const char* k : {"blue", "ir", "ls.B", "ls.I", "ls.E", "ls.1", "ls.2", "greenlaser",
                          "irlaser", "called", "beta", "alpha", "xray", "shutter", "lamp"})
      V(k) = 0;
  } else if (m == "OS" || m == "PO" || m == "OP" || m == "PU") {
    double t;
    int n;
    if (a.size() < 3) return SetError(110);
    if (!argDouble(1, t) || !argInt(2, n) || t <= 0 || n < 1 || n > 9999)
      return SetError(112);
    // The light is a letter or a number ("B", "IR", "4"); anything else names no light.
    if (std::any_of(a[0].begin(), a[0].end(), [](char c) { return !std::isalnum(uchar(c)); }))
      return SetError(112);
    // Optional dark channels before and after the light: "OS light t n before after".
    int before = 0, after = 0;
    if (a.size() > 3 && (!argInt(3, before) || before < 0)) return SetError(112);
    if (a.size() > 4 && (!argInt(4, after) || after < 0)) return SetError(112);
    // Added in 64 bits, since two large numbers could overflow an int. Dark channels may fill the
    // whole measurement, but not more.
    if (int64_t(before) + after > n) return SetError(112);
    if (Stream) return SetError(111);
    StartStream(m, t, n, now, false, 0, 0, before, after, a[0].toUpper());
  } else if (m == "TL" || m == "TO") {
    double end, rate;
    int n;
    if (a.size() < 3) return SetError(110);
    // From revision 4.08 on a TL or TO may have no data channels: it only heats.
    const int nMin = RevisionAtLeast(4, 8) ? 0 : 1;
    if (!argDouble(0, end) || !argDouble(1, rate) || !argInt(2, n) || rate <= 0 || end < 0 ||
        n < nMin || n > 9999)
      return SetError(112);
    if (Stream) return SetError(111);
    if (V("thermal")) return SetError(13);
    if (n == 0) {
      UpdateTemperature(now);
      const auto heating = [](const TTimed& t) { return t.what == "heat" || t.what == "tlheat"; };
      // The new heating takes the place of one in progress: the old part is booked up to now and
      // its entry removed, so it cannot end in the middle of this one.
      for (const TTimed& t : Timed)
        if (heating(t)) Work.Add(TWork::Heating, t.fFrom, now);
      Timed.erase(std::remove_if(Timed.begin(), Timed.end(), heating), Timed.end());
      fTemp[0] = end;
      fRampRate = rate;
      V("heater") = 1;
      // The time is counted from the present temperature: from 20 to 220 degrees at 5 degrees a
      // second it is 40 s. A sample that is already hotter makes it 0, and the work ends at the
      // next Advance.
      return StartTimed("tlheat", std::max(0.0, end - fTemp[1]) / rate, now);
    }
    // The time is counted from 0 degrees, whatever the sample has: to 500 degrees at 5 degrees a
    // second it is 100 s. Starting at 20 degrees the end is reached after 96 s and held for the
    // last 4 s.
    StartStream(m, end / rate, n, now, true, end, rate);
  } else if (m == "RD") {
    int first, last;
    if (!argInt(0, first) || !argInt(1, last)) return SetError(110);
    // LastData grows line by line, so during a stream the channels finished so far can be asked
    // for.
    if (first < 1 || last < first || last > int(LastData.size())) return SetError(112);
    for (int i = first; i <= last; ++i)
      Reply(out, QByteArray::number(i).rightJustified(4, '0') + ' ' +
                     QByteArray::number(LastData[size_t(i - 1)]));
  } else if (m == "DU") {
    int n;
    if (!argInt(0, n)) return SetError(110);
    if (n < 1 || n > 3) return SetError(112);
    StartTimed("detector", 1.0, now, n);
  } else if (m == "FS") {
    int c, p;
    if (!argInt(0, c) || !argInt(1, p)) return SetError(110);
    if (c < 1 || c > 2 || p < 1 || p > 4) return SetError(112);
    StartTimed(c == 1 ? "filter1" : "filter2", 1.0, now, p);
  } else if (m == "SF") {
    if (word(0) == "?") return Reply(out, QByteArray::number(V("focus")));
    int f;
    if (!argInt(0, f)) return SetError(a.empty() ? 110 : 112);
    if (f < 0 || f > 65535) return SetError(112);
    StartTimed("focus", 1.0, now, f);
  } else if (m == "WT") {
    // A plain wait of the controller: busy for the seconds given (from 0; 0 does nothing).
    double t;
    if (!argDouble(0, t)) return SetError(a.empty() ? 110 : 112);
    if (t < 0) return SetError(112);
    if (t > 0) StartTimed("wait", t, now);
  } else if (m == "SB") {
    int n;
    if (!argInt(0, n)) return SetError(110);
    if (n < 1 || n > 1000) return SetError(112);
    // The number serves twice: as the length of the work and as the seconds over which FinishTimed
    // counts.
    StartTimed("count", n, now, n);
  } else if (m == "IR") {
    const QByteArray w = word(0);
    if (w == "SET") {
      double p;
      if (!argDouble(1, p)) return SetError(a.size() < 2 ? 110 : 112);
      if (p < 0 || p > 100) return SetError(112);
      V("irpower") = int(std::lround(p * 10));
    } else if (w == "ON") {
      // Infrared light and lamp exclude each other from both sides: this is refused with the lamp
      // on, and LO is refused with the infrared on.
      if (V("lamp")) return SetError(7);
      V("ir") = 1;
    } else if (w == "OFF") {
      V("ir") = 0;
    } else if (w == "RAMP") {
      if (!SetRamp("IR", a)) return;
    } else {
      SetError(a.empty() ? 110 : 112);
    }
  } else if (m == "BD") {
    onOff("blue");
  } else if (m == "LS") {
    static const QByteArray letters = "BIE12";
    const QByteArray l = word(0), w = word(1);
    if (a.size() < 2) return SetError(110);
    if (l.size() != 1 || !letters.contains(l[0])) return SetError(112);
    const QByteArray key = "ls." + l;
    if (w == "ON") V(key.constData()) = 1;
    else if (w == "PON") V(key.constData()) = 2;
    else if (w == "OFF") V(key.constData()) = 0;
    else SetError(112);
  } else if (m == "LA" || m == "LI") {
    const char* key = m == "LA" ? "greenlaser" : "irlaser";
    const char* pkey = m == "LA" ? "greenpower" : "irlaserpower";
    if (word(0) == "SET") {
      double p;
      if (!argDouble(1, p) || p < 0 || p > 100) return SetError(112);
      V(pkey) = int(std::lround(p * 10));
    } else if (word(0) == "RAMP") {
      SetRamp(m, a);
    } else {
      onOff(key);
    }
  } else if (m == "LV") {
    onOff("lv");
  } else if (m == "PC") {
    if (a.size() < 8) return SetError(110);
    for (const auto& x : a) {
      double d;
      if (!ToDouble(x, d)) return SetError(112);
    }
    V("pc.power") = a[0].toInt();
    V("pc.mode") = a[5].toInt();
  } else if (m == "SP") {
    Board(a, now, out);
  } else if (m == "UP") {
    if (!bPrivileged) {
      SetError(116);
      return Reply(out, QByteArray(1, NAK));
    }
    // A new UP starts from nothing: what an earlier upload left, complete or not, is cleared.
    // Without the privileged mode the host gets the NAK beside the error and the old upload stays.
    bUploading = true;
    bUploadDone = false;
    bInstalled = false;
    Uploaded.clear();
    BlockSums.clear();
    nFramesSeen = 0;
    nBlocksAccepted = 0;
    Reply(out, QByteArray(1, ACK));
  } else if (m == "UW") {
    int total;
    if (!argInt(0, total)) return SetError(110);
    // Install in this order: UP, the frames up to the final one, then UW with the total. Program
    // changes only after the total has matched.
    if (!bUploadDone) return SetError(119);
    if (nInstallFailCode) return SetError(nInstallFailCode);
    if (total != UploadTotal()) return SetError(119);
    bInstalled = true;
    nInstalledTotal = total;
    Program = Uploaded;
  } else if (m == "HA") {
    if (V("thermal")) return SetError(13);
    if (V("lid")) return SetError(12);
    V("heater") = 1;
  } else if (m == "HD") {
    V("heater") = 0;
  } else if (m == "ST") {
    // "ST t" heats at the controller's own rate, "ST t rate" at the rate given (°C/s, above 0).
    double t, r = 0;
    if (!argDouble(0, t)) return SetError(a.empty() ? 110 : 112);
    if (t < 0 || t > 700) return SetError(112);
    if (a.size() > 1 && (!argDouble(1, r) || r <= 0)) return SetError(112);
    if (V("thermal")) return SetError(13);
    UpdateTemperature(now);
    fTemp[0] = t;
    fRampRate = r;
    V("heater") = 1;
    const double diff = t - fTemp[1];
    // Towards a lower set point the time is that of cooling at fCoolRate, so ST is busy for as
    // long as the sample needs in either direction.
    StartTimed("heat", diff > 0 ? diff / (r > 0 ? r : fHeatRate) : -diff / fCoolRate, now);
  } else if (m == "LO") {
    if (V("ir")) return SetError(9);
    V("lamp") = 1;
  } else if (m == "LC") {
    // Lamp and shutter nest: the shutter opens only with the lamp on, and the lamp cannot go off
    // before the shutter is closed.
    if (V("shutter")) return SetError(8);
    V("lamp") = 0;
  } else if (m == "SO") {
    if (!V("lamp")) return SetError(6);
    V("shutter") = 1;
  } else if (m == "SC") {
    V("shutter") = 0;
  } else if (m == "NO") {
    // Nitrogen and vacuum exclude each other; VO makes the opposite test with the same error.
    if (V("vacuum")) return SetError(14);
    V("n2") = 1;
  } else if (m == "NC") {
    V("n2") = 0;
  } else if (m == "PA") {
    // A purge pause: busy for t seconds (from 0).
    double t;
    if (!argDouble(0, t)) return SetError(a.empty() ? 110 : 112);
    if (t < 0) return SetError(112);
    if (t > 0) StartTimed("wait", t, now);
  } else if (m == "VO") {
    if (V("n2")) return SetError(14);
    // A second VO while the pump runs does not start the pump-down time again.
    if (!V("vacuum")) fVacuumOnAt = now;
    V("vacuum") = 1;
  } else if (m == "VC") {
    // Has to come before the vacuum is switched off, since it books nothing once the value is 0.
    EndPumping(now);
    V("vacuum") = 0;
  } else if (m == "BI" || m == "BC") {
    V("beta") = m == "BI";
  } else if (m == "AI" || m == "AC") {
    V("alpha") = m == "AI";
  } else if (m == "XI" || m == "XC") {
    V("xray") = m == "XI";
  } else if (m == "CO") {
    if (V("turntable") || turntableBusy()) return SetError(11);
    V("called") = 1;
  } else if (m == "CC") {
    V("called") = 0;
  } else if (m == "MO" || m == "MF") {
    if (!liftDown()) return SetError(5);
    V("turntable") = m == "MO" ? 1 : 2;
    // Free running loses the position. MC stops the turntable but does not bring it back, so LU is
    // refused until NP, TR or PS has finished.
    V("onpos") = 0;
  } else if (m == "MC") {
    V("turntable") = 0;
  } else if (m == "LU") {
    if (V("lid")) return SetError(12);
    if (!V("onpos")) return SetError(1);
    if (Moving("lift")) return SetError(111);
    // 2 means on the way. It is neither up nor down, so turntable moves are refused until
    // FinishTimed sets 1 or 0.
    V("lift") = 2;
    StartTimed("lift", 1.5, now, 1);
  } else if (m == "LD" || m == "LX") {
    if (Moving("lift")) return SetError(111);
    if (m == "LD") {
      UpdateTemperature(now);
      // LD notes the sample temperature at which the lift starts down; LX makes the same move
      // without it.
      fLiftDownTemp = fTemp[1];
    }
    V("lift") = 2;
    StartTimed("lift", 1.5, now, 0);
  } else if (m == "NP" || m == "HP" || m == "TR" || m == "PS") {
    if (!liftDown()) return SetError(5);
    if (turntableBusy()) return SetError(111);
    int pos = V("position");
    if (m == "NP") {
      // Wraps after the last position: with 48 positions, 48 % 48 + 1 = 1.
      pos = pos % positions + 1;
      StartTimed("turntable", fStepSeconds, now, pos, 1);
    } else if (m == "HP") {
      StartTimed("turntable", 1.0, now, pos, 0);
    } else if (m == "TR") {
      StartTimed("turntable", 4.0, now, 1, 1);
    } else {
      int target;
      if (!argInt(0, target)) return SetError(110);
      if (target < 1 || target > positions) return SetError(112);
      // The turntable turns one way only: from 5 to 3 with 48 positions it makes (3 - 5 + 48) % 48
      // = 46 steps, which take 0.5 + 0.25 * 46 = 12 s.
      const int steps = (target - pos + positions) % positions;
      StartTimed("turntable", 0.5 + 0.25 * steps, now, target, 1);
    }
    // Off position from the start of the move; FinishTimed sets it again, except after HP, whose
    // second argument is 0.
    V("onpos") = 0;
  } else {
    SetError(100);
  }
}

// ---------------------------------------------------------------- head boards

void TQuentaModel::PulseBoard(int cmd, const std::vector<QByteArray>& args, double now,
                              std::vector<TOutLine>& out) {
  // Answers SP when the head is not the automated one. args still holds the command number in
  // front, hence the - 1 in the counts below.
  const bool present = V("pulseboard") != 0;
  switch (cmd) {
    case 2:
    case 3:
      if (!present) return SetError(121);
      if (cmd == 3) bPulseCalMode = true;
      else if (bPulseCalMode) {
        // Command 2 ends the mode that command 3 began and starts a waiting time, during which
        // command 8 reports 0x80. Without a command 3 before it, it changes nothing.
        bPulseCalMode = false;
        fPulseCalUntil = now + fPulseCalSeconds;
      }
      return;
    case 8:
    case 9:
    case 10: {
      if (!present) {
        SetError(121);
        return ReplyValues(out, {cmd, 0, 0});
      }
      int v = 0;
      if (cmd == 8) v = now < fPulseCalUntil ? 0x80 : 0;
      if (cmd == 9) v = V("pulserversion");
      if (cmd == 10) v = V("avrversion");
      return ReplyValues(out, {cmd, v, 1});
    }
    default: {
      SetError(124);
      // At least one place, because a command without a reply has a count of 0 and r[0] is written
      // anyway.
      std::vector<int> r(size_t(std::max(1, BoardReplyCount(cmd, int(args.size()) - 1))), 0);
      r[0] = cmd;
      if (BoardReplyCount(cmd, int(args.size()) - 1) > 0) ReplyValues(out, r);
    }
  }
}

void TQuentaModel::Board(const std::vector<QByteArray>& a, double now,
                         std::vector<TOutLine>& out) {
  int cmd;
  if (a.empty() || !ToInt(a[0], cmd)) return SetError(110);
  const int nData = int(a.size()) - 1;
  // This head needs parameter 115 to be 1 and revision 4.00 or later; otherwise the pulse board
  // answers.
  if (Params[115].toInt() != 1 || !RevisionAtLeast(4, 0))
    return PulseBoard(cmd, a, now, out);

  UpdateBoard(now);
  std::vector<int> d;  // data values (bytes for most commands)
  bool numeric = true;
  for (size_t i = 1; i < a.size(); ++i) {
    int v;
    if (ToInt(a[i], v)) d.push_back(v);
    else {
      double x;
      numeric = numeric && ToDouble(a[i], x);
      // A value that is not whole keeps its place as 0, so those after it stay at their index.
      // Text that is no number at all leads to error 112 below.
      d.push_back(0);
    }
  }
  const int count = BoardReplyCount(cmd, nData);
  std::vector<int> r(size_t(std::max(count, 1)), 0);
  r[0] = cmd;
  // A reply is the command number, the data and a status that is 1 for success. fail() sets all
  // but the command number to 0 and keeps the length, so the host can read the same number of
  // values either way.
  if (count > 0) r.back() = 1;
  const auto fail = [&](int code) {
    if (code) SetError(code);
    if (count <= 0) return;
    std::fill(r.begin() + 1, r.end(), 0);
    ReplyValues(out, r);
  };
  const auto send = [&] { if (count > 0) ReplyValues(out, r); };
  const auto src = [&]() -> int { return d.empty() ? -1 : d[0]; };
  const auto needSource = [&] { return src() >= 0 && src() <= 2; };
  const auto putWord = [&](size_t at, int w) {
    if (at + 1 < r.size()) {
      r[at] = Hi(w);
      r[at + 1] = Lo(w);
    }
  };
  // Two data bytes from the index on, high byte first: 8 and 110 give 2158. Missing ones read as
  // 0, so commands that need them check the count before.
  const auto getWord = [&](size_t at) {
    return at + 1 < d.size() ? (d[at] & 255) * 256 + (d[at + 1] & 255) : 0;
  };

  if (auto it = BoardFailures.find(cmd); it != BoardFailures.end() && it->second > 0) {
    // Failures set beforehand are used up one for each call of the command. They come before the
    // checks of the arguments and so win over them.
    if (--it->second == 0) BoardFailures.erase(it);
    return fail(16);
  }
  if (!numeric) return fail(112);

  switch (cmd) {
    case 3:  // start the LED power calibration of a source
      if (!bPrivileged) return fail(116);
      if (!needSource()) return fail(112);
      nCalSource = src();
      fCalStart = now;
      nCalDone = 0;
      bCalStopped = false;
      bCalFinished = false;
      Sources[size_t(src())].Measured.clear();
      return send();
    case 8: {
      int flags = 0;
      if (nCWSource >= 0 && now >= fCWReadyAt) flags |= 0x10;
      if (now < fStoreUntil) flags |= 0x08;
      r[1] = flags;
      return send();
    }
    case 12:
    case 23: {
      if (!needSource() || d.size() < 2 || d[1] < 1) return fail(112);
      const TSource& s = Sources[size_t(src())];
      const TPointList& pts = cmd == 12 ? s.Measured : s.Stored;
      for (int k = 0; k < 10; ++k) {
        // Pages of ten points, counted from 1: page 2 holds the indices 10 to 19. Places behind
        // the last point stay 0.
        const size_t idx = size_t((int64_t(d[1]) - 1) * 10 + k);
        if (idx >= pts.size()) break;
        putWord(size_t(1 + 4 * k), pts[idx].first);
        putWord(size_t(3 + 4 * k), pts[idx].second);
      }
      return send();
    }
    case 13: {
      int vfb = 0, vcur = 0;
      if (nData >= 1) {
        if (!needSource()) return fail(112);
        const int s = src();
        if (nCalSource == s && nCalDone <= 4) {
          const int T = Sources[size_t(s)].MaxV_FB;
          const double div[] = {2000, 100, 10, 1, 1};
          // In the first phase the feedback climbs towards its maximum in steps: with a maximum of
          // 10000 and two steps done it is 10000 / 10 * 0.98 = 980.
          vfb = int(std::lround(T / div[std::clamp(nCalDone, 0, 4)] * 0.98));
        } else if (nCWSource == s) {
          const TSource& so = Sources[size_t(s)];
          // The same power law as in LedResponse, so a steady light agrees with the calibration
          // curve: half the highest voltage gives about 55 % of the highest feedback.
          vfb = int(std::lround(so.MaxV_FB *
                                std::pow(double(nCWVled) / std::max(1, so.AbsMaxV_led), 0.85)));
        }
      } else if (nCWSource >= 0) {
        const TSource& so = Sources[size_t(nCWSource)];
        vfb = int(std::lround(so.MaxV_FB *
                              std::pow(double(nCWVled) / std::max(1, so.AbsMaxV_led), 0.85)));
      }
      vfb = std::clamp(vfb, 0, 65535);
      vcur = std::clamp(nCWSource >= 0 ? nCWVled / 100 : 0, 0, 65535);
      putWord(1, vfb);
      putWord(3, vcur);
      putWord(5, 12);  // deviations in per mil
      putWord(7, 8);
      return send();
    }
    case 17:
      if (!needSource() || d.size() < 3) return fail(112);
      nCWSource = src();
      // A voltage above the source's limit is lowered to it without an error.
      nCWVled = std::min(getWord(1), Sources[size_t(src())].AbsMaxV_led);
      fCWReadyAt = now + 0.5;
      return send();
    case 18:
      nCWSource = -1;
      return send();
    case 19: {
      if (!needSource()) return fail(112);
      const TSource& s = Sources[size_t(src())];
      putWord(1, s.MaxV_FB);
      putWord(3, s.AbsMaxV_led);
      putWord(5, s.AbsMaxV_cur);
      return send();
    }
    case 20:
    case 27: {
      if (!bPrivileged) return fail(116);
      if (!needSource() || d.size() < 7) return fail(112);
      TSource& s = Sources[size_t(src())];
      // One body for two commands: 20 writes the three words that 19 reads, and 27 those that 28
      // reads.
      int& w1 = cmd == 20 ? s.MaxV_FB : s.LongInt;
      int& w2 = cmd == 20 ? s.AbsMaxV_led : s.ShortInt;
      int& w3 = cmd == 20 ? s.AbsMaxV_cur : s.VThres;
      w1 = getWord(1);
      w2 = getWord(3);
      w3 = getWord(5);
      return send();
    }
    case 21:
      if (!needSource()) return fail(112);
      r[1] = Sources[size_t(src())].nCalPts;
      return send();
    case 22:
      if (!bPrivileged) return fail(116);
      if (!needSource() || d.size() < 2 || d[1] < 1 || d[1] >= 30) return fail(112);
      Sources[size_t(src())].nCalPts = d[1];
      return send();
    case 24:
      if (!bPrivileged) return fail(116);
      if (!needSource()) return fail(112);
      // Takes over the points measured so far, which command 23 then reads. The copy is immediate;
      // the flag 0x08 of command 8 shows it as going on for a second.
      Sources[size_t(src())].Stored = Sources[size_t(src())].Measured;
      fStoreUntil = now + 1.0;
      return send();
    case 28: {
      if (!needSource()) return fail(112);
      const TSource& s = Sources[size_t(src())];
      putWord(1, s.LongInt);
      putWord(3, s.ShortInt);
      putWord(5, s.VThres);
      return send();
    }
    case 29:
      if (a.size() < 6) return fail(110);
      return send();
    case 30:
      // The points measured up to here stay and can still be read with 12 or stored with 24.
      if (nCalSource >= 0) bCalStopped = true;
      nCalSource = -1;
      return send();
    case 32: {
      const int sn = std::max(0, V("serial"));
      // The serial number is split into two groups of four decimal digits, each sent as a word:
      // 2580772 gives 258 and 772, and so the bytes 1, 2, 3, 4.
      const int high = sn / 10000, low = sn % 10000;
      r[1] = V("cpld") & 255;
      r[2] = sn == 0 ? 255 : Hi(high);
      r[3] = Lo(high);
      r[4] = Hi(low);
      r[5] = Lo(low);
      r[6] = 1;
      return send();
    }
    case 34: {
      r[1] = nCalDone | (bCalFinished && bCalError ? 0x20 : 0);
      return send();
    }
    case 35: {
      if (!needSource()) return fail(112);
      const TSource& s = Sources[size_t(src())];
      putWord(1, s.P);
      putWord(3, s.I);
      putWord(5, s.D);
      putWord(7, s.RegStart);
      putWord(9, s.RegTres);
      return send();
    }
    case 36: {
      if (!bPrivileged) return fail(116);
      if (!needSource() || d.size() < 6) return fail(112);
      TSource& s = Sources[size_t(src())];
      s.P = std::clamp(d[1], 0, 65535);
      s.I = std::clamp(d[2], 0, 65535);
      s.D = std::clamp(d[3], 0, 65535);
      s.RegStart = std::clamp(d[4], 0, 65535);
      s.RegTres = std::clamp(d[5], 0, 65535);
      return send();
    }
    case 128:
      // 0x80 means ready. The byte itself was stored at once by command 135; only this answer lags
      // by 2 ms.
      r[1] = (!bEEWritePending || now >= fEEWriteDoneAt) ? 0x80 : 0;
      if (now >= fEEWriteDoneAt) bEEWritePending = false;
      return send();
    case 134: {
      if (d.size() < 2) return fail(110);
      const int addr = getWord(0);
      if (addr == nEEPromFailRead) {
        bEEReadFailed = true;
        return fail(12);
      }
      // Reading takes two commands: 134 sets the address and 138 fetches the byte. Asked sooner
      // than 2 ms after it, 138 answers without the ready bit and with 0 as data.
      nEEAddress = addr;
      bEEReadFailed = false;
      fEEReadyAt = now + 0.002;
      return send();
    }
    case 138:
      if (bEEReadFailed || nEEAddress < 0) return fail(12);
      r[1] = now >= fEEReadyAt ? 0x80 : 0;
      r[2] = now >= fEEReadyAt ? (unsigned char)EEProm[nEEAddress] : 0;
      return send();
    case 135: {
      if (!bPrivileged) return fail(116);
      if (d.size() < 3 || d[2] < 0 || d[2] > 255) return fail(112);
      const int addr = getWord(0);
      if (addr == nEEPromFailWrite) return fail(12);
      EEProm[addr] = char(d[2]);
      bEEWritePending = true;
      fEEWriteDoneAt = now + 0.002;
      return send();
    }
    case 141:
      // No reply is sent; "booted" goes up by one when the 2 s are over.
      StartTimed("boot", 2.0, now, d.empty() ? 0 : d[0]);
      return;
    default:
      return fail(15);
  }
}

// ---------------------------------------------------------------- upload frames

void TQuentaModel::Frame(const QByteArray& line, std::vector<TOutLine>& out) {
  // Takes one upload frame: a start byte, the escaped payload with a two-byte sum at its end, and
  // an end byte. Any fault gives a NAK and stores nothing, so the host can send the same block
  // again. Outside an upload the line is an error like an unknown command.
  if (!bUploading) return SetError(100);
  ++nFramesSeen;
  const auto nak = [&] { Reply(out, QByteArray(1, NAK)); };
  const char end = line.size() >= 2 ? line.back() : 0;
  // 0x03 ends an ordinary block and 0x04 the last one of the upload.
  if (end != 0x03 && end != 0x04) return nak();
  QByteArray payload;
  for (int i = 1; i < line.size() - 1; ++i) {
    const unsigned char c = (unsigned char)line[i];
    if (c == 0x10) {
      if (i + 1 >= line.size() - 1) return nak();
      const unsigned char e = (unsigned char)line[++i];
      static const unsigned char allowed[] = {0x10, 0x12, 0x13, 0x14, 0x1A, 0x1D, 0x20};
      if (std::find(std::begin(allowed), std::end(allowed), e) == std::end(allowed)) return nak();
      // Bytes with a meaning on the line are sent as 0x10 and the byte raised by 0x10: 0x02
      // travels as 0x10 0x12, and 0x10 itself as 0x10 0x20. One of the control bytes listed below
      // without this escape makes the frame bad.
      payload.append(char(e - 0x10));
    } else if (c == 0x00 || c == 0x02 || c == 0x03 || c == 0x04 || c == 0x0A || c == 0x0D) {
      return nak();
    } else {
      payload.append(char(c));
    }
  }
  // The limits count the two sum bytes, so a block carries 1 to 121 bytes of data after
  // unescaping.
  if (payload.size() < 3 || payload.size() > 123) return nak();
  const QByteArray data = payload.left(payload.size() - 2);
  const int sum = ((unsigned char)payload[payload.size() - 2] << 8) |
                  (unsigned char)payload[payload.size() - 1];
  int own = 0;
  for (char c : data) own += (unsigned char)c;
  if ((own & 0xFFFF) != sum) return nak();
  const int block = nBlocksAccepted + 1;
  // Refusals set beforehand go by the number the block would get. Since a refused block is not
  // counted, its repetition has the same number and may be refused again until the count is used
  // up.
  if (auto it = RefusedBlocks.find(block); it != RefusedBlocks.end() && it->second > 0) {
    --it->second;
    return nak();
  }
  Uploaded.append(data);
  BlockSums.push_back(own);
  ++nBlocksAccepted;
  if (end == 0x04) {
    // After the last block the upload is closed: a further frame is an error, and UW becomes
    // possible.
    bUploading = false;
    bUploadDone = true;
  }
  Reply(out, QByteArray(1, ACK));
}

}  // namespace quenta
