#include "runner/attachment_commands.h"

#include <QCoreApplication>
#include <QDir>
#include <QLocale>

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "attachments/emccd/emccd_camera.h"
#include "attachments/emccd/emccd_info.h"
#include "attachments/emccd/frm_emccd.h"
#include "attachments/sample_camera/frm_photosetup.h"
#include "attachments/sample_camera/photo_setup.h"
#include "attachments/spectrometer/frm_spectrometer.h"
#include "attachments/spectrometer/spectrometer_logic.h"
#include "attachments/xrf/frm_xrfcontrol.h"
#include "attachments/xrf/xrf_control.h"
#include "link/in_ctr.h"
#include "model/catalogue/datadefs.h"
#include "model/sequence/user_info.h"
#include "platform/clock.h"
#include "platform/prompts.h"

namespace {

class EBodyError : public std::runtime_error {
public:
  explicit EBodyError(const QString& text) : std::runtime_error(text.toStdString()) {}
};

void SetFatal(TIn_Ctr& ctr, const QString& text) {
  ctr.bFatalError = true;
  ctr.FatalErrorString = text;
}

QString Message(const std::exception& e) { return QString::fromUtf8(e.what()); }

// Runs `body`; whatever it throws becomes the fatal error.
template <class F>
void Guarded(TIn_Ctr& ctr, const QString& what, F&& body) {
  try {
    body();
  } catch (const std::exception& e) {
    SetFatal(ctr, Message(e));
  } catch (...) {
    SetFatal(ctr, what + " failed");
  }
}

// A whole number token; `def` when there is none or it is not a number.
int IntArg(QString& rest, int def) {
  const QString t = TIn_Ctr::NextToken(rest);
  bool ok = false;
  const int v = t.toInt(&ok);
  return ok ? v : def;
}

// A decimal token ("." or ","); `def` when there is none or it is not a number.
double FloatArg(QString& rest, double def) {
  QString t = TIn_Ctr::NextToken(rest);
  t.replace(QLatin1Char(','), QLatin1Char('.'));
  bool ok = false;
  const double v = QLocale::c().toDouble(t, &ok);
  return ok && std::isfinite(v) ? v : def;
}

QString TwoDigits(int n) { return QString::asprintf("%2.2d", n); }

}  // namespace

// ---- set-up ------------------------------------------------------------------------------------

void TAttachmentCommands::Register(TIn_Ctr& ctr) {
  ctr.Owners.Register(static_cast<TXRFLines&>(*this));
  ctr.Owners.Register(static_cast<TSampleCameraLines&>(*this));
  ctr.Owners.Register(static_cast<TEMCCDLines&>(*this));
  ctr.Owners.Register(static_cast<TSpectrometerLines&>(*this));
}

void TAttachmentCommands::Unregister(TIn_Ctr& ctr) {
  ctr.Owners.Unregister(static_cast<TXRFLines&>(*this));
  ctr.Owners.Unregister(static_cast<TSampleCameraLines&>(*this));
  ctr.Owners.Unregister(static_cast<TEMCCDLines&>(*this));
  ctr.Owners.Unregister(static_cast<TSpectrometerLines&>(*this));
}

TXRFcontrol& TAttachmentCommands::XrfDevice() {
  TXRFcontrol* d = Xrf ? Xrf : static_cast<TXRFcontrol*>(frmXRFcontrol);
  if (!d) throw EBodyError("The XRF attachment is not available");
  return *d;
}

TPhotoSetup& TAttachmentCommands::PhotoDevice() {
  TPhotoSetup* d = Photo ? Photo : static_cast<TPhotoSetup*>(frmPhotoSetup);
  if (!d) throw EBodyError("The sample camera is not available");
  return *d;
}

TEMCCDLogic& TAttachmentCommands::EmccdDevice() {
  TEMCCDLogic* d = Emccd ? Emccd : (frmEMCCD ? frmEMCCD->L : nullptr);
  if (!d) throw EBodyError("The EMCCD camera is not available");
  return *d;
}

TSpectrometerLogic& TAttachmentCommands::SpectroDevice() {
  TSpectrometerLogic* d = Spectro ? Spectro : (frmSpectrometer ? &frmSpectrometer->Logic() : nullptr);
  if (!d) throw EBodyError("The spectrometer is not available");
  return *d;
}

// ---- names ---------------------------------------------------------------------------------------

QString TAttachmentCommands::RunStem(const TIn_Ctr& ctr) {
  return ctr.StrippedName + "_" + TwoDigits(ctr.coRun) + "_" + TwoDigits(ctr.coSet) + "_" +
         TwoDigits(ctr.coPosition);
}

