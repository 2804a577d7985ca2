/*
 * Turns controller codes, status bits and tab identifiers into the texts the window shows. The
 * error and failure lookups search constant maps and report separately whether the code lies in a
 * displayed range, so a gap in a table can be told from a code outside it. Bit and tab captions
 * come from arrays indexed directly behind a bounds check. An unknown code or index gives an empty
 * string; only the group caption formats whatever number it gets.
 */
#include "console/main_window/helmdeck_texts.h"

#include <map>

namespace {

// The window's own table of error codes (status byte 4). Texts as the reader's documentation
// writes them, spelling included.
const std::map<int, const char*>& ErrorTable() {
  // Built on the first call and kept for the rest of the run. A map suits the gaps: 2 to 4, 10,
  // 101 to 109 and 117 have no entry although they lie in the displayed ranges.
  static const std::map<int, const char*> t = {
      {1, "Attempt to move lift while not in position"},
      {5, "Attempt to change position while lift is not down"},
      {6, "Attempt to operate shutter while lamp is off"},
      {7, "Attempt to operate IR-LED while lamp is on"},
      {8, "Attempt to turn off lamp while shutter is open"},
      {9, "Attempt to turn on lamp while IR-LED is on"},
      {11, "Attempt to operate Cal. LED and turntable"},
      {12, "Command not allowed while lid is raised"},
      {13, "Attempt to heat while thermal failure condition is present"},
      {14, "Attempt to operate nitrogen and vacuum simultaniously"},
      {15, "Not a valid command when combi board is installed"},
      {100, "Unknown command"},
      {110, "Invalid or missing command parameters"},
      {111, "Command not allowed while hardware is active"},
      {112, "Invalid command parameter value"},
      {113, "Attempt to scan monochromator or encoder without first initializing"},
      {114, "Attempt to locate a turntable position without first resetting the turntable"},
      {115, "Turntable not on position"},
      {116, "Command not allowed without valid password"},
      {118, "Encoder move not allowed"},
      {119, "Invalid update checksum"},
      {120, "Update critical write update error"},
      {121, "No pulsing board installed"},
  };
  return t;
}

// Failure codes (status byte 5).
const std::map<int, const char*>& FailureTable() {
  static const std::map<int, const char*> t = {
      {1, "Failure during heating"},
      {2, "Time-out while searching for next position"},
      {3, "Time-out while changing lift state"},
      {4, "Time-out while scanning monochromator / encoder"},
      {5, "Thermal failure during heating"},
      {6, "Lamp failure during OSL or bleaching"},
      {7, "End stop encountered during monochromator / encoder scan"},
      {8, "Turntable position error - position 1 marker not found, or in wrong place"},
      {9, "No XY system"},
      {11, "Failure while setting the laser power"},
      {128, "OSL head base unit error"},
      {129, "Filter changer 1 error"},
      {130, "Filter changer 2 error"},
      {131, "Detector changer error"},
  };
  return t;
}

// Uses find() because the map is constant and a missing code must not add an entry.
QString Lookup(const std::map<int, const char*>& table, int code) {
  auto it = table.find(code);
  return it == table.end() ? QString() : QString::fromUtf8(it->second);
}

}  // namespace

QString HelmdeckErrorText(int code, bool* bInRange) {
  // The range test does not depend on the table: code 10 sets true and code 50 sets false, yet
  // both return "". A text added outside these limits needs the limits widened too.
  if (bInRange) *bInRange = (code >= 1 && code <= 15) || (code >= 100 && code <= 121);
  return Lookup(ErrorTable(), code);
}

QString HelmdeckFailureText(int code, bool* bInRange) {
  // Code 10 is in range without a text; 12 to 127 are out of range.
  if (bInRange) *bInRange = (code >= 1 && code <= 11) || (code >= 128 && code <= 131);
  return Lookup(FailureTable(), code);
}

QString StatusBitCaption(int byte, int bit) {
  // Rows are bytes and columns are bits, so the empty strings must stay to keep "Nitrogen On" at
  // byte 2, bit 4.
  static const char* const captions[4][8] = {
      {"Turntable running", "On Position", "On Position 1", "Lift motor running", "Lift Up",
       "Lift Down", "Heater relay closed", "Thermal Failure"},
      {"Vacuum On", "Vacuum Ready", "Irradiator On", "IR Diodes On", "Calibration LED On",
       "Blue Diodes On", "Lamp On", "Shutter Open"},
      {"", "", "", "", "Nitrogen On", "Lid Open", "X-ray ready for use", "Beta source On"},
      {"Low end stop Y", "High end stop Y", "Encoder 0 running", "Low end stop X",
       "High end stop X", "Encoder 1 running", "Command Running", "IR or Blue failure"},
  };
  if (byte < 0 || byte > 3 || bit < 0 || bit > 7) return QString();
  return QString::fromUtf8(captions[byte][bit]);
}

QString StatusGroupCaption(int byte) { return QStringLiteral("Status Byte %1").arg(byte); }

QString HelmdeckTabCaption(THelmdeckTabId tab) {
  // Must follow the order of THelmdeckTabId. One caption too many fails to compile, but one too
  // few leaves a null pointer that shows as an empty caption.
  static const char* const captions[HelmdeckTabCount] = {
      "Connection",     "Services",           "Dialogue",
      "Reader Settings", "Pulse Option",      "Linearisation",
      "Dead time correction", "VUSK driver board functions", "Basic calibration setup",
  };
  const int i = static_cast<int>(tab);
  return i >= 0 && i < HelmdeckTabCount ? QString::fromUtf8(captions[i]) : QString();
}
