/*
 * Drives the spectrometer through TAndorServices and keeps what it learns as label texts and chart
 * models, announced through OnChanged. StartAcquisition records fTime and fFrames, on which the
 * progress labels and the time axis in ShowImage later depend. StatusTimer then polls the services
 * until they report idle and clears bStatusOn. ShowImage fetches the summed curves, fills Chart1
 * and Chart2 and paints both into one picture. Abort and StatusTimer ask for the current services
 * and accept that there may be none, while the other device operations go through get().
 */
#include "attachments/spectrometer/spectrometer_logic.h"

#include <QPainter>

#include <cmath>
#include <stdexcept>

#include "attachments/spectrometer/andor_services.h"
#include "attachments/spectrometer/andor_settings.h"
#include "attachments/spectrometer/spectro_text.h"
#include "link/log.h"
#include "platform/numfmt.h"

namespace {
// The message is stored as UTF-8, the encoding StatusTimer assumes when it turns what() back into
// a QString.
[[noreturn]] void Refuse(const QString& text) { throw std::runtime_error(text.toStdString()); }
const QString sDegrees = QString::fromUtf8(" \u00B0C");
}  // namespace

TSpectrometerLogic::TSpectrometerLogic() {
  Chart1.sTitle = "TL glow curve";
  Chart1.sBottomTitle = "Time (sec)";
  Chart1.sLeftTitle = "Electron count";
  Chart2.sTitle = "Accumulated spectrum";
  Chart2.sBottomTitle = "Wavelength (nm)";
  Chart2.sLeftTitle = "Electron count";
  Chart3.bTitleVisible = false;
  Chart3.bAxesVisible = false;
  ResetLabels();
}

// Runs the listener inside the call, so labels and flags must hold their new values before this is
// reached.
void TSpectrometerLogic::Changed() {
  if (OnChanged) OnChanged();
}

// Notifies even when the flag keeps its value, so callers that set a label just before need no
// Changed() of their own.
void TSpectrometerLogic::SetStatus(bool on) {
  bStatusOn = on;
  Changed();
}

void TSpectrometerLogic::ResetLabels() {
  lblFrames = "Frames acquired: -/-";
  lblTargetTemperature = "Target temperature: -";
  lblCurrentTemperature = "Current temperature: -";
  lblCoolingStatus = "Cooling status: -";
}

QString TSpectrometerLogic::CoolingStatusText(unsigned code, bool* reached) {
  bool r = false;
  QString text;
  switch (code) {
    case 20013: text = "Unable to communicate with card"; break;
    case 20034: text = "Temperature is OFF"; break;
    case 20035: text = "Temperature reached but not stabilized"; r = true; break;
    case 20036: text = "Temperature has stabilized at set point"; r = true; break;
    case 20037: text = "Temperature has not reached set point"; break;
    case 20040: text = "Temperature had stabilized but has since drifted"; r = true; break;
    case 20072: text = "Acquisition in progress"; break;
    case 20075: text = "System not initialized"; break;
    default: text = "Unknown"; break;
  }
  if (reached) *reached = r;
  return "Cooling status: " + text;
}

// Spaces around the number are ignored, so "500 nm" matches 500; text that is not a whole number,
// such as "Mirror", matches nothing.
bool TSpectrometerLogic::BlazeMatches(const QString& blaze, int nm) {
  QString t = blaze;
  t.remove("nm");
  bool ok = false;
  const int value = t.trimmed().toInt(&ok, 10);
  return ok && value == nm;
}

void TSpectrometerLogic::Connect() { TAndorServices::get(); }

// The status flag goes off before the release, so the listener hears of the stop while the
// services still exist.
void TSpectrometerLogic::Disconnect() {
  SetStatus(false);
  TAndorServices::Release();
}

bool TSpectrometerLogic::IsAcquisitionFinished() { return TAndorServices::get().isIdle(); }

bool TSpectrometerLogic::IsTargetTemperatureReached() {
  const TCoolingInfo info = TAndorServices::get().getCoolingInfo();
  bool reached = false;
  lblTargetTemperature = Format("Target temperature: %d", {info.targetTemperature}) + sDegrees;
  lblCurrentTemperature = Format("Current temperature: %d", {info.currentTemperature}) + sDegrees;
  lblCoolingStatus = CoolingStatusText(info.state, &reached);
  Changed();
  return reached;
}