QString TAttachmentCommands::SafeFileSuffix(const QString& suffix) {
  QString s = suffix;
  for (QChar& c : s)
    if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c == QLatin1Char(':') || c.unicode() < 32)
      c = QLatin1Char('_');
  if (s == QLatin1String(".")) s = QStringLiteral("_");
  if (s == QLatin1String("..")) s = QStringLiteral("__");
  return s;
}

QString TAttachmentCommands::DataPath(const TIn_Ctr& ctr, const QString& name) {
  if (ctr.DataDir.trimmed().isEmpty()) throw EBodyError("No data folder is set: " + name + " not written");
  QString dir = ctr.DataDir;
  if (!dir.endsWith(QLatin1Char('/')) && !dir.endsWith(QLatin1Char('\\'))) dir += QLatin1Char('/');
  return dir + name;
}

void TAttachmentCommands::ShowInNextImage(TIn_Ctr& ctr, const QImage& picture) {
  if (ctr.nn < 1 || ctr.nn > 4) ctr.nn = 1;
  if (ShowRunImage) ShowRunImage(ctr.nn, picture);
  ctr.nn = ctr.nn >= 4 ? 1 : ctr.nn + 1;
}

// ---- waits ---------------------------------------------------------------------------------------

void TAttachmentCommands::WaitPass(TIn_Ctr& ctr, int ms, bool readStatus) {
  QCoreApplication::processEvents();
  Clock().Tick(ms);
  if (readStatus && ctr.bConnected && !ctr.bBreak) ctr.ReadStatusByte(3);
}

void TAttachmentCommands::ReadXRFdata(TIn_Ctr& ctr, TXRFcontrol& xrf, int count) {
  ctr.Log("Waiting for XRF data...");
  int lastRead = -1;
  while (!xrf.AcqFinished && !ctr.bBreak) {
    if (xrf.NewSpecRdy) xrf.NewSpecRdy = false;
    const bool read = xrf.TimePassed % 100 == 0 && xrf.TimePassed != lastRead;
    if (read) lastRead = xrf.TimePassed;
    WaitPass(ctr, 50, read);
  }
  if (ctr.bBreak) return;
  if (!xrf.sAcqError.isEmpty()) throw EBodyError(xrf.sAcqError);
  // Curve A: the first `count` channels.
  const int n = std::clamp(count, 0, int(xrf.Spectrum.size()));
  auto& a = ctr.xData[1];
  if (int(a.size()) < n + 1) a.resize(n + 1, 0);
  for (int i = 1; i <= n; ++i) a[i] = xrf.Spectrum[i - 1];
  ctr.dimData[1] = n;
}

void TAttachmentCommands::WaitOSLEMCCD(TIn_Ctr& ctr, TEMCCDLogic& cam) {
  ctr.Log("Capturing EMCCD Measurement images...");
  int lastRead = -1;
  while (!cam.IsOSLFinished && !ctr.bBreak) {
    if (cam.TLOSLTimeout) {
      const QString text = QStringLiteral("Timeout error during EMCCD TL or OSL measurement.");
      ctr.Log(text);
      ShowMessage(text);
      return;
    }
    const bool read = cam.TimePassed % 250 == 0 && cam.TimePassed != lastRead;
    if (read) lastRead = cam.TimePassed;
    WaitPass(ctr, 50, read);
  }
}

void TAttachmentCommands::WaitCooling(TIn_Ctr& ctr, TEMCCDLogic& cam) {
  ctr.Log("Waiting for EMCCD Cooling...");
  int lastRead = -1;
  while (!cam.IsTempControlled && !ctr.bBreak) {
    if (cam.CoolTimeOut) throw EBodyError("The EMCCD camera did not reach its temperature");
    const bool read = cam.TimePassed % 100 == 0 && cam.TimePassed != lastRead;
    if (read) lastRead = cam.TimePassed;
    WaitPass(ctr, 100, read);
  }
}

void TAttachmentCommands::WaitSpectrometerAcquisition(TIn_Ctr& ctr, TSpectrometerLogic& spec) {
  ctr.Log("Capturing Spectrometer Measurement spectra...");
  while (!spec.IsAcquisitionFinished() && !ctr.bBreak) WaitPass(ctr, 1000, true);
}

void TAttachmentCommands::WaitCoolingSpectrometer(TIn_Ctr& ctr, TSpectrometerLogic& spec) {
  ctr.Log("Waiting for Spectrometer Cooling... (press S to skip)");
  while (!spec.IsTargetTemperatureReached() && !ctr.bBreak) {
    QCoreApplication::processEvents();
    if (SkipKeyHeld && SkipKeyHeld()) break;
    WaitPass(ctr, 1000, true);
  }
}

