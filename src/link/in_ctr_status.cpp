// Controller status bytes 4 and 5 (error and failure codes) and their texts, the move of the filter
// changers to their safe positions, and the detection head's driver-board identity.
#include "link/in_ctr.h"
#include "link/in_ctr_env.h"
#include "platform/numfmt.h"
#include "platform/prompts.h"

namespace env = in_ctr_env;

namespace {

// The codes have gaps, so each row carries its own number and the tables are searched, not
// indexed.
struct TCodeText {
  int nCode;
  const char* sText;
};

// Error codes of status byte 4.
const TCodeText kErrors[] = {
    {0, "None"},
    {1, "Attempt to move lift while not on position"},
    {5, "Attempt to change position while lift is not down"},
    {6, "Attempt to operate shutter while lamp is off"},
    {7, "Attempt to operate IR-LED while lamp is on"},
    {8, "Attempt to turn off lamp while shutter is open"},
    {9, "Attempt to turn on lamp while IR-LED is on"},
    {11, "Attempt to operate Cal. LED and turntable"},
    {12, "Command not allowed while lid is raised"},
    {13, "Attempt to heat while thermal failure condition is present"},
    {14, "Attempt to operate nitrogen and vacuum simultaneously"},
    {15, "Illegal command for VUSK driver board"},
    {16, "SPI communication to VUSK driver board error"},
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
    {120, "Updatecritical write update error"},
    {121, "No pulsing board installed"},
    {122, "ADC value out of range"},
    {123, "Unknown EEprom table"},
    {124, "No VUSK driver board"},
};

// Failure codes of status byte 5.
const TCodeText kFailures[] = {
    {0, "None"},
    {1, "Failure during heating"},
    {2, "Time-out while searching for next position"},
    {3, "Time-out while changing lift state"},
    {4, "Time-out while scanning monochromator / encoder"},
    {5, "Thermal failure"},
    {6, "Lamp failure during OSL or bleaching (not yet implemented)"},
    {7, "End stop encountered during monochromator / encoder scan"},
    {8, "Turntable position error - position 1 marker not found,"},
    {9, "Unable to locate a hole on an SGLL disc"},
    {10, "Unable to locate a disc using the SGLL equipment"},
    {11, "Unable to complete the requested irradiation"},
    {12, "EEprom failure"},
    {13, "Filter changer timeout"},
    {14, "Detector changer timeout"},
    {17, "Beta irradiator is not turning off"},
    {128, "VUSK base unit error"},
    {129, "VUSK lower filter changer error"},
    {130, "VUSK upper filter changer error"},
    {131, "VUSK detector changer error"},
    {132, "VUSK master error"},
    {133, "Lower filter changer position is wrong"},
    {134, "Upper filter changer  position is wrong"},
    {135, "Detector position is wrong"},
    {136, "PMT signal switch in wrong position"},
};

// The array size is deduced from the table, so rows can be added without keeping a count. A code
// without a row, such as 10 in `kErrors`, gives "Unknown error".
template <size_t N>
QString Lookup(const TCodeText (&table)[N], int code) {
  for (const TCodeText& e : table)
    if (e.nCode == code) return QString::fromLatin1(e.sText);
  return QStringLiteral("Unknown error");
}

}  // namespace

QString TIn_Ctr::ErrorText(int code) { return Lookup(kErrors, code); }
// Bytes 4 and 5 number their codes separately: 5 is a lift error in the first table and "Thermal
// failure" in this one, so the two lookups must not be swapped.
QString TIn_Ctr::FailureText(int code) { return Lookup(kFailures, code); }

// Runs before each controller command and stops everything on a code above 0. ReadStatusByte
// starts from -1, so a read that got no reply is not reported as an error code here; the re-send
// logic has already raised its own stop.
void TIn_Ctr::ReadQNError() {
  if (!bTrapErrors) return;
  env::Debug("TIn_Ctr.ReadQNError", QStringLiteral("called"));
  const bool silent = bSilent;
  bSilent = true;
  // The break is set after both reads: set between them it would end the read of byte 5 before
  // its reply, and the failure code would be lost.
  QString fatal;  // the report of the last code that is not 0
  nQNError4 = ReadStatusByte(4);
  if (nQNError4 > 0) fatal = QStringLiteral("Byte 4 - Error #%1 :").arg(nQNError4) + ErrorText(nQNError4);
  nQNError5 = ReadStatusByte(5);
  // With 12 in byte 4 and 5 in byte 5 the stop reports only "Byte 5 - Error #5 :Thermal failure",
  // while both codes stay in their fields.
  if (nQNError5 > 0) fatal = QStringLiteral("Byte 5 - Error #%1 :").arg(nQNError5) + FailureText(nQNError5);
  if (nQNError4 > 0 || nQNError5 > 0) Stop.Fatal(fatal);
  bSilent = silent;
}

