#pragma once
// The run-time waits on an attachment: until an XRF spectrum, an EMCCD frame series or a
// spectrometer acquisition is complete, or a detector has cooled. The bodies of the attachments'
// "%" lines (attachment_commands.h) call them with their device object; each wait reads the flags
// that object keeps (by their names: `AcqFinished`, `IsOSLFinished`,
// `IsTargetTemperatureReached()`, ...).
//
// Every loop step is one 50 ms tick of the program clock; every wait ends as soon as `bBreak` is
// set. While the attachment works, status byte 3 is read now and then (once each time the
// attachment's `TimePassed` reaches a new multiple of the given step) so that the controller
// link stays in use (only while it is connected); the value read is not used. Only the EMCCD series has a time-out: the
// camera's own `TLOSLTimeout`. Pictures go into the run-curve window's images: the images that
// the run's live curves `Graph[1..4]` draw into.
#include <QImage>
#include <QSize>
#include <QString>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <vector>

#include "link/in_ctr.h"

namespace attachment_waits {

// One step: a tick of 50 ms.
void Tick();
// Reads status byte 3 once each time `timePassed` reaches a new multiple of `every`.
class TStatusKeeper {
public:
  explicit TStatusKeeper(int every) : nEvery(every) {}
  void Check(TIn_Ctr& ctr, int timePassed);

private:
  int nEvery;
  bool bAny = false;
  int nLast = 0;
};
// Plots points 1..n of `spectrum` on run graph `nn`, then draws it.
void PlotSpectrum(TIn_Ctr& ctr, const int32_t* spectrum, int n);
// Curve A := the first `n` channels of `spectrum`.
void StoreSpectrum(TIn_Ctr& ctr, const int32_t* spectrum, int n);
// The number of channels that can be used of `count` asked: at most the spectrum's and a curve's
// length; a minor error (once, while `warned` is false) when fewer than asked.
int UsableChannels(TIn_Ctr& ctr, int count, size_t available, bool& warned);
void EMCCDTimeOut(TIn_Ctr& ctr);

}  // namespace attachment_waits

// Whether the S key is held down now (the application's key events, watched from the first call
// on). The spectrometer cooling wait's default way out.
bool SKeyHeld();

// Shows `picture` in run-curve image `nn` (scaled into it, proportions kept) and lets the window
// repaint. Nothing when the run has no graph for `nn`.
void ShowInRunImage(TIn_Ctr& ctr, const QImage& picture);
// The size of run-curve image `nn` (an empty size when the run has none).
QSize RunImageSize(const TIn_Ctr& ctr);
// The next run-curve image: `nn` + 1, back to 1 after 4.
inline void NextRunImage(TIn_Ctr& ctr) { ctr.Curves.nn = ctr.Curves.nn >= 4 ? 1 : ctr.Curves.nn + 1; }

// Waits until `seconds` have passed on the program clock, `bBreak` is set, or `until` (when
// given) is true at a tick.
void WaitTest(TIn_Ctr& ctr, int seconds, const std::function<bool()>& until = {});

// "%XSPEC": until the XRF acquisition has finished. Each new spectrum (`NewSpecRdy`) is plotted
// on run graph `nn` (channels 1..count); at the end curve A holds the first `count` channels
// (fewer, with a minor error, when the spectrum or a curve holds fewer). Status byte 3 every
// 100 s of `TimePassed`.
template <class TXRF>
void ReadXRFdata(TIn_Ctr& ctr, TXRF& xrf, int count) {
  namespace aw = attachment_waits;
  ctr.Log(QStringLiteral("Waiting for XRF data..."));
  aw::TStatusKeeper keeper(100);
  bool warned = false;
  auto usable = [&] { return aw::UsableChannels(ctr, count, xrf.Spectrum.size(), warned); };
  while (!xrf.AcqFinished && !ctr.bBreak) {
    aw::Tick();
    if (xrf.NewSpecRdy) {
      aw::PlotSpectrum(ctr, xrf.Spectrum.data(), usable());
      xrf.NewSpecRdy = false;
    }
    keeper.Check(ctr, xrf.TimePassed);
  }
  aw::StoreSpectrum(ctr, xrf.Spectrum.data(), usable());
}