// ---- "%XSPEC" ------------------------------------------------------------------------------------

void TAttachmentCommands::XSpec(TIn_Ctr& ctr, double acqTime, int points, double highVoltage,
                                double current, bool save, int gain) {
  TXRFcontrol* xrf = nullptr;
  Guarded(ctr, "XRF measurement", [&] {
    xrf = &XrfDevice();
    const bool started = xrf->StartXRF(int(std::lround(acqTime)), points, gain, highVoltage, current,
                                       &ctr.bBreak);
    if (started) {
      ReadXRFdata(ctr, *xrf, points);
      if (save && !ctr.bBreak) {
        xrf->SaveSpectrum(DataPath(ctr, RunStem(ctr)));
        ctr.Log("XRF spectrum save as mca file");
      }
      xrf->EndXRF();
      ctr.Log("Current XRF Measurement finished");
    } else {
      ctr.Log("XRF start failed");
      xrf->EndXRF();
    }
  });
  // The tube never stays on: after a failure anywhere above, end the acquisition once more.
  if (xrf && xrf->IsOpen()) {
    try {
      xrf->EndXRF();
    } catch (...) {
    }
  }
}

// ---- "%CAM" ----------------------------------------------------------------------------------------

void TAttachmentCommands::Cam(TIn_Ctr& ctr) {
  Guarded(ctr, "Sample photograph", [&] {
    TPhotoSetup& photo = PhotoDevice();
    const QString base = ctr.StrippedName + "_" + TwoDigits(ctr.coRun) + TwoDigits(ctr.coSet) +
                         TwoDigits(ctr.coPosition);
    const QString path = DataPath(ctr, base);
    const QStringList texts{path, QString::asprintf("Sample %d", ctr.coPosition),
                            TIn_Ctr::DateTimeText(Clock().Now(), ctr.FormatSettings),
                            QString::asprintf("Run= %d, Set= %d", ctr.coRun, ctr.coSet),
                            UserInfo.UserName};
    photo.TakePhoto(path, texts);
    ShowInNextImage(ctr, photo.Picture);
  });
}

// ---- "#ILLUM_IMAGE" and "%EMCCD" ---------------------------------------------------------------

void TAttachmentCommands::IllumImage(TIn_Ctr& ctr) {
  Guarded(ctr, "Illuminated image", [&] {
    const TEMCCDInfo& set = EMCCDSettings();
    auto send = [&](const QString& line, bool wait) {
      if (!ctr.bSilent) ctr.Log("  " + line);
      ctr.SendInt(line);
      if (wait) ctr.WaitToComplete();
    };
    for (int changer = 1; changer <= 2 && !ctr.bBreak; ++changer)
      send(QString::asprintf("FS %d %d", changer, int(set.IllumFltComb[changer])), true);
    if (ctr.bBreak) return;
    send(QString::asprintf("IR SET %5.2f", double(set.IllumPower)), true);
    if (ctr.bBreak) return;
    send(QString::asprintf("OS %s %5.3f 1 1", qPrintable(LightSourceLetter(set.IllumLS)),
                           set.CaptureTime / 1000.0),
         false);
    EmccdDevice().OSLTimer.Start();
  });
}

