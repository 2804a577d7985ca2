/*
 * Wraps the spectrograph library's result codes in exceptions. A method makes its library call and
 * hands the code, with a text naming the call, to one check that traces it and throws on refusal,
 * so a normal return means the library accepted the call. The object holds no state of its own:
 * the spectrograph must be initialized before the other calls.
 */
#include "attachments/spectrometer/shamrock.h"

#include "attachments/spectrometer/andor_lib.h"
#include "attachments/spectrometer/spectro_text.h"
#include "link/log.h"

namespace {
TShamrockLib& ShamrockApi() { return ShamrockLib(); }
}  // namespace

EShamrockError::EShamrockError(const QString& call, unsigned code)
    : std::runtime_error((call + ": " + QString::number(code)).toStdString()),
      sCall(call),
      nCode(code) {}

TShamrock::~TShamrock() {
  try {
    // The qualified name states what happens anyway: inside a destructor an override in a derived
    // class is no longer reached.
    TShamrock::Close();
  } catch (...) {
    spectro::DebugOutput("Shamrock Close() exception");
  }
}

// The library call is an argument of this function, so it has already returned when "called for"
// is logged. The second trace line appears after success alone.
void TShamrock::CheckApiResult(const QString& text, unsigned code) {
  LogDebug("TShamrock.CheckApiResult", "called for: " + text);
  if (code != SuccessCode) throw EShamrockError(text, code);
  spectro::DebugOutput(QString(30, QLatin1Char('>')) + text);
}

void TShamrock::Close() { CheckApiResult("ShamrockClose", ShamrockApi().ShamrockClose()); }

void TShamrock::Initialize() { CheckApiResult("ShamrockInitialize", ShamrockApi().ShamrockInitialize("")); }

void TShamrock::SetNumberPixels(int number) {
  CheckApiResult("ShamrockSetNumberPixels " + QString::number(number),
                 ShamrockApi().ShamrockSetNumberPixels(Device, number));
}

void TShamrock::SetPixelWidth(float width) {
  CheckApiResult("ShamrockSetPixelWidth " + spectro::ShortestSingle(width),
                 ShamrockApi().ShamrockSetPixelWidth(Device, width));
}

float TShamrock::GetWavelength() {
  float w = 0;
  CheckApiResult("ShamrockGetWavelength", ShamrockApi().ShamrockGetWavelength(Device, &w));
  return w;
}

void TShamrock::SetWavelength(float wavelength) {
  CheckApiResult("ShamrockSetWavelength " + spectro::ShortestSingle(wavelength),
                 ShamrockApi().ShamrockSetWavelength(Device, wavelength));
}

int TShamrock::GetNumberGratings() {
  int n = 0;
  CheckApiResult("ShamrockGetNumberGratings", ShamrockApi().ShamrockGetNumberGratings(Device, &n));
  return n;
}

int TShamrock::GetGrating() {
  int g = 0;
  CheckApiResult("ShamrockGetGrating", ShamrockApi().ShamrockGetGrating(Device, &g));
  return g;
}

void TShamrock::SetGrating(int Grating) {
  CheckApiResult("ShamrockSetGrating " + QString::number(Grating),
                 ShamrockApi().ShamrockSetGrating(Device, Grating));
}

void TShamrock::GetCalibration(std::vector<float>& CalibrationValues, int number) {
  if (number < 1) throw std::runtime_error("ShamrockGetCalibration: no values asked for");
  // Sized before the call because the library writes straight into the vector's memory. After a
  // refusal the caller's vector holds `number` values, not its former contents.
  CalibrationValues.assign(size_t(number), 0.0f);
  CheckApiResult("ShamrockGetCalibration",
                 ShamrockApi().ShamrockGetCalibration(Device, CalibrationValues.data(), number));
}

void TShamrock::GetPixelCalibrationCoefficients(float& a, float& b, float& c, float& d) {
  CheckApiResult("ShamrockGetPixelCalibrationCoefficients",
                 ShamrockApi().ShamrockGetPixelCalibrationCoefficients(Device, &a, &b, &c, &d));
}

void TShamrock::GetGratingInfo(int Grating, float& Lines, QString& Blaze) {
  char blaze[BlazeTextLength] = {};
  int home = 0;
  int offset = 0;
  CheckApiResult("ShamrockGetGratingInfo " + QString::number(Grating),
                 ShamrockApi().ShamrockGetGratingInfo(Device, Grating, &Lines, blaze, BlazeTextLength, &home, &offset));
  // The full buffer length goes along because a library may fill the buffer without a terminating
  // zero. `Blaze` keeps its old text if the call above throws.
  Blaze = spectro::TextFromBuffer(blaze, BlazeTextLength);
}

void TShamrock::GetCalibrationRange(float& Min, float& Max) {
  std::vector<float> values;
  GetCalibration(values, CalibrationRangeValues);
  // The vector has 1,024 entries here, so `front` and `back` exist and are pixels 0 and 1,023.
  Min = values.front();
  Max = values.back();
}
