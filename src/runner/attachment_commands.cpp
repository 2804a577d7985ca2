/*
 * Carries out the attachment lines handed over by the link: a body fetches its device, drives it,
 * waits where needed, and leaves files in the data folder and pictures or curves in the run's
 * graphs. Failing steps throw inside `Guarded`, which turns them into the link's fatal error.
 * Lines work together: one line starts an acquisition and returns, and a later one waits for it
 * and saves. Flags in the run variables and in this object carry what is still running or open
 * from line to line.
 */
#include "runner/attachment_commands.h"
#include "runner/attachment_waits.h"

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
#include "runner/run_state.h"
#include "platform/clock.h"
#include "platform/prompts.h"

namespace {

class EBodyError : public std::runtime_error {
public:
  // toStdString gives UTF-8, which `Message` reads back with fromUtf8, so a folder name with
  // non-ASCII letters survives the trip.
  explicit EBodyError(const QString& text) : std::runtime_error(text.toStdString()) {}
};

void SetFatal(TIn_Ctr& ctr, const QString& text) { ctr.Stop.SetFatal(text); }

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
  // The token is used up even when it is no whole number, so the arguments after it keep their
  // places. "12.5" is not a whole number here and gives `def`.
  const QString t = TIn_Ctr::NextToken(rest);
  bool ok = false;
  const int v = t.toInt(&ok);
  return ok ? v : def;
}

// A decimal token ("." or ","); `def` when there is none or it is not a number.
double FloatArg(QString& rest, double def) {
  QString t = TIn_Ctr::NextToken(rest);
  // "0,5" is read as 0.5. The finite check below keeps an infinity or NaN from passing on as a
  // time or rate.
  t.replace(QLatin1Char(','), QLatin1Char('.'));
  bool ok = false;
  const double v = QLocale::c().toDouble(t, &ok);
  return ok && std::isfinite(v) ? v : def;
}

// Two digits at least: 7 gives "07", while 123 stays "123".
QString TwoDigits(int n) { return QString::asprintf("%2.2d", n); }

}  // namespace

// ---- set-up ------------------------------------------------------------------------------------

void TAttachmentCommands::Register(TIn_Ctr& ctr) {
  // This one object is four owners; each cast names the interface that is to be registered.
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
  // A device set in the member wins. Otherwise the window is looked up at each call, so it may be
  // created after this object. The throw is meant for the `Guarded` around the calling body.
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
  // The window may exist while its `L` is null; that also counts as no camera.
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

QString TAttachmentCommands::RunStem(const TIn_Ctr& ctr, const TRunVariables& vars) {
  // StrippedName "quartz" in run 1, set 2 at position 7 gives "quartz_01_02_07".
  return vars.StrippedName + "_" + TwoDigits(vars.coRun) + "_" + TwoDigits(vars.coSet) + "_" +
         TwoDigits(ctr.Position.coPosition);
}

QString TAttachmentCommands::SafeFileSuffix(const QString& suffix) {
  QString s = suffix;
  // "a/b:c" becomes "a_b_c" and "../x" becomes ".._x", a single name within the folder. A suffix
  // of one or two dots alone has no character replaced here, hence the two tests after the loop.
  for (QChar& c : s)
    if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c == QLatin1Char(':') || c.unicode() < 32)
      c = QLatin1Char('_');
  if (s == QLatin1String(".")) s = QStringLiteral("_");
  if (s == QLatin1String("..")) s = QStringLiteral("__");
  return s;
}

QString TAttachmentCommands::DataPath(const QString& name) const {
  // Must come before the path is built: an empty folder would get a "/" below and place the file
  // in the root folder. A folder name of nothing but spaces counts as none.
  if (Ctx.Vars.DataDir.trimmed().isEmpty()) throw EBodyError("No data folder is set: " + name + " not written");
  QString dir = Ctx.Vars.DataDir;
  if (!dir.endsWith(QLatin1Char('/')) && !dir.endsWith(QLatin1Char('\\'))) dir += QLatin1Char('/');
  return dir + name;
}

