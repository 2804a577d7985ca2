#include "model/sequence/cell_limits.h"

#include <algorithm>
#include <limits>
#include <vector>

#include "model/cells/basic.h"
#include "model/cells/illum.h"
#include "model/cells/irrad.h"
#include "model/cells/osl.h"
#include "model/cells/pause.h"
#include "model/cells/posl.h"
#include "model/cells/preheat.h"
#include "model/cells/sgosl.h"
#include "model/cells/tl.h"
#include "model/sequence/seq_class.h"
#include "platform/numfmt.h"

namespace cell_limits {
namespace {

// The lowest heating rate: the line writes a rate with two decimals ("fixed 4.2"), so a smaller
// one reaches the controller as 0.
constexpr double kMinRate = 0.01;  // per second
// The largest value a line's "fixed p.d" placeholder writes with all its digits: p digits before
// the point. A larger one is written in exponent form rounded to p significant digits
// ("1.23E3" for 1234), which is not the value asked for.
constexpr double Digits(int p) {
  double v = 1;
  for (int i = 0; i < p; ++i) v *= 10;
  return v - 1;
}
// A value the line writes as a whole number ("round"): any finite one.
constexpr double kWhole = std::numeric_limits<double>::max();
// The link keeps the data lines of one curve in 9,999 places.
constexpr int kMaxChannels = 9999;
// The head POSL dialog's pause box takes 0 to 99,999,999 s.
constexpr double kMaxCPOSLPause = 99999999;

QString Number(double v) { return FloatToStrF(v, TFloatFormat::ffGeneral, 7, 0); }

// The codes of a letter table in ascending order.
std::vector<int> Codes(TLetterTable table) {
  std::vector<int> c;
  for (const auto& [code, letter] : table) c.push_back(code);
  std::sort(c.begin(), c.end());
  c.erase(std::unique(c.begin(), c.end()), c.end());
  return c;
}

// Light-source codes as a range text: runs of three or more as "a to b", the last two parts
// joined by "or" ("0, 2, 4 or 11", "0 to 4 or 8 to 11").
QString CodesText(const std::vector<int>& c) {
  QStringList parts;
  for (size_t i = 0; i < c.size();) {
    size_t j = i;
    while (j + 1 < c.size() && c[j + 1] == c[j] + 1) ++j;
    if (j - i >= 2) {
      parts << QString::number(c[i]) + " to " + QString::number(c[j]);
    } else {
      for (size_t k = i; k <= j; ++k) parts << QString::number(c[k]);
    }
    i = j + 1;
  }
  if (parts.size() < 2) return parts.join(QString());
  const QString last = parts.takeLast();
  return parts.join(", ") + " or " + last;
}

// Collects the first value outside its limits; every later check does nothing.
class TChecker {
public:
  explicit TChecker(const TReaderLimits& reader) : Reader(reader) {}

  // lo <= v <= hi (a value that is not a number is outside).
  void Range(double v, const QString& what, const char* key, double lo, double hi) {
    if (v >= lo && v <= hi) return;
    Fail(what, key, Number(v), hi == kWhole ? "from " + Number(lo) : Number(lo) + " to " + Number(hi));
  }
  // 0 < v <= hi.
  void Positive(double v, const QString& what, const char* key, double hi) {
    if (v > 0 && v <= hi) return;
    Fail(what, key, Number(v), hi == kWhole ? QStringLiteral("above 0") : "above 0, up to " + Number(hi));
  }

