/*
 * Gives each spectrometer setting a typed getter and setter over one section and key of an INI
 * file. Nothing is cached in this class: each call goes to the INI object, so a value set through
 * it is what the next read asks for. Opening requires the name of the current spectrograph,
 * because that name is itself the section holding the grating. The getters supply a default for a
 * missing key, often -1 for "not set", and the callers have to deal with it.
 */
#include "attachments/spectrometer/andor_settings.h"

#include <stdexcept>

#include "platform/folders.h"

namespace {
// Shared by the whole process and consulted when a settings object is built without a path.
QString gPathOverride;
const QString sAcq = "Acquisition";
}  // namespace

QString TAndorSettings::DefaultPath() {
  if (!gPathOverride.isEmpty()) return gPathOverride;
  return MakerFile(FileName);
}

// Affects objects constructed afterwards; one that is already open keeps its file. An empty path
// brings back the default location.
void TAndorSettings::SetSettingsPathOverride(const QString& path) { gPathOverride = path; }

TAndorSettings::TAndorSettings() { Open(DefaultPath()); }

TAndorSettings::TAndorSettings(const QString& path) { Open(path); }

void TAndorSettings::Open(const QString& path) {
  IniFile = std::make_unique<TAndorIniFile>(path);
  // Without this name the grating would be read from and written to a section with no name. Thrown
  // from the constructor, so no half-open settings object is left behind.
  if (Spectrograph().isEmpty()) throw std::runtime_error("No INI file for Spectrometer");
}

QString TAndorSettings::Spectrograph() const {
  return IniFile->ReadString("System", "CurrentSpectrograph", QString());
}

// The section is named by the value of CurrentSpectrograph, so each spectrograph keeps its own
// grating, and changing that name changes which grating is read.
int TAndorSettings::grating() const { return IniFile->ReadInteger(Spectrograph(), "CurrentGrating", -1); }
void TAndorSettings::Setgrating(int value) { IniFile->WriteInteger(Spectrograph(), "CurrentGrating", value); }

// Unlike the grating, this lives in a fixed section named "Spectrograph" and is shared by
// whichever spectrograph is current.
float TAndorSettings::Wavelength() const { return float(IniFile->ReadFloat("Spectrograph", "Wavelength", -1.0)); }
void TAndorSettings::SetWavelength(float value) { IniFile->WriteFloat("Spectrograph", "Wavelength", value); }

int TAndorSettings::TriggerMode() const { return IniFile->ReadInteger(sAcq, "TriggerMode", -1); }
void TAndorSettings::SetTriggerMode(int value) { IniFile->WriteInteger(sAcq, "TriggerMode", value); }

// Defaults to 1, meaning no binning, so a file without the key still gives a valid acquisition
// layout.
int TAndorSettings::HorizontalBinSize() const { return IniFile->ReadInteger("FVB", "HorizontalBin", 1); }
void TAndorSettings::SetHorizontalBinSize(int value) { IniFile->WriteInteger("FVB", "HorizontalBin", value); }

int TAndorSettings::AcquisitionMode() const { return IniFile->ReadInteger(sAcq, "AcquisitionMode", -1); }
void TAndorSettings::SetAcquisitionMode(int value) { IniFile->WriteInteger(sAcq, "AcquisitionMode", value); }

int TAndorSettings::ReadoutMode() const { return IniFile->ReadInteger(sAcq, "ReadoutMode", -1); }
void TAndorSettings::SetReadoutMode(int value) { IniFile->WriteInteger(sAcq, "ReadoutMode", value); }

int TAndorSettings::DataVShiftSpeed() const { return IniFile->ReadInteger(sAcq, "DataVShiftSpeed", -1); }
void TAndorSettings::SetDataVShiftSpeed(int value) { IniFile->WriteInteger(sAcq, "DataVShiftSpeed", value); }

int TAndorSettings::OutputAmplifier() const { return IniFile->ReadInteger(sAcq, "OutputAmplifier", -1); }
void TAndorSettings::SetOutputAmplifier(int value) { IniFile->WriteInteger(sAcq, "OutputAmplifier", value); }

int TAndorSettings::VertClockAmp() const { return IniFile->ReadInteger(sAcq, "VertClockAmp", 0); }
void TAndorSettings::SetVertClockAmp(int value) { IniFile->WriteInteger(sAcq, "VertClockAmp", value); }

// Kept as text: the services store an entry of HShiftTimes here, chosen by the readout index, and
// take the speed back from ReadoutIndex instead.
QString TAndorSettings::DataHShiftSpeed() const { return IniFile->ReadString(sAcq, "DataHShiftSpeed", QString()); }
void TAndorSettings::SetDataHShiftSpeed(const QString& value) { IniFile->WriteString(sAcq, "DataHShiftSpeed", value); }

// One number covers the speeds of both amplifiers, so it has a meaning only together with
// OutputAmplifier.
int TAndorSettings::ReadoutIndex() const { return IniFile->ReadInteger(sAcq, "ReadoutIndex", -1); }
void TAndorSettings::SetReadoutIndex(int value) { IniFile->WriteInteger(sAcq, "ReadoutIndex", value); }