void TAttachmentCommands::ShowInNextImage(TIn_Ctr& ctr, const QImage& picture) {
  // With an index outside 1 to 4 `ShowInRunImage` would find no graph and draw nothing, so the
  // round starts again at image 1.
  if (ctr.Curves.nn < 1 || ctr.Curves.nn > 4) ctr.Curves.nn = 1;
  ShowInRunImage(ctr, picture);
  NextRunImage(ctr);
}

// ---- "%XSPEC" ------------------------------------------------------------------------------------

void TAttachmentCommands::XSpec(TIn_Ctr& ctr, double acqTime, int points, double highVoltage,
                                double current, bool save, int gain) {
  // Declared outside the guarded body so that the code after it can still reach the device when
  // the body threw.
  TXRFcontrol* xrf = nullptr;
  bool measured = false;
  Guarded(ctr, "XRF measurement", [&] {
    xrf = &XrfDevice();
    // The time is rounded to a whole number, halves away from zero: 2.5 becomes 3 and 0.4 becomes
    // 0.
    const bool started = xrf->StartXRF(int(std::lround(acqTime)), points, gain, highVoltage, current,
                                       &ctr.bBreak);
    if (started) {
      ::ReadXRFdata(ctr, *xrf, points);
      // Thrown before the save, so a failed acquisition leaves no mca file. After a stop the error
      // text is not raised, and nothing is saved either.
      if (!ctr.bBreak && !xrf->sAcqError.isEmpty()) throw EBodyError(xrf->sAcqError);
      if (save && !ctr.bBreak) {
        xrf->SaveSpectrum(DataPath(RunStem(ctr, Ctx.Vars)));
        ctr.Log("XRF spectrum save as mca file");
      }
      xrf->EndXRF();
      ctr.Log("Current XRF Measurement finished");
      // Set after the save and `EndXRF`, so a failure in either also empties curve A below.
      measured = true;
    } else {
      // No spectrum of this sample was measured: the run stops and says why, rather than
      // storing what curve A still holds.
      ctr.Log("XRF start failed");
      // Copied before `EndXRF`, so the message does not depend on what that call does to the text.
      const QString why = xrf->sStartError;
      xrf->EndXRF();
      throw EBodyError(why.isEmpty() ? QStringLiteral("XRF start failed") : "XRF start failed: " + why);
    }
  });
  // Curve A holds this spectrum or nothing, never an earlier measurement's curve.
  if (!measured) ctr.Curves.dimData[1] = 0;
  // The tube never stays on: after a failure anywhere above, end the acquisition once more.
  if (xrf && xrf->IsOpen()) {
    // This runs outside `Guarded`, so an exception has to be dropped here or it would leave the
    // body.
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
    // Run, set and position are joined without separators, unlike in `RunStem`: run 1, set 2,
    // position 7 gives "quartz_010207".
    const QString base = Ctx.Vars.StrippedName + "_" + TwoDigits(Ctx.Vars.coRun) + TwoDigits(Ctx.Vars.coSet) +
                         TwoDigits(ctr.Position.coPosition);
    const QString path = DataPath(base);
    const QStringList texts{path, QString::asprintf("Sample %d", ctr.Position.coPosition),
                            TIn_Ctr::DateTimeText(Clock().Now(), ctr.FormatSettings),
                            QString::asprintf("Run= %d, Set= %d", Ctx.Vars.coRun, Ctx.Vars.coSet),
                            UserInfo.UserName};
    photo.TakePhoto(path, texts);
    ShowInNextImage(ctr, photo.Picture);
  });
}

// ---- "#ILLUM_IMAGE" and "%EMCCD" ---------------------------------------------------------------