  // Up to Config.nMaxTemp; from 0, as the head POSL dialog's read temperature box takes it.
  void Temperature(double v, const char* key, const QString& what = "temperature") {
    Range(v, what, key, 0, Reader.nMaxTemp);
  }
  // Every heating rate is written "fixed 4.2".
  void Rate(double v, const char* key) { Range(v, "heating rate", key, kMinRate, Digits(4)); }
  // A time from 0, up to `hi` (what its placeholder holds).
  void Time(double v, const QString& what, const char* key, double hi) { Range(v, what, key, 0, hi); }
  // A stimulation of no time gives no channel time (the POSL dialog does not close on a time
  // of 0).
  void Stimulation(double v, const QString& what, const char* key, double hi) { Positive(v, what, key, hi); }
  // A share of the source's full power in % (the head POSL dialog's power box goes up to 100).
  void Power(double v, const char* key, const QString& what = "light power") {
    Range(v, what + " (%)", key, 0, 100);
  }
  void LightSource(int v, const char* key, TLetterTable letters) {
    if (!PhLetter(v, letters).isEmpty()) return;
    Fail("light source", key, QString::number(v), CodesText(Codes(letters)));
  }
  void DataChannels(double v, int lo = 1) { Range(v, "number of data channels", "NPoints", lo, kMaxChannels); }
  // Data channels with dark channels before ("Before") and after ("After") them.
  void Channels(int points, int before, int after) {
    DataChannels(points);
    Range(before, "number of channels before the stimulation", "Before", 0, kMaxChannels);
    Range(after, "number of channels after the stimulation", "After", 0, kMaxChannels);
    if (!Problem)
      Range(double(points) + before + after, "number of channels in all", "NPoints\" + \"Before\" + \"After",
            1, kMaxChannels);
  }

