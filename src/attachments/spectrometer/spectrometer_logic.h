#pragma once
// The rules of the spectrometer window ("Spectrometer measurement"), without widgets: grating and
// centre wavelength, a timed series of spectra with its progress and the cooling state, saving
// the acquisition and turning it into a glow curve and an accumulated spectrum drawn as one
// picture for the run-curve window. The sequence runner's "%SPECT" lines and its waits call the
// public operations; the window (frm_spectrometer.h) shows the labels and charts kept here and
// runs the Status timer while `bStatusOn`.
//
// Failures of the services and the devices propagate to the caller, except from the Status
// timer's tick, which never raises: it logs the failure, keeps it in `sStatusError` and stops.
#include <QImage>
#include <QString>

#include <functional>

#include "attachments/spectrometer/spectrometer_charts.h"

class TSpectrometerLogic {
public:
  static constexpr int StatusIntervalMs = 1000;

  TSpectrometerLogic();

  // Obtains the services (initialising the devices on first use).
  void Connect();
  // Stops the Status timer and releases the services (shutter closed, devices shut down).
  void Disconnect();
  bool IsAcquisitionFinished();
  // Reads the cooling state into the three cooling labels; true for the states that count as
  // reached (reached, stabilised, drifted after stabilising).
  bool IsTargetTemperatureReached();
  // Selects the turret grating that matches entry `grating` of the grating table (lines per mm
  // and blaze wavelength; -1 keeps the current grating), then the centre wavelength. "The selected
  // grating is not installed in the device" (the wavelength is then not set).
  void SetSpectrometerParams(int grating, float wavelength);
  // A series of `frames` frames over `time` seconds: the stored settings applied, frames of
  // time / frames seconds, the acquisition started and the Status timer on. Zero frames or a time
  // that is not a positive number are refused before the camera is touched.
  void StartAcquisition(float time, int frames);
  // Stops the Status timer and the camera (when it is acquiring) and shows the frames acquired.
  void Abort();
  void SaveImage(const QString& SpectrometerFileName, float& wlStart, float& wlEnd);
  // The glow curve (top half) and the accumulated spectrum (bottom half) as a new picture of the
  // image's size (an empty image gets 640 x 480); the ".txt" file is written beside `filename`.
  void ShowImage(QImage& image, const QString& imageName, const QString& filename);
  // The blank chart as the first picture of every given image (null pointers skipped).
  void InitImages(QImage* image1, QImage* image2, QImage* image3, QImage* image4);

  // One tick of the Status timer: progress and cooling while acquiring, the final count and the
  // timer off when idle. Never raises.
  void StatusTimer();

  // "Cooling status: ..." for a temperature code, and whether it counts as reached.
  static QString CoolingStatusText(unsigned code, bool* reached = nullptr);
  // True when `blaze` without "nm" reads as the decimal integer `nm`.
  static bool BlazeMatches(const QString& blaze, int nm);

  // What the window shows.
  QString lblFrames;
  QString lblTargetTemperature;
  QString lblCurrentTemperature;
  QString lblCoolingStatus;
  TSpectrometerChart Chart1;  // glow curve
  TSpectrometerChart Chart2;  // accumulated spectrum
  TSpectrometerChart Chart3;  // blank
  int nChartsRevision = 0;  // raised whenever a chart changes
  bool bStatusOn = false;
  QString sStatusError;

  float fTime = 0;   // seconds of the running series
  int fFrames = 0;   // frames of the running series

  // Called after every change of what the window shows.
  std::function<void()> OnChanged;

private:
  void ApplyStoredSettings();
  void ResetLabels();
  void SetStatus(bool on);
  void Changed();
};