int TAndorSettings::PreAmpGain() const { return IniFile->ReadInteger(sAcq, "PreAmpGain", 0); }
void TAndorSettings::SetPreAmpGain(int value) { IniFile->WriteInteger(sAcq, "PreAmpGain", value); }

// The key is plain "Gain", not the name of the method.
int TAndorSettings::EMGainLevel() const { return IniFile->ReadInteger(sAcq, "Gain", 0); }
void TAndorSettings::SetEMGainLevel(int value) { IniFile->WriteInteger(sAcq, "Gain", value); }

int TAndorSettings::NumberOfAccumulations() const { return IniFile->ReadInteger(sAcq, "NumberOfAccumulations", -1); }
void TAndorSettings::SetNumberOfAccumulations(int value) { IniFile->WriteInteger(sAcq, "NumberOfAccumulations", value); }

float TAndorSettings::AccumulateCycleTime() const { return float(IniFile->ReadFloat(sAcq, "AccumulateCycleTime", -1.0)); }
void TAndorSettings::SetAccumulateCycleTime(float value) { IniFile->WriteFloat(sAcq, "AccumulateCycleTime", value); }

// The default of -1 is not a usable size: the services refuse to lay out an acquisition until a
// series size has been stored.
int TAndorSettings::KineticSeriesSize() const { return IniFile->ReadInteger(sAcq, "NumberinKineticSeries", -1); }
void TAndorSettings::SetKineticSeriesSize(int value) { IniFile->WriteInteger(sAcq, "NumberinKineticSeries", value); }

float TAndorSettings::KineticCycleTime() const { return float(IniFile->ReadFloat(sAcq, "KineticCycleTime", -1.0)); }
void TAndorSettings::SetKineticCycleTime(float value) { IniFile->WriteFloat(sAcq, "KineticCycleTime", value); }

// Defaults to 0 where the two cycle times default to -1, so a test for "not set" differs between
// them.
float TAndorSettings::ExposureTime() const { return float(IniFile->ReadFloat(sAcq, "ExposureTime", 0.0)); }
void TAndorSettings::SetExposureTime(float value) { IniFile->WriteFloat(sAcq, "ExposureTime", value); }

// The default is a working temperature, not a marker: StartCooling sends it to the camera when the
// file has none.
int TAndorSettings::TargetTemperature() const { return IniFile->ReadInteger("System", "TargetTemperature", -20); }
void TAndorSettings::SetTargetTemperature(int value) { IniFile->WriteInteger("System", "TargetTemperature", value); }

int TAndorSettings::EMAdvanced() const { return IniFile->ReadInteger(sAcq, "EMAdvanced", 0); }
void TAndorSettings::SetEMAdvanced(int value) { IniFile->WriteInteger(sAcq, "EMAdvanced", value); }

int TAndorSettings::EMGainMode() const { return IniFile->ReadInteger(sAcq, "VelmarEMGainMode", -1); }
void TAndorSettings::SetEMGainMode(int value) { IniFile->WriteInteger(sAcq, "VelmarEMGainMode", value); }

// Any value but 0 counts as on. The default of -1 therefore means that a file without the key has
// the removal switched on.
bool TAndorSettings::CosmicRayRemoval() const { return IniFile->ReadInteger(sAcq, "CosmicRayRemoval", -1) != 0; }
void TAndorSettings::SetCosmicRayRemoval(bool value) { IniFile->WriteInteger(sAcq, "CosmicRayRemoval", value ? 1 : 0); }

int TAndorSettings::CountConvertMode() const { return IniFile->ReadInteger("Count Convert", "Mode", -1); }
void TAndorSettings::SetCountConvertMode(int value) { IniFile->WriteInteger("Count Convert", "Mode", value); }

float TAndorSettings::CountConvertWavelength() const { return float(IniFile->ReadFloat("Count Convert", "Wavelength", 0.0)); }
void TAndorSettings::SetCountConvertWavelength(float value) { IniFile->WriteFloat("Count Convert", "Wavelength", value); }

// Reads the numbered pairs Lines1/Blaze1, Lines2/Blaze2 and so on, up to MaxGratingTable. Entry 0
// of the result is grating 1, and a file without the table gives an empty vector.
std::vector<TGratingTableEntry> TAndorSettings::GratingTable() const {
  std::vector<TGratingTableEntry> table;
  for (int n = 1; n <= MaxGratingTable; ++n) {
    const QString lines = "Lines" + QString::number(n);
    // The first missing number ends the table: with Lines1, Lines2 and Lines4 present, two entries
    // come back. Stopping at the gap keeps position and grating number in step.
    if (!IniFile->ValueExists("Grating Table", lines)) break;
    TGratingTableEntry e;
    e.nLines = IniFile->ReadInteger("Grating Table", lines, 0);
    // A missing blaze does not end the table; the entry is kept with 0.
    e.nBlaze = IniFile->ReadInteger("Grating Table", "Blaze" + QString::number(n), 0);
    table.push_back(e);
  }
  return table;
}