  const TReaderLimits& Reader;
  std::optional<TCellValueProblem> Problem;

private:
  void Fail(const QString& what, const char* key, const QString& value, const QString& range) {
    if (Problem) return;
    TCellValueProblem p;
    p.sField = what + " (key \"" + QString::fromLatin1(key) + "\")";
    p.sValue = value;
    p.sRange = range;
    Problem = p;
  }
};

// The heating to a measurement temperature and the hold there ("ST t rate", "WT hold"); the hold
// is written as a whole number ("round") by every kind that comes here but the time-resolved OSL.
void HeatAndHold(TChecker& k, const TpxCommand& c, double rate, const char* rateKey, double hold,
                 const char* holdKey, double maxHold = kWhole) {
  k.Temperature(c.Temperature, "Temperature");
  k.Rate(rate, rateKey);
  k.Time(hold, "hold time (s)", holdKey, maxHold);
}

// A stimulation with the light "Current" of a light source for "High" seconds, with dark channels
// before and after it, after heating and holding (OSL and both pulsed OSL kinds; each writes
// "High" with 6 digits before the point).
template <class TMeasurement>
void Stimulated(TChecker& k, const TMeasurement& c, double maxHold = kWhole) {
  HeatAndHold(k, c, c.Rate, "Rate", c.PhTime, "PhTime", maxHold);
  k.Power(c.LightPower, "Current");
  k.LightSource(c.LightSource, "Lightsource", TMeasurement::LightSourceLetters());
  k.Stimulation(c.High, "stimulation time (s)", "High", Digits(6));
  k.Channels(c.NPoints, c.Delay, c.ChnOff);
}

void CheckCell(TChecker& k, const TpxCO& co) {
  switch (co.ID) {
    case pxKind::TL: {
      const auto& c = static_cast<const TpxTL&>(co);
      k.Temperature(c.PhTemp, "PhTemp", "preheat temperature");
      k.Time(c.PhTime, "hold time at the preheat temperature (s)", "PhTime", Digits(3));
      k.Temperature(c.High, "High", "final temperature");
      k.Rate(c.Rate, "Rate");
      // A TL of no channels only heats (the checks at the reader ask for its controller software).
      k.DataChannels(c.NPoints, 0);
      break;
    }
    case pxKind::TOL: {
      const auto& c = static_cast<const TpxTOL&>(co);
      k.Temperature(c.High, "High", "final temperature");
      k.Rate(c.Rate, "Rate");
      k.Power(c.LightPower, "Power");
      k.LightSource(c.LightSource, "Lightsource", TpxTOL::LightSourceLetters());
      k.DataChannels(c.NPoints);
      break;
    }
    case pxKind::OSL:
      Stimulated(k, static_cast<const TpxOSL&>(co));
      break;
    case pxKind::RampOSL: {
      const auto& c = static_cast<const TpxRampOSL&>(co);
      HeatAndHold(k, c, c.HeatRate, "HeatRate", c.PhTime, "PreHeatTime");
      k.Power(c.Low, "Low", "start power");
      k.Power(c.High, "High", "end power");
      k.LightSource(c.LightSource, "Lightsource", TpxRampOSL::LightSourceLetters());
      k.Stimulation(c.Rate, "ramp time (s)", "Rate", Digits(7));
      k.DataChannels(c.NPoints);
      break;
    }
    case pxKind::TRPOSL: {
      const auto& c = static_cast<const TpxTRPOSL&>(co);
      HeatAndHold(k, c, c.Rate, "Rate", c.PhTime, "Pause", Digits(3));
      k.Power(c.LightPower, "Current");
      k.LightSource(c.LightSource, "Lightsource", TpxTRPOSL::LightSourceLetters());
      k.Stimulation(c.High, "time of one accumulation (s)", "High", Digits(3));
      k.DataChannels(c.NPoints);
      break;
    }
    case pxKind::RL: {
      const auto& c = static_cast<const TpxRL&>(co);
      // Without the RL heater the cell neither heats nor holds.
      if (k.Reader.bRLHeater) HeatAndHold(k, c, c.Rate, "Rate", c.PhTime, "PhTime");
      k.Stimulation(c.High, "measurement time (s)", "High", Digits(6));
      k.Channels(c.NPoints, c.Delay, c.ChnOff);
      break;
    }
    case pxKind::POSL:
      Stimulated(k, static_cast<const TpxPOSL&>(co));
      break;
    case pxKind::CPOSL:
      Stimulated(k, static_cast<const TpxCPOSL&>(co), kMaxCPOSLPause);
      break;
    case pxKind::SGOSL: {
      const auto& c = static_cast<const TpxSGOSL&>(co);
      HeatAndHold(k, c, c.Rate, "Rate", c.PhTime, "PhTime");
      k.Power(c.LightPower, "Current", "laser power");
      k.LightSource(c.LightSource, "Lightsource", TpxSGOSL::LightSourceLetters());
      k.Stimulation(c.High, "stimulation time per grain (s)", "High", Digits(5));
      k.DataChannels(c.NPoints);
      break;
    }
    case pxKind::SGLMOSL: {
      const auto& c = static_cast<const TpxSGLMOSL&>(co);
      HeatAndHold(k, c, c.HeatRate, "HeatRate", c.PhTime, "PhTime");
      k.Power(c.Low, "Low", "start power");
      k.Power(c.High, "High", "end power");
      k.LightSource(c.LightSource, "Lightsource", TpxSGLMOSL::LightSourceLetters());
      k.Stimulation(c.Rate, "stimulation time per grain (s)", "Rate", Digits(3));
      k.DataChannels(c.NPoints);
      break;
    }
    case pxKind::Irrad: {
      const auto& c = static_cast<const TpxIrrad&>(co);
      k.Time(c.Irr_Time, "irradiation time (s)", "Irr_Time", Digits(6));
      if (c.Irr_Type == 3) {  // beta at an elevated temperature
        k.Temperature(c.An_Temp, "An_Temp");
        k.Rate(c.Rate, "Rate");
        k.Time(c.An_Time, "hold time (s)", "An_Time", Digits(3));
      }
      break;
    }
    case pxKind::Illum: {
      const auto& c = static_cast<const TpxIllum&>(co);
      k.LightSource(c.LightSource, "LightSource", TpxIllum::LightSourceLetters());
      k.Temperature(c.An_Temp, "Temperature");
      k.Rate(c.Rate, "Rate");
      k.Time(c.An_Time, "hold time (s)", "An_Time", Digits(3));
      if (c.LightSource == 5) {
        // The bleaching lamp: a wait with the shutter open.
        k.Time(c.Bl_Time, "illumination time (s)", "Bl_Time", Digits(6));
      } else {
        k.Power(c.LightPower, "Power");
        k.Stimulation(c.Bl_Time, "illumination time (s)", "Bl_Time", Digits(6));
      }
      break;
    }
    case pxKind::PreHeat: {
      const auto& c = static_cast<const TpxPreHeat&>(co);
      k.Temperature(c.An_Temp, "An_Temp");
      k.Rate(c.Rate, "Rate");
      k.Time(c.An_Time, "hold time (s)", "An_Time", Digits(3));
      break;
    }
    case pxKind::SetTemp:
      k.Temperature(static_cast<const TpxSetTemp&>(co).An_Temp, "An_Temp");
      break;
    case pxKind::Pause:
      k.Time(static_cast<const TpxPause&>(co).An_Time, "pause (s)", "An_Time", Digits(6));
      break;
    default:
      break;
  }
  // The nitrogen purge before a cell that asks for the flow ("fixed 4.0").
  if (co.Nitrogen.snFlow == 2) k.Time(co.Nitrogen.nSeconds, "nitrogen purge (s)", "N2Seconds", Digits(4));
}

}  // namespace
}  // namespace cell_limits

