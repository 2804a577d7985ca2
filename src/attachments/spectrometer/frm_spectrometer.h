#pragma once
// `TfrmSpectrometer` ("Spectrometer measurement"): the spectrometer's window. Created hidden at
// start-up (creation touches no device and reads no file); during a run the runner shows it as a
// side window. Its rules live in `TSpectrometerLogic`; the window shows the logic's labels and
// charts and runs the 1-second Status timer while the logic asks for it.
//
// The public operations are those the "%SPECT" lines, the run-time waits and the run loop call.
#include <QImage>
#include <QWidget>

#include "attachments/spectrometer/spectrometer_logic.h"

class TDeferredChartView;
class QLabel;
class QTimer;

class TfrmSpectrometer : public QWidget {
  Q_OBJECT
public:
  explicit TfrmSpectrometer(QWidget* parent = nullptr);  // FormCreate
  ~TfrmSpectrometer() override;

  TSpectrometerLogic& Logic() { return logic; }

  void Connect() { logic.Connect(); }
  void Disconnect() { logic.Disconnect(); }
  bool IsAcquisitionFinished() { return logic.IsAcquisitionFinished(); }
  bool IsTargetTemperatureReached() { return logic.IsTargetTemperatureReached(); }
  void SetSpectrometerParams(int grating, float wavelength) { logic.SetSpectrometerParams(grating, wavelength); }
  void StartAcquisition(float time, int frames) { logic.StartAcquisition(time, frames); }
  void Abort() { logic.Abort(); }
  void SaveImage(const QString& SpectrometerFileName, float& wlStart, float& wlEnd) {
    logic.SaveImage(SpectrometerFileName, wlStart, wlEnd);
  }
  void ShowImage(QImage& image, const QString& imageName, const QString& filename) {
    logic.ShowImage(image, imageName, filename);
  }
  void InitImages(QImage* image1, QImage* image2, QImage* image3, QImage* image4) {
    logic.InitImages(image1, image2, image3, image4);
  }

  // The Status timer's tick (the timer calls it; tests may too).
  void StatusTimer();

  QLabel* lblFrames = nullptr;
  QLabel* lblTargetTemperature = nullptr;
  QLabel* lblCurrentTemperature = nullptr;
  QLabel* lblCoolingStatus = nullptr;
  TDeferredChartView* Chart1 = nullptr;
  TDeferredChartView* Chart2 = nullptr;
  TDeferredChartView* Chart3 = nullptr;
  QTimer* Status = nullptr;

private:
  void Refresh();

protected:
  // The charts are filled when the window shows (and while it shows), not while it is hidden.
  void showEvent(QShowEvent* event) override;

private:
  TSpectrometerLogic logic;
  bool bRefreshing = false;
  int nChartsShown = -1;
};

extern TfrmSpectrometer* frmSpectrometer;

// Creates the window hidden as `frmSpectrometer` (once; later calls return it).
TfrmSpectrometer* CreateFrmSpectrometer();

// Pictures of the window with a simulated series (the simulated spectrometer and a settings file
// of their own in a temporary folder, on the simulator's own time): "<index>-spectrometer.png"
// (the window after a 50-frame series) and "<index + 1>-spectrometer-run-curve.png" (the picture
// drawn for the run-curve window), from a window of their own. False (with a line on standard
// error) when a picture cannot be made or written, or the spectrometer is in use.
bool TakeSpectrometerScreenshots(const QString& folder, int firstIndex);