void TAttachmentCommands::IllumImage(TIn_Ctr& ctr) {
  Guarded(ctr, "Illuminated image", [&] {
    const TEMCCDInfo& set = EMCCDSettings();
    // Filters and power are waited for one after another, so they are in place before the light
    // goes on. The light line is not waited for, because the timer has to start while that command
    // is still running.
    auto send = [&](const QString& line, bool wait) {
      if (!ctr.bSilent) ctr.Log("  " + line);
      ctr.SendInt(line);
      if (wait) ctr.WaitToComplete();
    };
    for (int changer = 1; changer <= 2 && !ctr.bBreak; ++changer)
      send(QString::asprintf("FS %d %d", changer, int(set.IllumFltComb[changer])), true);
    if (ctr.bBreak) return;
    send(QString::asprintf("IR SET %5.2f", double(set.IllumPower)), true);
    // Last check before the light: a stop noticed up to here sends no "OS" line.
    if (ctr.bBreak) return;
    // A CaptureTime of 1500 is sent as "1.500".
    send(QString::asprintf("OS %s %5.3f 1 1", qPrintable(LightSourceLetter(set.IllumLS)),
                           set.CaptureTime / 1000.0),
         false);
    EmccdDevice().OSLTimer.Start();
  });
}

namespace {

// Ends what `cam` has running after a failure (the series aborted, the camera closed) without
// raising; only when that worked is `EMCCD_Capture_Ongoing` cleared, else the end of the run
// aborts the camera once more.
void AbortAfterFailure(TIn_Ctr& ctr, TRunVariables& vars, TEMCCDLogic& cam) {
  try {
    cam.abortEMCCD();
    vars.EMCCD_Capture_Ongoing = false;
  } catch (const std::exception& e) {
    // Set rather than just left alone: in "P" the capture can fail before the flag was first set.
    vars.EMCCD_Capture_Ongoing = true;
    ctr.Log(QStringLiteral("The EMCCD camera could not be stopped: ") + Message(e));
  }
}

}  // namespace

