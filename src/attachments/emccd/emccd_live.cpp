/*
 * Runs a PVCAM camera for live video and single pictures, 512 x 512 pixels of 16 bits each.
 * ConnectEMCCD comes first, then InitCaptureEMCCD sets the camera parameters. Video goes through
 * startContEMCCD, StartUpdates and EndContVideo, a single picture through StartCapture and
 * EndCapture. Both paths let the library write into Buffer and copy a finished frame into Frame,
 * which display and saving read. The flags bInitialised, bConnected, bSeq, bCont and bCallback
 * record which library steps are open, so that clean-up undoes just those.
 */
#include "attachments/emccd/emccd_live.h"

#include <cstring>
#include <new>

#include "attachments/emccd/emccd_camera.h"
#include "attachments/emccd/pvcam.h"
#include "attachments/emccd/tiff_pages.h"
#include "link/log.h"
#include "platform/clock.h"
#include "platform/numfmt.h"
#include "platform/prompts.h"

using namespace emccdlib;

namespace {

// 262144 pixels of two bytes make 524288 bytes. Both set-up calls must report this size, because
// the copies into Frame rely on it.
constexpr size_t kFrameBytes = size_t(TEMCCDLiveLogic::kFramePixels) * 2;

QString LiveTag(const char* m) { return QStringLiteral("TfrmEMCCDControl.") + QLatin1String(m); }

// Waits on the program clock in ticks of at most 50 ms; a wait of 100 ms asks for ticks of 50
// until 100 ms have passed.
void WaitMs(int ms) {
  const qint64 start = Clock().NowMs();
  while (Clock().NowMs() - start < ms) Clock().Tick(std::min(50, ms));
}

TRegion FullRegion() { return TRegion{}; }

}  // namespace

TEMCCDLiveLogic::TEMCCDLiveLogic(QObject* parent) : QObject(parent), Frame(size_t(kFramePixels), 0) {
  tmrUpdate.OnTimer = [this] { tmrUpdateTimer(); };
}

// The timer stops first, so no tick can ask for a frame while the sequence is taken down. The
// camera is closed before the library is uninitialised, and results are ignored because nobody is
// left to act on them.
TEMCCDLiveLogic::~TEMCCDLiveLogic() {
  tmrUpdate.Stop();
  StopQuietly();
  if (bConnected) Pvcam().pl_cam_close(hCam);
  if (bInitialised) Pvcam().pl_pvcam_uninit();
}

// Returns false in every case, so a caller can report and leave in one statement. Call it before
// any clean-up: the library keeps only its latest error code, and a further failing call could
// replace the one to be logged. The user sees the plain text, the log also gets code and message.
bool TEMCCDLiveLogic::Failed(const QString& text) {
  const int16_t code = Pvcam().pl_error_code();
  LogError(QStringLiteral("TfrmEMCCDControl"), text + QStringLiteral(" (%1: %2)").arg(code).arg(Pvcam().pl_error_message(code)));
  ShowError(text);
  return false;
}

// Takes down whatever the flags say is open, ignoring the results. The acquisition is halted
// before Buffer is freed, since the camera writes into that memory until then.
void TEMCCDLiveLogic::StopQuietly() {
  TPvcam& lib = Pvcam();
  if (bCont) lib.pl_exp_stop_cont(hCam, kStateHalt);
  if (bCallback) lib.pl_cam_deregister_callback(hCam, kEventEndFrame);
  if (bSeq) {
    lib.pl_exp_abort(hCam, kStateNoChange);
    lib.pl_exp_finish_seq(hCam);
    lib.pl_exp_uninit_seq();
  }
  // Cleared whatever the library answered, so a second call makes no library calls.
  bCont = bSeq = bCallback = false;
  Buffer.reset();
  nBufferBytes = 0;
}

bool TEMCCDLiveLogic::ConnectEMCCD() {
  LogDebug(LiveTag("ConnectEMCCD"), QStringLiteral("called"));
  if (bConnected) return true;
  TPvcam& lib = Pvcam();
  if (!lib.pl_pvcam_init()) return Failed(QStringLiteral("fail to initialize the EMCCD"));
  bInitialised = true;
  // Steps after a successful init must give the library back when they fail. The failure is
  // reported first, so that the error code read is that of the failed step.
  const auto undo = [&](const QString& text) {
    Failed(text);
    lib.pl_pvcam_uninit();
    bInitialised = false;
    return false;
  };
  int16_t total = 0;
  if (!lib.pl_cam_get_total(total)) return undo(QStringLiteral("fail to get the EMCCD number"));
  if (total < 1) return undo(QStringLiteral("No EMCCD camera found"));
  QString name;
  // The last camera in the library's list is taken: with two cameras the index is 1.
  if (!lib.pl_cam_get_name(int16_t(total - 1), name)) return undo(QStringLiteral("fail to get the EMCCD name"));
  sCamName = name.left(kCamNameLen);
  View.sCamera = sCamName;
  int16_t h = -1;
  if (!lib.pl_cam_open(sCamName, h, kOpenExclusive)) return undo(QStringLiteral("fail to open the EMCCD"));
  hCam = h;
  bConnected = true;
  emit Changed();
  return true;
}

