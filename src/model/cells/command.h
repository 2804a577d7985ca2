#pragma once
// `TpxCommand`: the base of every measurement command (TL, OSL, pulsed OSL and the others). Its
// fields go into the header of each data record the command produces; the sample's history lives
// in the owned `RunInfo`.
#include <QString>
#include <cstdint>
#include <memory>

#include "model/cells/dia_class.h"
#include "model/cells/run_options.h"

class TpxCommand : public TpxCO {
public:
  // The cell-operation defaults, an empty Name, a new RunInfo, every command field 0.
  TpxCommand();
  ~TpxCommand() override;

  std::unique_ptr<TpxRunOptions> RunInfo;  // never null
  QString SampleName;      // written, never read (the runner fills it)
  int NPoints = 0;         // data channels of the curve
  uint8_t LType = 0;       // luminescence type code
  float Low = 0;
  float High = 0;
  float Rate = 0;
  float Temperature = 0;
  uint8_t DUnit = 0;       // <100 photomultiplier, 100..199 EMCCD, 200..254 spectrometer, 255 PMT
  float ExNoiseF = 0;      // excess noise factor of the detector
  uint16_t Flt1 = 0;       // lower filter ID
  uint16_t Flt2 = 0;       // upper filter ID
  uint8_t LightSource = 0; // light-source code
  int FocWL = 0;           // EMCCD focus wavelength, nm
  float FocHeight = 0;     // EMCCD focus height
  int Grating = 0;         // spectrometer grating number
  float Wavelength = 0;    // spectrometer centre wavelength, nm

  // Nitrogen keys, the run information, then "NPoints" (0), "Rate" (5.0), "Low" (0.0),
  // "High" (450.0), "Temperature" (0.0), "LType" (0), "ExNoiseFact" (1.0), "Filter1" (1),
  // "Filter2" (0), "DetectorUnit" (1), "Lightsource" (0).
  void TFRead(TpxSection& nFPtr, const QString& sSec) override;
  // Nitrogen keys, run information, "NPoints", "Rate", "Low", "High", "Temperature", "SampleName",
  // "LType", "DetectorUnit", "ExNoiseFact", "Filter1", "Filter2", "DetectorUnit" once more (which
  // moves it behind "Filter2") and "Lightsource".
  void TFWrite(TKeyWriter& nFPtr, const QString& sSec) override;
  std::unique_ptr<TpxCO> NewInstance() const override;
  // The cell-operation part, NPoints, LType, Low, High, Rate, Temperature, DUnit, ExNoiseF, Flt1,
  // Flt2, LightSource and the run information (not SampleName nor the focus and spectrometer
  // fields, which the kinds that use them copy). Source must be a measurement command.
  void Assign(const TpxCO& Source) override;

  // Detection-unit classes.
  bool EMCCDUnit() const { return DUnit >= 100 && DUnit <= 199; }
  bool SpectrometerUnit() const { return DUnit >= 200 && DUnit <= 254; }
};
