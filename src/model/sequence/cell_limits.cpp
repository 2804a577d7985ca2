#include "model/sequence/cell_limits.h"

#include <initializer_list>
#include <vector>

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

constexpr double kMinRate = 0.01;          // per second
constexpr double kMaxRate = 50;            // per second
constexpr double kMaxWait = 86400;         // s, one "WT"
constexpr double kMaxStimulation = 604800; // s, one data stream
constexpr int kMaxChannels = 9999;

QString Number(double v) { return FloatToStrF(v, TFloatFormat::ffGeneral, 7, 0); }

// Light-source codes as a range text: runs of three or more as "a to b", the last two parts
// joined by "or" ("0, 2, 4 or 11", "0 to 4 or 8 to 11").
QString CodesText(std::initializer_list<int> codes) {
  std::vector<int> c(codes);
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
    Fail(what, key, Number(v), Number(lo) + " to " + Number(hi));
  }
  // 0 < v <= hi.
  void Positive(double v, const QString& what, const char* key, double hi) {
    if (v > 0 && v <= hi) return;
    Fail(what, key, Number(v), "above 0, up to " + Number(hi));
  }
  void Codes(int v, const QString& what, const char* key, std::initializer_list<int> codes) {
    for (int c : codes)
      if (c == v) return;
    Fail(what, key, QString::number(v), CodesText(codes));
  }

  void Temperature(double v, const char* key, const QString& what = "temperature") {
    Range(v, what, key, 0, Reader.nMaxTemp);
  }
  void Rate(double v, const char* key) { Range(v, "heating rate", key, kMinRate, kMaxRate); }
  void Wait(double v, const QString& what, const char* key) { Range(v, what, key, 0, kMaxWait); }
  void Stimulation(double v, const QString& what, const char* key) {
    Positive(v, what, key, kMaxStimulation);
  }
  void Power(double v, const char* key, const QString& what = "light power") {
    Range(v, what + " (%)", key, 0, 100);
  }
  void LightSource(int v, const char* key, std::initializer_list<int> codes) {
    Codes(v, "light source", key, codes);
  }
  void DataChannels(double v) { Range(v, "number of data channels", "NPoints", 1, kMaxChannels); }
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

// The heating to a measurement temperature and the hold there ("ST t rate", "WT hold").
void HeatAndHold(TChecker& k, const TpxCommand& c, double rate, const char* rateKey, double hold,
                 const char* holdKey) {
  k.Temperature(c.Temperature, "Temperature");
  k.Rate(rate, rateKey);
  k.Wait(hold, "hold time (s)", holdKey);
}

// A stimulation with the light "Current" of a light source for "High" seconds, with dark channels
// before and after it, after heating and holding (OSL and both pulsed OSL kinds).
template <class TMeasurement>
void Stimulated(TChecker& k, const TMeasurement& c, std::initializer_list<int> lights) {
  HeatAndHold(k, c, c.Rate, "Rate", c.PhTime, "PhTime");
  k.Power(c.LightPower, "Current");
  k.LightSource(c.LightSource, "Lightsource", lights);
  k.Stimulation(c.High, "stimulation time (s)", "High");
  k.Channels(c.NPoints, c.Delay, c.ChnOff);
}