bool TEMCCDLiveLogic::DisconnectEMCCD() {
  LogDebug(LiveTag("DisconnectEMCCD"), QStringLiteral("called"));
  tmrUpdate.Stop();
  StopQuietly();
  TPvcam& lib = Pvcam();
  if (bConnected) {
    // A refused close leaves bConnected set, so the next call tries the close again and the
    // library is not uninitialised under an open camera.
    if (!lib.pl_cam_close(hCam)) return Failed(QStringLiteral("fail to close the EMCCD"));
    bConnected = false;
    hCam = -1;
  }
  if (bInitialised) {
    if (!lib.pl_pvcam_uninit()) return Failed(QStringLiteral("fail to finish the EMCCD"));
    bInitialised = false;
  }
  WaitMs(100);
  emit Changed();
  return true;
}

bool TEMCCDLiveLogic::InitCaptureEMCCD() {
  LogDebug(LiveTag("InitCaptureEMCCD"), QStringLiteral("called"));
  if (!bConnected) {
    ShowError(QStringLiteral("The EMCCD is not connected"));
    return false;
  }
  struct TStep {
    uint32_t param;
    int64_t value;
    const char* failure;
  };
  // The steps run in this order: PVCAM reads the speed index within the chosen port, the gain
  // index within the chosen speed, and the PP value for the feature and parameter selected just
  // before it. bEM picks the port and the last value, so it must be set before the call.
  const TStep steps[] = {
      {kParamClearMode, 1, "fail to set clear mode."},
      {kParamParallelClocking, 1, "fail to set parallel clocking mode."},
      {kParamReadoutPort, bEM ? 0 : 1, "fail to set readout port."},
      {kParamSpeedIndex, 0, "fail to set readout speed."},
      {kParamGainIndex, 1, "fail to set gain index."},
      {kParamEMGain, 250, "fail to set EMGain."},
      {kParamPPFeature, 3, "fail to set PP Index."},
      {kParamPPParamIndex, 30, nullptr},
      {kParamPPParamValue, bEM ? 1 : 0, "fail to set PP Param."},
  };
  // The first refused step ends the set-up, leaving the earlier ones applied. A step with a null
  // text may be refused without stopping the rest.
  for (const TStep& s : steps)
    if (!Pvcam().pl_set_param(hCam, s.param, s.value) && s.failure) return Failed(QString::fromUtf8(s.failure));
  return true;
}

bool TEMCCDLiveLogic::startContEMCCD() {
  LogDebug(LiveTag("startContEMCCD"), QStringLiteral("called"));
  if (!bConnected) {
    ShowError(QStringLiteral("The EMCCD is not connected"));
    return false;
  }
  // A running video or an unfinished picture is dropped first, as both share Buffer and the
  // sequence state.
  if (bCont || bSeq) StopQuietly();
  TPvcam& lib = Pvcam();
  int64_t avail = 0;
  if (!lib.pl_get_param(hCam, kParamCircBuffer, paAvailable, avail) || !avail) {
    ShowError(QStringLiteral("circular buffers not supported."));
    return false;
  }
  if (!lib.pl_exp_init_seq()) return Failed(QStringLiteral("fail to \"_pl_exp_init_seq\""));
  bSeq = true;
  uint64_t frameBytes = 0;
  const uint32_t t = uint32_t(std::clamp(nIntegrationTime, 0, 1000));
  // A frame size other than kFrameBytes is refused like a failed call: the timer copies exactly
  // that many bytes for each frame.
  if (!lib.pl_exp_setup_cont(hCam, FullRegion(), kModeTimed, t, frameBytes, kCircOverwrite) || frameBytes != kFrameBytes) {
    Failed(QStringLiteral("fail to \"_pl_exp_setup_cont\""));
    StopQuietly();
    return false;
  }
  nBufferBytes = 3 * kFrameBytes;
  // Three frames are 1572864 bytes, or 786432 elements. The non-throwing form lets a lack of
  // memory end in the clean-up below instead of leaving the sequence open.
  Buffer.reset(new (std::nothrow) uint16_t[nBufferBytes / 2]);
  if (!Buffer) {
    StopQuietly();
    ShowError(QStringLiteral("Not enough memory for the EMCCD frames"));
    return false;
  }
  nFrames.store(0);
  if (!lib.pl_exp_start_cont(hCam, Buffer.get(), nBufferBytes)) {
    Failed(QStringLiteral("fail to \"_pl_exp_start_cont\""));
    StopQuietly();
    return false;
  }
  // Set only once the acquisition runs, so the clean-up of a failed start does not try to stop it.
  bCont = true;
  return true;
}

