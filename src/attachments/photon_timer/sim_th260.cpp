/*
 * Models the FIFO with counters instead of stored records: `nProduced` grows with program time,
 * `nRead` follows it, and a read makes up the values between them. Nothing runs in the background;
 * `Produce` works out the count when a call passes through `Enter`, so it is current before a
 * method changes the measurement state. `Enter` also logs the call, counts its uses and decides on
 * refusal. The measurement state is shared by all device indices.
 */
#include "attachments/photon_timer/sim_th260.h"

#include <algorithm>
#include <cmath>

#include "platform/clock.h"

void TSimTH260::Fail(const QString& call, int code, int fromUse) {
  // Uses are counted from now: after 3 calls, a `fromUse` of 2 refuses from the 5th on, so the
  // next one still passes.
  failures.insert(call, {code, uses.value(call) + (fromUse > 0 ? fromUse : 1)});
}

QStringList TSimTH260::CallNames() const {
  QStringList names;
  for (const QString& c : Calls) names << c.left(c.indexOf('('));
  return names;
}

int TSimTH260::Enter(const QString& call, const QString& args, int dev, bool needsOpen) {
  Calls << call + "(" + QString::number(dev) + (args.isEmpty() ? QString() : "," + args) + ")";
  Produce();
  const int use = ++uses[call];
  const auto f = failures.constFind(call);
  // A refusal set by `Fail` comes before the device checks, and a refused call counts as a use
  // too.
  if (f != failures.constEnd() && use >= f->second) return f->first;
  if (!Devices.contains(dev)) return kErrNoDevice;
  if (needsOpen && !OpenDevices.contains(dev)) return kErrNotOpen;
  return 0;
}

void TSimTH260::Produce() {
  if (!bMeasuring) return;
  // The end time caps the count, as `bMeasuring` stays true after a measurement ends by itself.
  const qint64 until = std::min(Clock().NowMs(), nEndMs);
  if (until <= nStartMs) return;
  // Counted from the start each time, so rounding does not add up: 50000 per second for 20 ms
  // gives 1000 records.
  nProduced = nBase + uint64_t(std::floor(fRecordRate * double(until - nStartMs) / 1000.0));
}

uint64_t TSimTH260::Produced() {
  Produce();
  return nProduced;
}

int TSimTH260::TH260_OpenDevice(int dev, QByteArray& serial) {
  if (int e = Enter("TH260_OpenDevice", QString(), dev, false)) return e;
  OpenDevices.insert(dev);
  serial = sSerial.left(kTH260SerialLength);
  return 0;
}

int TSimTH260::TH260_CloseDevice(int dev) {
  // Does without the device checks of `Enter`, so closing an index that does not exist or is not
  // open gives 0.
  Calls << QString("TH260_CloseDevice(%1)").arg(dev);
  const int use = ++uses["TH260_CloseDevice"];
  const auto f = failures.constFind("TH260_CloseDevice");
  if (f != failures.constEnd() && use >= f->second) return f->first;
  if (dev == 0) {
    Produce();
    bMeasuring = false;
  }
  OpenDevices.remove(dev);
  return 0;
}

int TSimTH260::TH260_Initialize(int dev, int mode) {
  return Enter("TH260_Initialize", QString::number(mode), dev);
}
int TSimTH260::TH260_SetSyncDiv(int dev, int div) {
  return Enter("TH260_SetSyncDiv", QString::number(div), dev);
}
int TSimTH260::TH260_SetSyncEdgeTrg(int dev, int levelMv, int edge) {
  return Enter("TH260_SetSyncEdgeTrg", QString("%1,%2").arg(levelMv).arg(edge), dev);
}
int TSimTH260::TH260_SetInputEdgeTrg(int dev, int channel, int levelMv, int edge) {
  return Enter("TH260_SetInputEdgeTrg", QString("%1,%2,%3").arg(channel).arg(levelMv).arg(edge), dev);
}
int TSimTH260::TH260_SetSyncChannelOffset(int dev, int offsetPs) {
  return Enter("TH260_SetSyncChannelOffset", QString::number(offsetPs), dev);
}
int TSimTH260::TH260_SetInputChannelOffset(int dev, int channel, int offsetPs) {
  return Enter("TH260_SetInputChannelOffset", QString("%1,%2").arg(channel).arg(offsetPs), dev);
}
int TSimTH260::TH260_SetInputChannelEnable(int dev, int channel, int enable) {
  return Enter("TH260_SetInputChannelEnable", QString("%1,%2").arg(channel).arg(enable), dev);
}
int TSimTH260::TH260_SetMeasControl(int dev, int control, int startEdge, int stopEdge) {
  return Enter("TH260_SetMeasControl", QString("%1,%2,%3").arg(control).arg(startEdge).arg(stopEdge), dev);
}

