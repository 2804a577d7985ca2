#include "attachments/spectrometer/shamrock.h"

#include "attachments/spectrometer/andor_lib.h"
#include "attachments/spectrometer/spectro_text.h"
#include "link/log.h"

namespace {
TShamrockLib& Lib() { return ShamrockLib(); }
}  // namespace

EShamrockError::EShamrockError(const QString& call, unsigned code)
    : std::runtime_error((call + ": " + QString::number(code)).toStdString()),
      sCall(call),
      nCode(code) {}

TShamrock::~TShamrock() {
  try {
    TShamrock::Close();
  } catch (...) {
    spectro::DebugOutput("Shamrock Close() exception");
  }
}

void TShamrock::CheckApiResult(const QString& text, unsigned code) {
  LogDebug("TShamrock.CheckApiResult", "called for: " + text);
  if (code != SuccessCode) throw EShamrockError(text, code);
  spectro::DebugOutput(QString(30, QLatin1Char('>')) + text);
}

void TShamrock::Close() { CheckApiResult("ShamrockClose", Lib().ShamrockClose()); }

void TShamrock::Initialize() { CheckApiResult("ShamrockInitialize", Lib().ShamrockInitialize("")); }

void TShamrock::SetNumberPixels(int number) {
  CheckApiResult("ShamrockSetNumberPixels " + QString::number(number),
                 Lib().ShamrockSetNumberPixels(Device, number));
}

void TShamrock::SetPixelWidth(float width) {
  CheckApiResult("ShamrockSetPixelWidth " + spectro::ShortestSingle(width),
                 Lib().ShamrockSetPixelWidth(Device, width));
}

float TShamrock::GetWavelength() {
  float w = 0;
  CheckApiResult("ShamrockGetWavelength", Lib().ShamrockGetWavelength(Device, &w));
  return w;
}

void TShamrock::SetWavelength(float wavelength) {
  CheckApiResult("ShamrockSetWavelength " + spectro::ShortestSingle(wavelength),
                 Lib().ShamrockSetWavelength(Device, wavelength));
}

int TShamrock::GetNumberGratings() {
  int n = 0;
  CheckApiResult("ShamrockGetNumberGratings", Lib().ShamrockGetNumberGratings(Device, &n));
  return n;
}

int TShamrock::GetGrating() {
  int g = 0;
  CheckApiResult("ShamrockGetGrating", Lib().ShamrockGetGrating(Device, &g));
  return g;
}

void TShamrock::SetGrating(int Grating) {
  CheckApiResult("ShamrockSetGrating " + QString::number(Grating),
                 Lib().ShamrockSetGrating(Device, Grating));
}

void TShamrock::GetCalibration(std::vector<float>& CalibrationValues, int number) {
  if (number < 1) throw std::runtime_error("ShamrockGetCalibration: no values asked for");
  CalibrationValues.assign(size_t(number), 0.0f);
  CheckApiResult("ShamrockGetCalibration",
                 Lib().ShamrockGetCalibration(Device, CalibrationValues.data(), number));
}

void TShamrock::GetPixelCalibrationCoefficients(float& a, float& b, float& c, float& d) {
  CheckApiResult("ShamrockGetPixelCalibrationCoefficients",
                 Lib().ShamrockGetPixelCalibrationCoefficients(Device, &a, &b, &c, &d));
}

void TShamrock::GetGratingInfo(int Grating, float& Lines, QString& Blaze) {
  char blaze[BlazeTextLength] = {};
  int home = 0;
  int offset = 0;
  CheckApiResult("ShamrockGetGratingInfo " + QString::number(Grating),
                 Lib().ShamrockGetGratingInfo(Device, Grating, &Lines, blaze, BlazeTextLength, &home, &offset));
  Blaze = spectro::TextFromBuffer(blaze, BlazeTextLength);
}

void TShamrock::GetCalibrationRange(float& Min, float& Max) {
  std::vector<float> values;
  GetCalibration(values, CalibrationRangeValues);
  Min = values.front();
  Max = values.back();
}