// The milder counterpart of ReadQNError: codes are recorded as minor errors naming `operation`,
// and the caller decides what to do. It tests for any value other than 0, so the -1 of an
// unanswered read counts as a warning too. False also comes back when error trapping is off.
bool TIn_Ctr::ReadQNWarning(const QString& operation) {
  if (!bTrapErrors) return false;
  env::Debug("TIn_Ctr.ReadQNWarning", QStringLiteral("called"));
  const bool silent = bSilent;
  bSilent = true;
  bool result = false;
  const int b4 = ReadStatusByte(4);
  if (b4 != 0) {
    RecordMinorError(QStringLiteral("Status byte 4 = %1 in ").arg(b4) + operation);
    result = true;
  }
  const int b5 = ReadStatusByte(5);
  if (b5 != 0) {
    RecordMinorError(QStringLiteral("Status byte 5 = %1 in ").arg(b5) + operation);
    result = true;
  }
  bSilent = silent;
  return result;
}

bool TIn_Ctr::SelectSafeFlts() {
  if (!env::FltChanger()) return true;
  const int lower = env::SafeFltPos(1);
  const int upper = env::SafeFltPos(2);
  // Both positions are checked before either changer moves, so an undefined one leaves both where
  // they are.
  if (lower >= 1 && lower <= 4 && upper >= 1 && upper <= 4) {
    Send(QStringLiteral("FS 1 %1").arg(lower));
    // Waits for the first changer to finish before the second is told to move.
    Send(QStringLiteral("#RS"));
    Send(QStringLiteral("FS 2 %1").arg(upper));
    Send(QStringLiteral("#RS"));
    // True means that both positions were valid. After a break Send drops the lines, and the
    // result is still true.
    return true;
  }
  ShowError(QStringLiteral("Safe filter position is undefined"));
  return false;
}

void TIn_Ctr::ReadVUSKinfo(int& cpldVersion, int& serialNumber) {
  env::Debug("TIn_Ctr.ReadVUSKinfo", QStringLiteral("called"));
  cpldVersion = 0;
  serialNumber = 0;
  // Taken before the query, because a time-out inside it raises a stop that must be undone below.
  const TStopFlags before = StopFlags();
  GetMultipleParams(QStringLiteral("SP 32"), 8);
  const bool timedOut = bQueryTimedOut;
  // A head without a driver board may not answer at all: that is the information box below,
  // not a stop of everything.
  if (timedOut) RestoreStopFlags(before);
  int v[8] = {};
  // A break can end the wait early, so the count is checked before the parameters are used. The
  // loop below gives up at the first reply that is not a number.
  bool ok = !timedOut && nParamsRead >= 8;
  for (int i = 0; ok && i < 8; ++i) ok = ReplyToInt(sMultipleParams[size_t(i)], v[i]);
  // The reply must begin with the 32 that was asked for and end with a value other than 0 to be
  // accepted.
  if (ok && v[0] == 32 && v[7] != 0) {
    cpldVersion = v[1] & 255;
    if ((v[2] & 255) == 255) {
      serialNumber = 0;
    } else {
      // Two byte pairs, high byte first, are joined as decimal groups: 1, 2, 3, 4 give 258 * 10000
      // + 772 = 2580772. The largest result, with the first byte at most 254, fits an int.
      serialNumber = ((v[2] & 255) * 256 + (v[3] & 255)) * 10000 + (v[4] & 255) * 256 + (v[5] & 255);
    }
    return;
  }
  // Reached on each failed path with both outputs still 0, so callers can tell failure by a
  // version of 0 only if no board reports that version.
  ShowMessage(QStringLiteral("Cannot read VUSK driver board info"));
}