void CheckCell(TChecker& k, const TpxCO& co) {
  switch (co.ID) {
    case pxKind::TL: {
      const auto& c = static_cast<const TpxTL&>(co);
      k.Temperature(c.PhTemp, "PhTemp", "preheat temperature");
      k.Wait(c.PhTime, "hold time at the preheat temperature (s)", "PhTime");
      k.Positive(c.High, "final temperature", "High", k.Reader.nMaxTemp);
      k.Rate(c.Rate, "Rate");
      k.DataChannels(c.NPoints);
      break;
    }
    case pxKind::TOL: {
      const auto& c = static_cast<const TpxTOL&>(co);
      k.Positive(c.High, "final temperature", "High", k.Reader.nMaxTemp);
      k.Rate(c.Rate, "Rate");
      k.Power(c.LightPower, "Power");
      k.LightSource(c.LightSource, "Lightsource", {0, 1, 2, 3, 4, 9, 10, 11});
      k.DataChannels(c.NPoints);
      break;
    }
    case pxKind::OSL:
      Stimulated(k, static_cast<const TpxOSL&>(co), {0, 1, 2, 3, 4, 8, 9, 10, 11});
      break;
    case pxKind::RampOSL: {
      const auto& c = static_cast<const TpxRampOSL&>(co);
      HeatAndHold(k, c, c.HeatRate, "HeatRate", c.PhTime, "PreHeatTime");
      k.Power(c.Low, "Low", "start power");
      k.Power(c.High, "High", "end power");
      k.LightSource(c.LightSource, "Lightsource", {0, 2, 4, 11});
      k.Stimulation(c.Rate, "ramp time (s)", "Rate");
      k.DataChannels(c.NPoints);
      break;
    }
    case pxKind::TRPOSL: {
      const auto& c = static_cast<const TpxTRPOSL&>(co);
      HeatAndHold(k, c, c.Rate, "Rate", c.PhTime, "Pause");
      k.Power(c.LightPower, "Current");
      k.LightSource(c.LightSource, "Lightsource", {0, 1, 2, 3, 4, 9, 10, 11});
      k.Stimulation(c.High, "time of one accumulation (s)", "High");
      k.DataChannels(c.NPoints);
      break;
    }
    case pxKind::RL: {
      const auto& c = static_cast<const TpxRL&>(co);
      // Without the RL heater the cell neither heats nor holds.
      if (k.Reader.bRLHeater) HeatAndHold(k, c, c.Rate, "Rate", c.PhTime, "PhTime");
      k.Stimulation(c.High, "measurement time (s)", "High");
      k.Channels(c.NPoints, c.Delay, c.ChnOff);
      break;
    }
    case pxKind::POSL:
      Stimulated(k, static_cast<const TpxPOSL&>(co), {0, 1, 2, 3, 4, 11});
      break;
    case pxKind::CPOSL:
      Stimulated(k, static_cast<const TpxCPOSL&>(co), {0, 1, 2, 3, 4, 9, 10, 11});
      break;
    case pxKind::SGOSL: {
      const auto& c = static_cast<const TpxSGOSL&>(co);
      HeatAndHold(k, c, c.Rate, "Rate", c.PhTime, "PhTime");
      k.Power(c.LightPower, "Current", "laser power");
      k.LightSource(c.LightSource, "Lightsource", {6, 7});
      k.Stimulation(c.High, "stimulation time per grain (s)", "High");
      k.DataChannels(c.NPoints);
      break;
    }
    case pxKind::SGLMOSL: {
      const auto& c = static_cast<const TpxSGLMOSL&>(co);
      HeatAndHold(k, c, c.HeatRate, "HeatRate", c.PhTime, "PhTime");
      k.Power(c.Low, "Low", "start power");
      k.Power(c.High, "High", "end power");
      k.LightSource(c.LightSource, "Lightsource", {6, 7});
      k.Stimulation(c.Rate, "stimulation time per grain (s)", "Rate");
      k.DataChannels(c.NPoints);
      break;
    }
    case pxKind::Irrad: {
      const auto& c = static_cast<const TpxIrrad&>(co);
      k.Wait(c.Irr_Time, "irradiation time (s)", "Irr_Time");
      if (c.Irr_Type == 3) {  // beta at an elevated temperature
        k.Temperature(c.An_Temp, "An_Temp");
        k.Rate(c.Rate, "Rate");
        k.Wait(c.An_Time, "hold time (s)", "An_Time");
      }
      break;
    }
    case pxKind::Illum: {
      const auto& c = static_cast<const TpxIllum&>(co);
      k.LightSource(c.LightSource, "LightSource", {1, 2, 3, 4, 5});
      k.Temperature(c.An_Temp, "Temperature");
      k.Rate(c.Rate, "Rate");
      k.Wait(c.An_Time, "hold time (s)", "An_Time");
      if (c.LightSource == 5) {
        // The bleaching lamp: a wait with the shutter open.
        k.Wait(c.Bl_Time, "illumination time (s)", "Bl_Time");
      } else {
        k.Power(c.LightPower, "Power");
        k.Stimulation(c.Bl_Time, "illumination time (s)", "Bl_Time");
      }
      break;
    }
    case pxKind::PreHeat: {
      const auto& c = static_cast<const TpxPreHeat&>(co);
      k.Temperature(c.An_Temp, "An_Temp");
      k.Rate(c.Rate, "Rate");
      k.Wait(c.An_Time, "hold time (s)", "An_Time");
      break;
    }
    case pxKind::SetTemp:
      k.Temperature(static_cast<const TpxSetTemp&>(co).An_Temp, "An_Temp");
      break;
    case pxKind::Pause:
      k.Wait(static_cast<const TpxPause&>(co).An_Time, "pause (s)", "An_Time");
      break;
    default:
      break;
  }
  // The nitrogen purge before a cell that asks for the flow.
  if (co.Nitrogen.snFlow == 2) k.Wait(co.Nitrogen.nSeconds, "nitrogen purge (s)", "N2Seconds");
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