// "A" starts a frame series that a later "N" or "S" waits for and saves; "P" and "I" do the same
// for an illuminated image. "C" opens the camera, waits for cooling and closes it again, while "O"
// and "X" open and close it for the lines between them. Errors are thrown on to `Guarded` after
// the camera has been dealt with.
void TAttachmentCommands::EMCCD(TIn_Ctr& ctr, const QString& sub, QString rest) {
  Guarded(ctr, "EMCCD measurement", [&] {
    if (sub == QLatin1String("A")) {
      const int frames = IntArg(rest, 0);
      const double secondsPerFrame = FloatArg(rest, 0);
      TEMCCDLogic& cam = EmccdDevice();
      if (frames != 0) {
        cam.InitEMCCD();
        cam.PositionNum = ctr.Position.coPosition;
        cam.StartOSLEMCCD(secondsPerFrame, frames);
        cam.zeroDataPoints = false;
        Ctx.Vars.EMCCD_Capture_Ongoing = true;
      } else {
        // A missing or unreadable frame count is 0 too. The mark makes the matching "N" or "S"
        // return at once instead of reporting that no series is running.
        cam.zeroDataPoints = true;
      }
    } else if (sub == QLatin1String("N") || sub == QLatin1String("S")) {
      TEMCCDLogic& cam = EmccdDevice();
      if (cam.zeroDataPoints) return;
      // A series that finished before this line was reached is accepted as well; it still has to
      // be saved.
      if (!cam.SeriesActive() && !cam.IsOSLFinished)
        throw EBodyError("No EMCCD frame series is running: %EMCCD " + sub + " ignored");
      // Every way out ends the series: saved and ended, aborted after a stop or a time-out, or
      // aborted after a failure. The flag stays set until the series has ended.
      // Every frame the series recorded is saved, one page each: the series has a frame for
      // each channel of the whole measurement, while nCrtData counts only the channels of its
      // last data line (the glow after a recorded preheat or hold).
      const int frames = cam.FramesExpected();
      QString file;
      // Stays -1 when nothing was saved, which keeps a stop or a time-out from being reported
      // below as missing frames.
      int pages = -1;
      try {
        ::WaitOSLEMCCD(ctr, cam);
        if (ctr.bBreak || cam.TLOSLTimeout) {
          cam.abortEMCCD();
        } else {
          file = DataPath(RunStem(ctr, Ctx.Vars) + ".tif");
          pages = cam.SaveImage(file, frames, sub);
          ctr.Log(QStringLiteral("EMCCD images: %1 page(s) written to %2").arg(pages).arg(file));
          cam.EndOSLEMCCD();
        }
      } catch (...) {
        AbortAfterFailure(ctr, Ctx.Vars, cam);
        // Passes the first error on, so the fatal error names what went wrong and not how the
        // clean-up went.
        throw;
      }
      Ctx.Vars.EMCCD_Capture_Ongoing = false;
      // Checked after the series has ended and its flag is cleared, so the error leaves no capture
      // marked as running. With 8 pages of 10 frames the text says that frames 9 to 10 were not
      // saved.
      if (pages >= 0 && pages < frames)
        throw EBodyError(QStringLiteral("Only %1 of %2 EMCCD frames arrived: %1 page(s) written to %3, "
                                        "frames %4 to %2 not saved")
                             .arg(pages)
                             .arg(frames)
                             .arg(file)
                             .arg(pages + 1));
    } else if (sub == QLatin1String("P")) {
      ctr.Log("Capturing EMCCD illuminated images...");
      TEMCCDLogic& cam = EmccdDevice();
      cam.ConnectEMCCD();
      // Marked before the set-up steps: if one of them fails, the end of the run still knows that
      // the camera was opened.
      bEMCCDOpen = true;
      try {
        cam.InitCaptureEMCCD();
        cam.StartCapture();
      } catch (...) {
        AbortAfterFailure(ctr, Ctx.Vars, cam);
        throw;
      }
      Ctx.Vars.EMCCD_Capture_Ongoing = true;
    } else if (sub == QLatin1String("I")) {
      TEMCCDLogic& cam = EmccdDevice();
      try {
        ::WaitOSLEMCCD(ctr, cam);
        if (ctr.bBreak || cam.TLOSLTimeout) {
          cam.abortEMCCD();
        } else {
          // Saved and shown before the capture is ended, and ended before the camera is closed. A
          // throw in any of these steps goes to the abort below.
          cam.SaveCapturedImage(DataPath(RunStem(ctr, Ctx.Vars) + "_Img.tif"));
          cam.ShowCapturedImage();
          cam.EndOSLEMCCD();
          cam.DisconnectEMCCD();
        }
      } catch (...) {
        AbortAfterFailure(ctr, Ctx.Vars, cam);
        throw;
      }
      Ctx.Vars.EMCCD_Capture_Ongoing = false;
    } else if (sub == QLatin1String("C")) {
      TEMCCDLogic& cam = EmccdDevice();
      cam.ConnectEMCCD();
      try {
        cam.InitTempEMCCD();
        ::WaitCooling(ctr, cam);
      } catch (...) {
        // The camera is not left open: closed here, or by the end of the run.
        try {
          cam.DisconnectEMCCD();
        } catch (const std::exception& e) {
          // No series runs during cooling; the flag is set so that the end of the run deals with
          // the camera once more.
          Ctx.Vars.EMCCD_Capture_Ongoing = true;
          ctr.Log(QStringLiteral("The EMCCD camera could not be closed: ") + Message(e));
        }
        // The inner handler has finished by now, so this rethrows the cooling error and not the
        // one from closing.
        throw;
      }
      cam.DisconnectEMCCD();
    } else if (sub == QLatin1String("O")) {
      EmccdDevice().ConnectEMCCD();
      bEMCCDOpen = true;
    } else if (sub == QLatin1String("X")) {
      EmccdDevice().DisconnectEMCCD();
      // Reached only when the camera did close; if that throws, both flags keep their values for
      // the end of the run.
      bEMCCDOpen = false;
      Ctx.Vars.EMCCD_Capture_Ongoing = false;
    } else {
      // An unknown sub-command is noted as a minor error and does not become a fatal one.
      ctr.RecordMinorError("Unknown EMCCD command: %EMCCD " + sub + " ignored");
    }
  });
}

