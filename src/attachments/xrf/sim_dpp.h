#pragma once
// The simulated pulse processor: a demo device behind the library interface of dpp_api.h.
//
// It counts in program time (the clock seam) while its USB device is open and not paused: every
// channel at its rate (counts per second, settable), and a fast and a slow count whose ratio is
// the dead time. Its configuration goes to and from a text file whose line count is settable;
// line 9 holds the channel count ("MCA1024"), lines 14 and 20 the gain pair. Reading a file back
// takes the channel count from line 9 and sending it makes it the device's.
//
// For tests: the device count (0 included), a forced channel count for the data read (larger
// than the buffer, 0, negative), forced fast and slow counts, any call failing with a code of
// choice from its n-th use on, and a log of every call with its arguments.
#include <QHash>
#include <QSet>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

#include "attachments/xrf/dpp_api.h"

class TSimDpp : public TDppApi {
public:
  TSimDpp();

  // ---- settings -----------------------------------------------------------------------------
  int nDevices = 1;
  int nConfigLines = 43;       // lines of the configuration file it writes
  int nChannels = 1024;        // the device's channel count
  QString sCoarseGain = "15";  // line 14 of its configuration
  QString sFineGain = "8031";  // line 20
  double fFastRate = 12000;    // fast counts per second
  double fSlowRate = 10800;    // slow counts per second
  // Counts per second of a channel (of `channels`); the default is a few peaks on a background.
  std::function<double(int channel, int channels)> Rate;
  std::optional<int> ForcedChannels;                      // result of every data read
  std::optional<std::pair<uint32_t, uint32_t>> ForcedStatus;  // fast and slow count
  // `call` answers `code` from its `fromUse`-th use on (1: the next one).
  void Fail(const QString& call, int code, int fromUse = 1);
  void Heal(const QString& call);

  // ---- what happened ------------------------------------------------------------------------
  QStringList Calls;  // "OpenDppApi()", "PauseDppData(1,1)", ...
  QStringList CallNames() const;
  int OpenHandles() const { return handles.size(); }
  bool UsbOpen() const { return bUsbOpen; }
  bool Paused() const { return bPaused; }
  qint64 LiveMs();             // program time counted since the last clear
  QString LastConfigRead;      // the file the last GetConfigFromFile read
  QStringList LastConfigLines; // its lines
  QString sPendingGainCoarse, sPendingGainFine;
  // The count of a channel after `liveMs` of counting (the same formula the device uses).
  int32_t CountAt(int channel, qint64 liveMs) const;

  // ---- the library --------------------------------------------------------------------------
  TDppHandle OpenDppApi() override;
  int OpenUSBDevice(TDppHandle dpp) override;
  int GetStatusStruct(TDppHandle dpp, int device, TDppStatusStruct& status) override;
  int PauseDppData(TDppHandle dpp, int pause) override;
  int ClearDppData(TDppHandle dpp, int clear) override;
  int GetConfigFromDpp(TDppHandle dpp) override;
  int SaveConfigToFile(TDppHandle dpp, const QString& path, int options) override;
  int GetConfigFromFile(TDppHandle dpp, const QString& path, int options, int kind) override;
  int SendConfigToDpp(TDppHandle dpp) override;
  int GetDppData(TDppHandle dpp, TDppDataBuffer& buffer) override;
  int GetStatusBuffer(TDppHandle dpp, int refresh, TDppStatusBuffer& buffer) override;
  int CloseUSBDevice(TDppHandle dpp) override;
  int CloseDppApi(TDppHandle dpp) override;

  static constexpr int kErrNoHandle = -10;
  static constexpr int kErrNoDevice = -11;
  static constexpr int kErrFile = -12;

private:
  // Logs the call; the error code when it is to fail or its object is unknown, else 0.
  int Enter(const QString& call, const QString& args, TDppHandle dpp, bool needsDevice);
  void Advance();
  QHash<QString, std::pair<int, int>> failures;  // call -> (code, from use)
  QHash<QString, int> uses;
  QSet<TDppHandle> handles;
  TDppHandle nNextHandle = 1;
  bool bUsbOpen = false;
  bool bPaused = false;
  qint64 nLiveMs = 0;
  qint64 nLastMs = 0;
  int nPendingChannels = 0;
};

// The simulated pulse processor that answers when no other library is installed.
TSimDpp& SimulatedDpp();
