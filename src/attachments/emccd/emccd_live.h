#pragma once
// The rules of the EMCCD live view ("EMCCD Control"): the camera opened on its own (apart from
// the camera window), a continuous acquisition into a three-frame circular buffer whose newest
// frame the 50 ms update timer shows, and a single picture. Every refused library call is shown
// in an error box and ends the operation (the step after it is not tried); each operation says
// with its result whether it got through.
#include <QImage>
#include <QObject>
#include <QString>

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "attachments/common/device_timer.h"

class TEMCCDLiveLogic : public QObject {
  Q_OBJECT
public:
  static constexpr int kFramePixels = 512 * 512;

  explicit TEMCCDLiveLogic(QObject* parent = nullptr);
  ~TEMCCDLiveLogic() override;  // stops the video and closes the camera, quietly

  bool ConnectEMCCD();
  bool DisconnectEMCCD();
  bool InitCaptureEMCCD();
  bool startContEMCCD();
  // Starts the update timer (after the acquisition started).
  void StartUpdates();
  // The update timer (every 50 ms): the newest frame into the frame array and shown. A failure
  // stops the timer with one message.
  void tmrUpdateTimer();
  void ShowCapturedImage();
  bool EndContVideo();
  bool StartCapture();
  bool EndCapture();
  bool SaveCapturedImage(const QString& fileName);

  // ---- State ----
  bool bEM = true;            // the EM flag
  bool bConventional = false;
  int nIntegrationTime = 100; // ms
  bool Connected() const { return bConnected; }
  bool VideoRunning() const { return bCont; }
  int FramesCounted() const { return nFrames.load(); }
  // The frame array: one 512 x 512 frame.
  std::vector<uint16_t> Frame;
  TDeviceTimer tmrUpdate{QStringLiteral("TfrmEMCCDControl.tmrUpdate"), 50};  // on the program clock

  struct TView {
    QString sCaption = QStringLiteral("EMCCD Control");
    QString sCamera;
    QString Counts;   // the "Counts" label
    QImage Image;     // 512 x 512 grey
  };
  TView View;

signals:
  void Changed();

private:
  bool Failed(const QString& text);
  void StopQuietly();

  bool bInitialised = false;
  bool bConnected = false;
  bool bCont = false;
  bool bSeq = false;
  bool bCallback = false;
  int16_t hCam = -1;
  QString sCamName;
  std::atomic<int> nFrames{0};
  std::unique_ptr<uint16_t[]> Buffer;
  size_t nBufferBytes = 0;
};