void TEMCCDLiveLogic::StartUpdates() {
  if (bCont) tmrUpdate.Start();
}

void TEMCCDLiveLogic::tmrUpdateTimer() {
  try {
    if (!bCont) {
      tmrUpdate.Stop();
      return;
    }
    TPvcam& lib = Pvcam();
    int16_t status = 0;
    uint64_t arrived = 0;
    uint32_t count = 0;
    if (!lib.pl_exp_check_cont_status(hCam, status, arrived, count)) {
      tmrUpdate.Stop();
      Failed(QStringLiteral("fail to \"_pl_exp_check_cont_status\""));
      return;
    }
    // In any other state the last picture stays on show and the next tick asks again.
    if (status == esComplete || status == esFailed) {
      const uint16_t* frame = nullptr;
      if (!lib.pl_exp_get_latest_frame(hCam, frame) || !frame) {
        tmrUpdate.Stop();
        Failed(QStringLiteral("fail to \"_pl_exp_get_latest_frame\""));
        return;
      }
      // The pointer leads into the circular buffer, which the camera goes on overwriting, so the
      // frame is copied out before it is summed and drawn. Frame must keep the size given in the
      // constructor.
      std::memcpy(Frame.data(), frame, kFrameBytes);
      ShowCapturedImage();
    }
  } catch (const std::exception& e) {
    tmrUpdate.Stop();
    LogError(LiveTag("tmrUpdateTimer"), QString::fromUtf8(e.what()));
    ShowError(QString::fromUtf8(e.what()));
  } catch (...) {
    tmrUpdate.Stop();
    LogError(LiveTag("tmrUpdateTimer"), QStringLiteral("unknown error"));
  }
}

void TEMCCDLiveLogic::ShowCapturedImage() {
  // 64 bits are needed: 262144 pixels at 65535 add up to 17179607040, beyond 32 bits. EM mode
  // shows this sum, the other mode the rounded mean.
  uint64_t sum = 0;
  for (uint16_t v : Frame) sum += v;
  const double mean = double(sum) / double(kFramePixels);
  if (bEM) View.Counts = QString::number(sum);
  else View.Counts = QString::number(Round(mean));
  View.Image = TEMCCDLogic::GreyImage(Frame.data(), 512, 512, false, false, true);
  emit Changed();
}

// Unlike StopQuietly, this reports the first refused step and skips the rest. Flags fall one by
// one and Buffer is freed only at the end, so a repeated call resumes: once the stop has succeeded
// it goes straight to finishing the sequence.
bool TEMCCDLiveLogic::EndContVideo() {
  LogDebug(LiveTag("EndContVideo"), QStringLiteral("called"));
  tmrUpdate.Stop();
  if (!bCont && !bSeq) return true;
  TPvcam& lib = Pvcam();
  bool ok = true;
  if (bCont && !lib.pl_exp_stop_cont(hCam, kStateHalt)) ok = Failed(QStringLiteral("fail to \"_pl_exp_stop_cont\""));
  if (ok) {
    bCont = false;
    if (!lib.pl_exp_finish_seq(hCam)) ok = Failed(QStringLiteral("fail to \"_pl_exp_finish_seq\""));
  }
  if (ok) {
    if (!lib.pl_exp_uninit_seq()) ok = Failed(QStringLiteral("fail to \"_pl_exp_uninit_seq\""));
    else bSeq = false;
  }
  if (ok) {
    Buffer.reset();
    nBufferBytes = 0;
  }
  return ok;
}

