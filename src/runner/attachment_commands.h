#pragma once
// The bodies of the attachment lines of a command file: "%XSPEC" (XRF spectrum), "%CAM" (sample
// photograph), "#ILLUM_IMAGE" and "%EMCCD" (EMCCD camera) and "%SPECT" (spectrometer).
//
// `TIn_Ctr::Send` parses these lines and calls the registered owner; one `TAttachmentCommands`
// owns all four attachments' lines of a link:
//
//   TAttachmentCommands att(context);  // the devices of the start-up windows
//   att.Register(ctr);                 // ... lines run ...
//   att.Unregister(ctr);
//
// Every failure inside a body, an exception included, becomes the run's fatal error
// (`bFatalError`, `FatalErrorString`); none leaves the body. The XRF tube is switched off on
// every path. Files go to the run's data folder only: a run without one writes nothing and stops
// with a fatal error, and a file-name suffix taken from a line has its path characters replaced.
// The waits (attachment_waits.h) run on the program clock, process window messages and end when
// `bBreak` is set; pictures go into the run-curve window's images.
#include <QImage>
#include <QString>

#include <cstdint>
#include <functional>
#include <vector>

#include "link/pseudo_lines.h"

class TXRFcontrol;
struct TRunContext;
struct TRunVariables;
class TPhotoSetup;
class TEMCCDLogic;
class TSpectrometerLogic;

class TAttachmentCommands : public TXRFLines,
                            public TSampleCameraLines,
                            public TEMCCDLines,
                            public TSpectrometerLines {
public:
  // The run's variables (files' folder and stem, run and set, spectrum range, EMCCD capture) are
  // reached through `context`.
  explicit TAttachmentCommands(TRunContext& context) : Ctx(context) {}

  // The devices; a null one is taken, at the call, from its start-up window (frmXRFcontrol,
  // frmPhotoSetup, frmEMCCD, frmSpectrometer).
  TXRFcontrol* Xrf = nullptr;
  TPhotoSetup* Photo = nullptr;
  TEMCCDLogic* Emccd = nullptr;
  TSpectrometerLogic* Spectro = nullptr;

  // The run's lines opened the EMCCD camera ("%EMCCD O" or "P") and have not closed it, and
  // started a spectrometer acquisition that no "%SPECT Save" has ended: what a stop between the
  // lines leaves for the end of the run to close and abort.
  bool bEMCCDOpen = false;
  bool bSpectrometerArmed = false;

  // True while the user holds the S key (ends the wait for the spectrometer's cooling); by
  // default the keyboard's S key.
  std::function<bool()> SkipKeyHeld;

  void Register(TIn_Ctr& ctr);
  void Unregister(TIn_Ctr& ctr);

  void XSpec(TIn_Ctr& ctr, double acqTime, int points, double highVoltage, double current,
             bool save, int gain) override;
  void Cam(TIn_Ctr& ctr) override;
  void IllumImage(TIn_Ctr& ctr) override;
  void EMCCD(TIn_Ctr& ctr, const QString& sub, QString rest) override;
  void Spect(TIn_Ctr& ctr, const QString& sub, QString rest) override;

  // The file-name stem of the run's current position: StrippedName + "_RR_SS_PP".
  static QString RunStem(const TIn_Ctr& ctr, const TRunVariables& vars);
  // A file-name part taken from a command line, with every character that could name another
  // folder or device ('/', '\\', ':', control characters) replaced by '_'; "." and ".." become
  // "_" and "__".
  static QString SafeFileSuffix(const QString& suffix);

private:
  // The picture in run-curve image `nn` (attachment_waits.h), then the next image.
  static void ShowInNextImage(TIn_Ctr& ctr, const QImage& picture);
  // `name` in the run's data folder (`DataDir`); throws when the run has none.
  QString DataPath(const QString& name) const;
  TXRFcontrol& XrfDevice();
  TPhotoSetup& PhotoDevice();
  TEMCCDLogic& EmccdDevice();
  TSpectrometerLogic& SpectroDevice();

  TRunContext& Ctx;
};
