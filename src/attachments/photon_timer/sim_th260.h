#pragma once
// The simulated TimeHarp 260: a demo device behind the library interface of th260_lib.h.
//
// A measurement produces records at a settable rate in program time until its acquisition time
// has passed (it ends by itself) or it is stopped; each record is its sequence number (32 bits,
// counted over every measurement since the device was made), so a stream with a gap or a
// duplicate shows at once. Records stay in the FIFO until read, after the stop too; a new
// measurement does not empty it. For tests: every call recorded and refusable from its n-th use
// on, the serial number, the base resolution, the rates, a FIFO-full flag at a chosen
// `TH260_GetFlags` call, and a read count the library misreports.
#include <QByteArray>
#include <QHash>
#include <QSet>
#include <QStringList>
#include <optional>

#include "attachments/photon_timer/th260_lib.h"

class TSimTH260 : public TTH260Lib {
public:
  // ---- settings -----------------------------------------------------------------------------
  QSet<int> Devices{0};          // device indices that exist
  QByteArray sSerial = "01044771";
  double fBaseResolution = 250.0;  // ps
  double fRecordRate = 50000;    // records per second while measuring
  int nSyncRate = 10000000;
  int nCountRate = 48211;
  std::optional<int> FifoFullAtCall;  // the n-th GetFlags call (from 1) reports a full FIFO
  std::optional<int> ForcedReadCount; // what every FIFO read reports as read
  void Fail(const QString& call, int code, int fromUse = 1);
  void Heal(const QString& call) { failures.remove(call); }

  // ---- what happened ------------------------------------------------------------------------
  QStringList Calls;
  QStringList CallNames() const;
  QSet<int> OpenDevices;
  bool Measuring() const { return bMeasuring; }
  int nTacq = 0;                 // acquisition time of the last start
  uint64_t Produced();           // records produced so far (all measurements)
  uint64_t Read() const { return nRead; }

  // ---- the library --------------------------------------------------------------------------
  int TH260_OpenDevice(int dev, QByteArray& serial) override;
  int TH260_CloseDevice(int dev) override;
  int TH260_Initialize(int dev, int mode) override;
  int TH260_SetSyncDiv(int dev, int div) override;
  int TH260_SetSyncEdgeTrg(int dev, int levelMv, int edge) override;
  int TH260_SetInputEdgeTrg(int dev, int channel, int levelMv, int edge) override;
  int TH260_SetSyncChannelOffset(int dev, int offsetPs) override;
  int TH260_SetInputChannelOffset(int dev, int channel, int offsetPs) override;
  int TH260_SetInputChannelEnable(int dev, int channel, int enable) override;
  int TH260_SetMeasControl(int dev, int control, int startEdge, int stopEdge) override;
  int TH260_GetBaseResolution(int dev, double& resolutionPs, int& binSteps) override;
  int TH260_StartMeas(int dev, int tacqMs) override;
  int TH260_StopMeas(int dev) override;
  int TH260_GetMeasEnded(int dev, int& ended) override;
  int TH260_GetSyncRate(int dev, int& rate) override;
  int TH260_GetCountRate(int dev, int channel, int& rate) override;
  int TH260_GetFlags(int dev, int& flags) override;
  int TH260_ReadFiFo(int dev, uint32_t* buffer, int count, int& nActual) override;

  static constexpr int kErrNoDevice = -1;
  static constexpr int kErrNotOpen = -2;

private:
  int Enter(const QString& call, const QString& args, int dev, bool needsOpen = true);
  void Produce();
  QHash<QString, std::pair<int, int>> failures;
  QHash<QString, int> uses;
  bool bMeasuring = false;
  qint64 nStartMs = 0, nEndMs = 0;
  uint64_t nBase = 0, nProduced = 0, nRead = 0;
  int nFlagCalls = 0;
};

TSimTH260& SimulatedTH260();
