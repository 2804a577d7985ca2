#pragma once
// `TShamrock`: the spectrograph library behind an object, always on spectrograph device 0. Every
// result is tested: a refused call raises `EShamrockError` whose message is the call's text, ": "
// and the result code ("ShamrockSetGrating 3: 20266"). The text is the library function's name,
// with a blank and the argument for setters.
//
// Its destructor closes the spectrograph and swallows a refusal.
#include <QString>

#include <stdexcept>
#include <vector>

class EShamrockError : public std::runtime_error {
public:
  EShamrockError(const QString& call, unsigned code);
  QString Call() const { return sCall; }
  unsigned Code() const { return nCode; }

private:
  QString sCall;
  unsigned nCode;
};

class TShamrock {
public:
  static constexpr unsigned SuccessCode = 20202;
  static constexpr int Device = 0;
  static constexpr int CalibrationRangeValues = 1024;  // read by `GetCalibrationRange`
  static constexpr int BlazeTextLength = 64;           // blaze buffer, terminating zero included

  TShamrock() = default;
  virtual ~TShamrock();
  TShamrock(const TShamrock&) = delete;
  TShamrock& operator=(const TShamrock&) = delete;

  // Debug trace "called for: " + text; EShamrockError unless `code` is the success code.
  static void CheckApiResult(const QString& text, unsigned code);

  virtual void Close();
  virtual void Initialize();
  virtual void SetNumberPixels(int number);
  virtual void SetPixelWidth(float width);
  virtual float GetWavelength();
  virtual void SetWavelength(float wavelength);
  virtual int GetNumberGratings();
  virtual int GetGrating();  // numbered from 1
  virtual void SetGrating(int Grating);
  // `CalibrationValues` sized to `number` wavelengths and filled, one per pixel; a number below 1
  // raises before the library is called.
  virtual void GetCalibration(std::vector<float>& CalibrationValues, int number);
  virtual void GetPixelCalibrationCoefficients(float& a, float& b, float& c, float& d);
  // Lines per mm and the blaze text; the library's home and offset outputs are dropped.
  virtual void GetGratingInfo(int Grating, float& Lines, QString& Blaze);
  // The first and the 1,024th value of a 1,024-value calibration, whatever the number of pixels.
  virtual void GetCalibrationRange(float& Min, float& Max);
};