// ---- "%SPECT" --------------------------------------------------------------------------------------

void TAttachmentCommands::Spect(TIn_Ctr& ctr, const QString& sub, QString rest) {
  // An acquisition of `seconds` over `frames`; a time that is not above 0 starts nothing.
  auto arm = [&](double seconds, int frames, const QString& why) {
    // Written as "not above 0" so that NaN is refused too; the second test refuses infinity.
    if (!(seconds > 0) || !std::isfinite(seconds))
      throw EBodyError(QString("Spectrometer acquisition time is not above 0 (%SPECT %1%2): "
                               "no acquisition")
                           .arg(sub, why));
    SpectroDevice().StartAcquisition(float(seconds), frames);
    // Set after the start succeeded, so a failed start leaves the flag as it was.
    bSpectrometerArmed = true;
  };
  Guarded(ctr, "Spectrometer measurement", [&] {
    if (sub == QLatin1String("Cool")) {
      ::WaitCoolingSpectrometer(ctr, SpectroDevice(), SkipKeyHeld ? SkipKeyHeld : std::function<bool()>(SKeyHeld));
    } else if (sub == QLatin1String("Save")) {
      const QString suffix = SafeFileSuffix(TIn_Ctr::NextToken(rest));
      TSpectrometerLogic& spec = SpectroDevice();
      ::WaitSpectrometerAcquisition(ctr, spec);
      // A stop during the wait ends the acquisition without writing a file or touching the images.
      if (ctr.bBreak) {
        spec.Abort();
        bSpectrometerArmed = false;
        return;
      }
      // Cleared before the files are written: the acquisition is over, and a failing save must not
      // leave it marked as running.
      bSpectrometerArmed = false;
      const QString name = RunStem(ctr, Ctx.Vars) + "_" + suffix;
      spec.SaveImage(DataPath(name + ".sif"), Ctx.Vars.fExtrStart, Ctx.Vars.fExtrEnd);
      // Brought into range before `RunImageSize`, which gives an empty size for an index without a
      // graph.
      if (ctr.Curves.nn < 1 || ctr.Curves.nn > 4) ctr.Curves.nn = 1;
      QImage picture;
      // Without a run image the picture stays null. `ShowImage` is still called with the ".asc"
      // path, and `ShowInRunImage` then draws nothing.
      if (const QSize size = RunImageSize(ctr); !size.isEmpty()) picture = QImage(size, QImage::Format_RGB32);
      spec.ShowImage(picture, name, DataPath(name + ".asc"));
      ShowInNextImage(ctr, picture);
    } else if (sub == QLatin1String("Set")) {
      const int grating = IntArg(rest, -1);
      const double wavelength = FloatArg(rest, 0);
      SpectroDevice().SetSpectrometerParams(grating, float(wavelength));
    } else if (sub == QLatin1String("ArmPhRamp")) {
      const double span = IntArg(rest, 0);
      const double rate = FloatArg(rest, 0);
      const int frames = IntArg(rest, 0);
      // Tested before the division. A span of 0 or less passes here and is refused by `arm`, as
      // its time is not above 0.
      if (!(rate > 0))
        throw EBodyError("Spectrometer heating rate is not above 0 (%SPECT ArmPhRamp): no acquisition");
      // A span of 300 at a rate of 2 gives 150 seconds.
      arm(span / rate, frames, QString());
    } else if (sub == QLatin1String("ArmPhPause")) {
      // Whole seconds only: "2.5" reads as 0, which `arm` refuses. "ArmOSL" below takes decimals.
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
      // From 50 to 450 at a rate of 5 gives 80 seconds. An end below the start gives a negative
      // time, which `arm` refuses.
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
