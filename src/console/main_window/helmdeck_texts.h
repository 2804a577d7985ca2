#pragma once
// Fixed texts of the main window: its own code-to-text tables for the controller's error and
// failure codes (they differ in places from the controller link's tables), the captions of the
// status-byte check boxes, the tab captions and the window's messages.
#include <QString>
#include <QStringList>

// Error code of status byte 4. `bInRange` (when given) tells whether the code lies in one of the
// ranges the window shows (1..15, 100..121); a code in range without a text gives "".
QString HelmdeckErrorText(int code, bool* bInRange = nullptr);
// Failure code of status byte 5; ranges 1..11 and 128..131.
QString HelmdeckFailureText(int code, bool* bInRange = nullptr);

// Caption of the check box of `bit` (0..7) of status byte `byte` (0..3); byte 2 bits 0..3 have
// none (they form the data acquisition code).
QString StatusBitCaption(int byte, int bit);
// Caption of the group box of status byte `byte` (0..3): "Status Byte 0" ..
QString StatusGroupCaption(int byte);

// The tabs of the page control, in their order.
enum class THelmdeckTabId {
  Connection = 0,
  Services,
  Dialogue,
  ReaderSettings,
  PulseOption,
  Linearisation,
  DeadTime,
  VuskDriver,
  BasicCalibration,
};
constexpr int HelmdeckTabCount = 9;
QString HelmdeckTabCaption(THelmdeckTabId tab);

namespace HelmdeckText {
inline const char* const DesignCaption = "Velmar TL/OSL Helmdeck   V4.51";
inline const char* const StatusNotConnected = "Quenta Status: Not Connected";
inline const char* const StatusConnected = "Quenta Status: Connected";
inline const char* const StatusError = "Quenta Status: Error ";
inline const char* const StatusFailure = "Quenta Status: Failure ";
inline const char* const StatusNoResponse = "Quenta Status: No Response";
inline const char* const NoAnswerAdvice =
    "The Quenta does not answer: the operation was ended. Check that the Quenta is switched on "
    "and connected; the next command is sent as usual.";
inline const char* const ConnectCaption = "&Connect to Quenta";
inline const char* const DisconnectCaption = "Dis&connect from Quenta";
inline const char* const NoComPorts = "No valid COM ports found on this system";
inline const char* const PortChoiceInvalid =
    "Previous choice of COM port was invalid.\r\nFirst available COM port chosen instead.";
inline const char* const Initialising = "Initialising...";
inline const char* const Disconnecting = "Disconnecting...";
inline const char* const Closing = "Closing this program...";
inline const char* const ConnectFirst = "Connect to the Quenta first";
inline const char* const WaitingToComplete = "Waiting To Complete The Command";
inline const char* const CannotReadDriverInfo = "Cannot read VUSK driver board info";
inline const char* const SaveLogTitle = "Save Log";
inline const char* const SaveLogFilter = "logfiles (*.txt)|*.txt";
inline const char* const Baud9600 = "Baud rate: 9600";
inline const char* const Baud57600 = "Baud rate: 57600";
inline const char* const ComDelayUs = "&Com port output delay (\u00b5s):";
inline const char* const ComDelayMs = "&Com port output delay (ms):";
inline const char* const SafeFilterQuestion =
    "Do you want to go to safe filter position?\r\nSafe lower filter pos: %d\r\n"
    "Safe upper filter pos: %d";
inline const char* const GoSafeFilter = "Go to safe filter position";
inline const char* const SafeFilterUndefined = "Safe filter position must be defined in Runwright";
inline const char* const SpiError = "SPI communication error";
inline const char* const Sending = "Sending: ";
inline const char* const Start = "S&tart";
inline const char* const Stop = "Sto&p";
}  // namespace HelmdeckText