// Takes one picture and blocks until it is read out. On success the sequence and Buffer stay open
// until EndCapture; on failure they are already released.
bool TEMCCDLiveLogic::StartCapture() {
  LogDebug(LiveTag("StartCapture"), QStringLiteral("called"));
  if (!bConnected) {
    ShowError(QStringLiteral("The EMCCD is not connected"));
    return false;
  }
  if (bCont || bSeq) StopQuietly();
  TPvcam& lib = Pvcam();
  if (!lib.pl_exp_init_seq()) return Failed(QStringLiteral("fail to init seq"));
  bSeq = true;
  uint64_t bytes = 0;
  const uint32_t t = uint32_t(std::clamp(nIntegrationTime, 0, 1000));
  if (!lib.pl_exp_setup_seq(hCam, 1, FullRegion(), kModeTimed, t, bytes) || bytes != kFrameBytes) {
    Failed(QStringLiteral("fail to setup seq"));
    StopQuietly();
    return false;
  }
  nBufferBytes = kFrameBytes;
  Buffer.reset(new (std::nothrow) uint16_t[nBufferBytes / 2]);
  if (!Buffer) {
    StopQuietly();
    ShowError(QStringLiteral("Not enough memory for the EMCCD frames"));
    return false;
  }
  nFrames.store(0);
  // The counter is atomic because the library may call back from a thread of its own. The callback
  // holds `this`, so it must be deregistered before the object goes.
  if (!lib.pl_cam_register_callback(hCam, kEventEndFrame, [this] { nFrames.fetch_add(1); })) {
    Failed(QStringLiteral("fail to register callback"));
    StopQuietly();
    return false;
  }
  bCallback = true;
  if (!lib.pl_exp_start_seq(hCam, Buffer.get(), nBufferBytes)) {
    Failed(QStringLiteral("fail to start seq"));
    StopQuietly();
    return false;
  }
  // The picture's readout, bounded by its exposure and ten seconds.
  const qint64 start = Clock().NowMs();
  // Polls every 10 ms. With an exposure of 100 ms the wait gives up once more than 10100 ms have
  // passed.
  for (;;) {
    int16_t status = 0;
    uint64_t arrived = 0;
    if (!lib.pl_exp_check_status(hCam, status, arrived)) {
      Failed(QStringLiteral("fail to check status"));
      StopQuietly();
      return false;
    }
    if (status == esComplete) break;
    if (status == esFailed) {
      ShowError(QStringLiteral("Readout failed"));
      StopQuietly();
      return false;
    }
    if (Clock().NowMs() - start > qint64(t) + 10000) {
      ShowError(QStringLiteral("Timeout error during the EMCCD picture."));
      StopQuietly();
      return false;
    }
    Clock().Tick(10);
  }
  std::memcpy(Frame.data(), Buffer.get(), kFrameBytes);
  return true;
}

// The callback is removed even when no sequence is open. A refused step keeps bSeq and Buffer, so
// a later StopQuietly can still release them.
bool TEMCCDLiveLogic::EndCapture() {
  LogDebug(LiveTag("EndCapture"), QStringLiteral("called"));
  TPvcam& lib = Pvcam();
  if (bCallback) lib.pl_cam_deregister_callback(hCam, kEventEndFrame);
  bCallback = false;
  if (!bSeq) return true;
  if (!lib.pl_exp_finish_seq(hCam)) return Failed(QStringLiteral("fail to finish seq"));
  if (!lib.pl_exp_uninit_seq()) return Failed(QStringLiteral("fail to uninit seq"));
  bSeq = false;
  Buffer.reset();
  nBufferBytes = 0;
  return true;
}

bool TEMCCDLiveLogic::SaveCapturedImage(const QString& fileName) {
  LogDebug(LiveTag("SaveCapturedImage"), QStringLiteral("called"));
  LogDebug(LiveTag("SaveCapturedImage"), QStringLiteral("file: ") + fileName);
  TTiffPages pages;
  // Frame holds its own copy, so the picture can still be saved after EndCapture has freed Buffer.
  pages.pFrames = Frame.data();
  pages.nCount = 1;
  pages.nWidth = 512;
  pages.nHeight = 512;
  pages.bKeepOld = true;
  pages.bFixedPageNumber = true;
  pages.nPage = 0;
  pages.nPages = 1;
  const TTiffResult r = WriteTiffPages(fileName, pages);
  if (!r.bOk) {
    ShowError(QStringLiteral("Fail to save the EMCCD picture to %1: %2").arg(fileName, r.sError));
    return false;
  }
  if (!r.sKeptAs.isEmpty())
    LogWarn(LiveTag("SaveCapturedImage"), QStringLiteral("%1 existed; the earlier file is kept as %2").arg(fileName, r.sKeptAs));
  return true;
}