int TSimTH260::TH260_GetBaseResolution(int dev, double& resolutionPs, int& binSteps) {
  if (int e = Enter("TH260_GetBaseResolution", QString(), dev)) return e;
  resolutionPs = fBaseResolution;
  binSteps = 1;
  return 0;
}

int TSimTH260::TH260_StartMeas(int dev, int tacqMs) {
  if (int e = Enter("TH260_StartMeas", QString::number(tacqMs), dev)) return e;
  nTacq = tacqMs;
  // Numbering goes on from earlier measurements: after 1000 records, 0 to 999, the next one is
  // 1000.
  nBase = nProduced;
  nStartMs = Clock().NowMs();
  nEndMs = nStartMs + tacqMs;
  bMeasuring = true;
  return 0;
}

int TSimTH260::TH260_StopMeas(int dev) {
  if (int e = Enter("TH260_StopMeas", QString(), dev)) return e;
  bMeasuring = false;
  return 0;
}

int TSimTH260::TH260_GetMeasEnded(int dev, int& ended) {
  if (int e = Enter("TH260_GetMeasEnded", QString(), dev)) return e;
  // Without the first test a board that was never started would report an ended measurement.
  ended = nEndMs > 0 && Clock().NowMs() >= nEndMs ? 1 : 0;
  return 0;
}

int TSimTH260::TH260_GetSyncRate(int dev, int& rate) {
  if (int e = Enter("TH260_GetSyncRate", QString(), dev)) return e;
  rate = nSyncRate;
  return 0;
}

int TSimTH260::TH260_GetCountRate(int dev, int channel, int& rate) {
  if (int e = Enter("TH260_GetCountRate", QString::number(channel), dev)) return e;
  rate = nCountRate;
  return 0;
}

int TSimTH260::TH260_GetFlags(int dev, int& flags) {
  if (int e = Enter("TH260_GetFlags", QString(), dev)) return e;
  ++nFlagCalls;
  // The flag shows in one call only; refused calls do not advance `nFlagCalls`.
  flags = FifoFullAtCall && nFlagCalls == *FifoFullAtCall ? TH260_FLAG_FIFOFULL : 0;
  return 0;
}

int TSimTH260::TH260_ReadFiFo(int dev, uint32_t* buffer, int count, int& nActual) {
  nActual = 0;
  if (int e = Enter("TH260_ReadFiFo", QString::number(count), dev)) return e;
  const uint64_t available = nProduced - nRead;
  // With 1000 produced, 900 read and a count of 512, n is 100 and the values are 900 to 999; a
  // negative count reads nothing.
  const int n = int(std::min<uint64_t>(available, uint64_t(std::max(count, 0))));
  for (int i = 0; i < n; ++i) buffer[i] = uint32_t(nRead + uint64_t(i));
  nRead += uint64_t(n);
  // A forced count changes the report alone; the buffer and `nRead` follow the real n.
  nActual = ForcedReadCount ? *ForcedReadCount : n;
  return 0;
}

TSimTH260& SimulatedTH260() {
  static TSimTH260 sim;
  return sim;
}

namespace {
TTH260Lib* gTH260 = nullptr;
}

TTH260Lib& TH260Lib() { return gTH260 ? *gTH260 : SimulatedTH260(); }
// The caller keeps ownership, and null brings the simulator back.
void SetTH260Lib(TTH260Lib* lib) { gTH260 = lib; }