// The given number is a 1-based row of the grating table, not a turret position. The row's line
// count and blaze are looked up among the installed gratings, and the position found is what the
// device receives.
void TSpectrometerLogic::SetSpectrometerParams(int grating, float wavelength) {
  TAndorServices& s = TAndorServices::get();
  if (grating != -1) {
    const std::vector<TGratingTableEntry> table = s.getGratingTable();
    if (grating < 1 || grating > int(table.size()))
      Refuse(QString("Grating %1 is not in the grating table of %2").arg(grating).arg(TAndorSettings::FileName));
    const TGratingTableEntry& entry = table[size_t(grating - 1)];
    const TTurretInfo turret = s.getTurretInfo();
    int found = 0;
    // Bounded by both the reported count and the array size, so a count that is too large cannot
    // index past gratingInfo; the first match wins.
    for (int g = 1; g <= turret.gratingCount && g <= TTurretInfo::MaxGratings && !found; ++g) {
      const TGratingInfo& info = turret.gratingInfo[size_t(g - 1)];
      // The finite and magnitude tests come first so that Round never sees NaN or a huge value. An
      // entry of 1200 lines and blaze 500 matches a device reading of 1199.6 with "500 nm".
      if (entry.nLines > 0 && std::isfinite(info.lines) && std::fabs(info.lines) < 1e9 &&
          Round(info.lines) == entry.nLines && BlazeMatches(info.blaze, entry.nBlaze))
        found = g;
    }
    if (!found) Refuse("The selected grating is not installed in the device");
    s.setGrating(found);
  }
  s.setWavelength(wavelength);
}

// Passes each settings group from its getter straight to its setter, then resets the labels so
// that no count from an earlier series stays visible.
void TSpectrometerLogic::ApplyStoredSettings() {
  spectro::DebugOutput("Init");
  TAndorServices& s = TAndorServices::get();
  s.setModeInfo(s.getModeInfo());
  s.setVerticalShiftInfo(s.getVerticalShiftInfo());
  s.setHorizontalShiftInfo(s.getHorizontalShiftInfo());
  s.setTimingInfo(s.getTimingInfo());
  s.setCountConvertInfo(s.getCountConvertInfo());
  ResetLabels();
  Changed();
}

void TSpectrometerLogic::StartAcquisition(float time, int frames) {
  if (frames < 1) Refuse(QString("A spectrometer acquisition needs at least one frame (%1 asked)").arg(frames));
  if (!std::isfinite(time) || time <= 0)
    Refuse("The spectrometer acquisition time must be a positive number of seconds");
  spectro::DebugOutput("StartAcquisition");
  fTime = time;
  fFrames = frames;
  // Must precede the timing below: it sets the stored timing again, which would otherwise replace
  // this series' frame count.
  ApplyStoredSettings();
  TAndorServices& s = TAndorServices::get();
  TTimingInfo timing = s.getTimingInfo();
  timing.accumulations = 1;
  timing.kineticSeriesSize = frames;
  s.setTimingInfo(timing);
  // The time is shared evenly among the frames: 60 seconds over 120 frames asks for 0.5 seconds
  // each.
  s.estimateExposureTime(time / float(frames));
  s.startAcquisition();
  // Reached only if no call above threw, so a failed start neither clears the last error nor turns
  // the status on.
  sStatusError.clear();
  SetStatus(true);
}

void TSpectrometerLogic::Abort() {
  spectro::DebugOutput("Abort");
  SetStatus(false);
  TAndorServices* s = TAndorServices::Current();
  // Without services there is nothing to stop, and the frames label keeps its text.
  if (!s) return;
  if (!s->isIdle()) s->abortAcquisition();
  const TAcquisitionProgressInfo progress = s->getAcquisitionProgressInfo();
  lblFrames = Format("Frames acquired: %d/%d", {progress.kineticSeries, fFrames});
  Changed();
}