void TAttachmentCommands::EMCCD(TIn_Ctr& ctr, const QString& sub, QString rest) {
  Guarded(ctr, "EMCCD measurement", [&] {
    if (sub == QLatin1String("A")) {
      const int frames = IntArg(rest, 0);
      const double secondsPerFrame = FloatArg(rest, 0);
      TEMCCDLogic& cam = EmccdDevice();
      if (frames != 0) {
        cam.InitEMCCD();
        cam.PositionNum = ctr.coPosition;
        cam.StartOSLEMCCD(secondsPerFrame, frames);
        cam.zeroDataPoints = false;
        ctr.EMCCD_Capture_Ongoing = true;
      } else {
        cam.zeroDataPoints = true;
      }
    } else if (sub == QLatin1String("N") || sub == QLatin1String("S")) {
      TEMCCDLogic& cam = EmccdDevice();
      if (cam.zeroDataPoints) return;
      ctr.EMCCD_Capture_Ongoing = false;
      if (!cam.SeriesActive() && !cam.IsOSLFinished)
        throw EBodyError("No EMCCD frame series is running: %EMCCD " + sub + " ignored");
      WaitOSLEMCCD(ctr, cam);
      if (ctr.bBreak || cam.TLOSLTimeout) {
        cam.abortEMCCD();
      } else {
        cam.SaveImage(DataPath(ctr, RunStem(ctr) + ".tif"), ctr.nCrtData, sub);
        cam.EndOSLEMCCD();
      }
    } else if (sub == QLatin1String("P")) {
      ctr.Log("Capturing EMCCD illuminated images...");
      TEMCCDLogic& cam = EmccdDevice();
      cam.ConnectEMCCD();
      cam.InitCaptureEMCCD();
      cam.StartCapture();
      ctr.EMCCD_Capture_Ongoing = true;
    } else if (sub == QLatin1String("I")) {
      TEMCCDLogic& cam = EmccdDevice();
      ctr.EMCCD_Capture_Ongoing = false;
      WaitOSLEMCCD(ctr, cam);
      if (ctr.bBreak || cam.TLOSLTimeout) {
        cam.abortEMCCD();
      } else {
        cam.SaveCapturedImage(DataPath(ctr, RunStem(ctr) + "_Img.tif"));
        cam.ShowCapturedImage();
        cam.EndOSLEMCCD();
        cam.DisconnectEMCCD();
      }
    } else if (sub == QLatin1String("C")) {
      TEMCCDLogic& cam = EmccdDevice();
      cam.ConnectEMCCD();
      cam.InitTempEMCCD();
      WaitCooling(ctr, cam);
      cam.DisconnectEMCCD();
    } else if (sub == QLatin1String("O")) {
      EmccdDevice().ConnectEMCCD();
    } else if (sub == QLatin1String("X")) {
      ctr.EMCCD_Capture_Ongoing = false;
      EmccdDevice().DisconnectEMCCD();
    } else {
      ctr.RecordMinorError("Unknown EMCCD command: %EMCCD " + sub + " ignored");
    }
  });
}

// ---- "%SPECT" --------------------------------------------------------------------------------------

void TAttachmentCommands::Spect(TIn_Ctr& ctr, const QString& sub, QString rest) {
  // An acquisition of `seconds` over `frames`; a time that is not above 0 starts nothing.
  auto arm = [&](double seconds, int frames, const QString& why) {
    if (!(seconds > 0) || !std::isfinite(seconds))
      throw EBodyError(QString("Spectrometer acquisition time is not above 0 (%SPECT %1%2): "
                               "no acquisition")
                           .arg(sub, why));
    SpectroDevice().StartAcquisition(float(seconds), frames);
  };
  Guarded(ctr, "Spectrometer measurement", [&] {
    if (sub == QLatin1String("Cool")) {
      WaitCoolingSpectrometer(ctr, SpectroDevice());
    } else if (sub == QLatin1String("Save")) {
      const QString suffix = SafeFileSuffix(TIn_Ctr::NextToken(rest));
      TSpectrometerLogic& spec = SpectroDevice();
      WaitSpectrometerAcquisition(ctr, spec);
      if (ctr.bBreak) {
        spec.Abort();
        return;
      }
      const QString name = RunStem(ctr) + "_" + suffix;
      spec.SaveImage(DataPath(ctr, name + ".sif"), ctr.fExtrStart, ctr.fExtrEnd);
      QImage picture;
      spec.ShowImage(picture, name, DataPath(ctr, name + ".asc"));
      ShowInNextImage(ctr, picture);
    } else if (sub == QLatin1String("Set")) {
      const int grating = IntArg(rest, -1);
      const double wavelength = FloatArg(rest, 0);
      SpectroDevice().SetSpectrometerParams(grating, float(wavelength));
    } else if (sub == QLatin1String("ArmPhRamp")) {
      const double span = IntArg(rest, 0);
      const double rate = FloatArg(rest, 0);
      const int frames = IntArg(rest, 0);
      if (!(rate > 0))
        throw EBodyError("Spectrometer heating rate is not above 0 (%SPECT ArmPhRamp): no acquisition");
      arm(span / rate, frames, QString());
    } else if (sub == QLatin1String("ArmPhPause")) {
      const double seconds = IntArg(rest, 0);
      const int frames = IntArg(rest, 0);
      arm(seconds, frames, QString());
    } else if (sub == QLatin1String("ArmTL")) {
      const double start = IntArg(rest, 0);
      const double end = IntArg(rest, 0);
      const double rate = FloatArg(rest, 0);
      const int frames = IntArg(rest, 0);
      if (!(rate > 0))
        throw EBodyError("Spectrometer heating rate is not above 0 (%SPECT ArmTL): no acquisition");
      arm((end - start) / rate, frames, QString());
    } else if (sub == QLatin1String("ArmOSL")) {
      const double seconds = FloatArg(rest, 0);
      const int frames = IntArg(rest, 0);
      arm(seconds, frames, QString());
    } else {
      ctr.RecordMinorError("Unknown spectrometer command: %SPECT " + sub + " ignored");
    }
  });
}