QString TCellValueProblem::Text() const {
  QString cell = "The " + sKind + " cell";
  if (!sName.isEmpty() && sName != sKind) cell += " \"" + sName + "\"";
  const bool vowel = !sField.isEmpty() && QStringLiteral("aeiou").contains(sField[0]);
  return cell + " in Run " + QString::number(nRun) + ", Set " + QString::number(nSet) +
         (vowel ? " has an " : " has a ") + sField + " of " + sValue + "; the reader takes " + sRange +
         ".";
}

std::optional<TCellValueProblem> CellValueOutsideLimits(const TpxCO& co, const TReaderLimits& reader) {
  cell_limits::TChecker k(reader);
  cell_limits::CheckCell(k, co);
  if (k.Problem) {
    k.Problem->sKind = co.NewInstance()->Name;
    k.Problem->sName = co.Name;
  }
  return k.Problem;
}

std::optional<TCellValueProblem> SequenceValueOutsideLimits(const TpxSeqClass& seq,
                                                            const TReaderLimits& reader) {
  for (int run = 1; run <= kMaxRuns; ++run)
    for (int set = 1; set <= kMaxSets; ++set) {
      const TpxCO* co = seq.Cell(run, set);
      if (!co) continue;
      std::optional<TCellValueProblem> p = CellValueOutsideLimits(*co, reader);
      if (!p) continue;
      p->nRun = run;
      p->nSet = set;
      return p;
    }
  return std::nullopt;
}

std::optional<TRawLineBreak> SequenceRawLineBreak(const TpxSeqClass& seq) {
  for (int run = 1; run <= kMaxRuns; ++run)
    for (int set = 1; set <= kMaxSets; ++set) {
      const auto* basic = dynamic_cast<const TpxBasic*>(seq.Cell(run, set));
      if (!basic) continue;
      for (qsizetype i = 0; i < basic->lstBasics.size(); ++i) {
        const QString& line = basic->lstBasics[i];
        const bool lineEnd = line.contains(QLatin1Char('\r')) || line.contains(QLatin1Char('\n'));
        if (!lineEnd && !line.contains(QChar(u'\0'))) continue;
        TRawLineBreak b;
        b.nRun = run;
        b.nSet = set;
        b.sName = basic->Name;
        b.nLine = int(i) + 1;
        b.sLine = line;
        b.bLineEnd = lineEnd;
        return b;
      }
    }
  return std::nullopt;
}