void TSpectrometerLogic::StatusTimer() {
  try {
    TAndorServices* s = TAndorServices::Current();
    if (!s) {
      SetStatus(false);
      return;
    }
    if (s->isIdle()) {
      // Idle is taken as completion, so the label shows the full count, as in 120/120, without
      // asking the camera. It is set before SetStatus, which publishes it.
      lblFrames = Format("Frames acquired: %d/%d", {fFrames, fFrames});
      SetStatus(false);
      return;
    }
    const TAcquisitionProgressInfo progress = s->getAcquisitionProgressInfo();
    lblFrames = Format("Frames acquired: %d/%d", {progress.kineticSeries, fFrames});
    // Called for its side effects: it refills the cooling labels and fires Changed, which also
    // publishes the new frames label.
    IsTargetTemperatureReached();
  } catch (const std::exception& e) {
    sStatusError = QString::fromUtf8(e.what());
    LogError("TfrmSpectrometer.StatusTimer", sStatusError);
    SetStatus(false);
  } catch (...) {
    sStatusError = "unknown failure";
    LogError("TfrmSpectrometer.StatusTimer", sStatusError);
    SetStatus(false);
  }
}

void TSpectrometerLogic::SaveImage(const QString& SpectrometerFileName, float& wlStart, float& wlEnd) {
  TAndorServices::get().saveAcquisition(SpectrometerFileName, wlStart, wlEnd);
}

void TSpectrometerLogic::ShowImage(QImage& image, const QString& imageName, const QString& filename) {
  TAndorServices& s = TAndorServices::get();
  Chart1.Points.clear();
  Chart2.Points.clear();
  Chart1.sSubtitle = imageName;
  // The revision rises here for the emptied charts and again once they are filled, so if reading
  // the curves throws, the window still sees that the old points are gone.
  ++nChartsRevision;
  Changed();
  std::vector<qint64> tl, spectrum;
  s.getSummaryCurves(tl, spectrum, imageName, filename);
  // Seconds between frames: 60 seconds over 120 frames gives 0.5, placing point 3 at 1.5. With no
  // series started here, the cycle time reported by the services is used.
  const double step = fFrames > 0 ? double(fTime) / fFrames : double(s.getTimingInfo().realKineticCycleTime);
  for (size_t i = 0; i < tl.size(); ++i) Chart1.Points.emplace_back(double(i) * step, double(tl[i]));
  const TWavelengthInfo wl = s.getWavelengthInfo();
  // Dividing by the point count puts each point at the start of its step: four points over 400 to
  // 800 nm land at 400, 500, 600 and 700.
  const double L = double(spectrum.size());
  for (size_t i = 0; i < spectrum.size(); ++i)
    Chart2.Points.emplace_back(wl.minRange + double(i) * (wl.maxRange - wl.minRange) / L, double(spectrum[i]));
  const QString unit = s.getCountConvertInfo().mode != 0 ? "Electrons" : "Counts";
  Chart1.sLeftTitle = unit;
  Chart2.sLeftTitle = unit;
  ++nChartsRevision;
  const QSize size = image.isNull() || image.size().isEmpty() ? QSize(640, 480) : image.size();
  // Integer division: a height of 481 gives two charts of 240 rows and leaves the last row white.
  const int half = size.height() / 2;
  QImage picture(size, QImage::Format_RGB32);
  picture.fill(Qt::white);
  {
    // The inner block ends the painter before picture is assigned to image.
    QPainter painter(&picture);
    painter.drawImage(0, 0, RenderSpectrometerChart(Chart1, QSize(size.width(), half)));
    painter.drawImage(0, half, RenderSpectrometerChart(Chart2, QSize(size.width(), half)));
  }
  image = picture;
  ResetLabels();
  Changed();
}

void TSpectrometerLogic::InitImages(QImage* image1, QImage* image2, QImage* image3, QImage* image4) {
  QSize size(640, 480);
  if (image1 && !image1->isNull() && !image1->size().isEmpty()) size = image1->size();
  // Chart3 has no points, title or visible axes. The size comes from image1 alone, so the other
  // pictures take it too, whatever size they had.
  const QImage blank = RenderSpectrometerChart(Chart3, size);
  for (QImage* image : {image1, image2, image3, image4})
    if (image) *image = blank;
}