// "%EMCCD" "N", "S", "I": until the frame series has finished, or the camera's time-out (the
// message, then return; the caller aborts the camera). Each preview the camera has ready is shown
// in the next run-curve image. Status byte 3 every 250 of `TimePassed`.
template <class TEMCCD>
void WaitOSLEMCCD(TIn_Ctr& ctr, TEMCCD& emccd) {
  namespace aw = attachment_waits;
  ctr.Log(QStringLiteral("Capturing EMCCD Measurement images..."));
  aw::TStatusKeeper keeper(250);
  while (!emccd.IsOSLFinished && !ctr.bBreak) {
    aw::Tick();
    keeper.Check(ctr, emccd.TimePassed);
    if (emccd.TLOSLTimeout) {
      aw::EMCCDTimeOut(ctr);
      return;
    }
    if (emccd.IsReadyCopyBMP && !emccd.IsCopyBMP) {
      const QImage preview = emccd.CopyBMP;
      emccd.CopyBMP = QImage();
      ShowInRunImage(ctr, preview);
      NextRunImage(ctr);
      emccd.IsCopyBMP = true;
    }
  }
}

// "%EMCCD" "C": until the camera reports its temperature controlled. A cooling that the camera
// gave up (`CoolTimeOut`) would never report: it raises EWaitError (the caller disconnects the
// camera and the run stops with the text).
class EWaitError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};
template <class TEMCCD>
void WaitCooling(TIn_Ctr& ctr, TEMCCD& emccd) {
  namespace aw = attachment_waits;
  ctr.Log(QStringLiteral("Waiting for EMCCD Cooling..."));
  aw::TStatusKeeper keeper(100);
  while (!emccd.IsTempControlled && !ctr.bBreak) {
    if (emccd.CoolTimeOut) {
      ctr.Log(QStringLiteral("EMCCD cooling did not reach its set point"));
      throw EWaitError("The EMCCD camera did not reach its temperature");
    }
    aw::Tick();
    keeper.Check(ctr, emccd.TimePassed);
  }
}

namespace attachment_waits {
// The spectrometer's waits: until `done()`, `bBreak`, or `skip` (when given) at a tick; a second
// between looks, status byte 3 after each.
template <class TDone>
void WaitSecondsUntil(TIn_Ctr& ctr, TDone done, const std::function<bool()>& skip = {}) {
  while (!done() && !ctr.bBreak) {
    if (skip && skip()) return;
    bool skipped = false;
    WaitTest(ctr, 1, [&] { return skipped = skip && skip(); });
    if (skipped) return;
    if (ctr.bConnected) ctr.ReadStatusByte(3);
  }
}
}  // namespace attachment_waits

// "%SPECT" "Save": until the acquisition has finished; a second between looks, status byte 3
// after each.
template <class TSpectrometer>
void WaitSpectrometerAcquisition(TIn_Ctr& ctr, TSpectrometer& spect) {
  ctr.Log(QStringLiteral("Capturing Spectrometer Measurement spectra..."));
  attachment_waits::WaitSecondsUntil(ctr, [&] { return spect.IsAcquisitionFinished(); });
}

// "%SPECT" "Cool": until the detector reports its target temperature, or `skip` (by default the
// S key held down) at a tick; a second between looks, status byte 3 after each.
template <class TSpectrometer>
void WaitCoolingSpectrometer(TIn_Ctr& ctr, TSpectrometer& spect,
                             const std::function<bool()>& skip = SKeyHeld) {
  ctr.Log(QStringLiteral("Waiting for Spectrometer Cooling... (press S to skip)"));
  attachment_waits::WaitSecondsUntil(ctr, [&] { return spect.IsTargetTemperatureReached(); }, skip);
}
