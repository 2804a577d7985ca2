/*
 * Simulates a pulse processor whose counts follow from a rate and the live time, so equal settings
 * and clock steps give equal spectra. Each library call first passes through Enter, which logs it,
 * brings the live time up to date and decides whether it fails. A handle from OpenDppApi and an
 * open USB device are needed before the data and configuration calls succeed. Configuration
 * travels in two stages: GetConfigFromFile only stages values, and SendConfigToDpp makes them the
 * device's own. DppApi hands out this simulation until SetDppApi installs another library.
 */
#include "attachments/xrf/sim_dpp.h"

#include <QFile>
#include <cmath>

#include "platform/bounded_read.h"
#include "platform/clock.h"
#include "platform/safe_file.h"

namespace {

// The channel is taken as a fraction of the range, so the spectrum keeps its shape when the
// channel count changes: the tallest peak, at 0.42, lies near channel 430 of 1024 and near channel
// 860 of 2048.
double DefaultRate(int channel, int channels) {
  const double x = channels > 0 ? double(channel) / channels : 0;
  const auto peak = [x](double at, double width, double height) {
    const double d = (x - at) / width;
    return height * std::exp(-d * d);
  };
  return 0.5 + 3.0 * std::exp(-x * 4) + peak(0.18, 0.006, 40) + peak(0.205, 0.006, 22) +
         peak(0.42, 0.009, 60) + peak(0.47, 0.009, 12) + peak(0.63, 0.012, 15);
}

// Stores the lowest byte first, the order StatusFastCount and StatusSlowCount read: 12000 (0x2EE0)
// becomes E0 2E 00 00.
void PutLE32(TDppStatusBuffer& b, int at, uint32_t v) {
  b[size_t(at)] = uint8_t(v);
  b[size_t(at + 1)] = uint8_t(v >> 8);
  b[size_t(at + 2)] = uint8_t(v >> 16);
  b[size_t(at + 3)] = uint8_t(v >> 24);
}

// Gives whole counts, rounded down: 12000 per second over 1500 ms gives 18000.
uint32_t CountOf(double rate, qint64 liveMs) {
  const double c = std::floor(rate * double(liveMs) / 1000.0);
  // The negated test also turns a NaN rate into 0. The cap below it is needed because converting a
  // double beyond the range of uint32_t is undefined.
  if (!(c > 0)) return 0;
  return c >= 4294967295.0 ? 4294967295u : uint32_t(c);
}

}  // namespace

TSimDpp::TSimDpp() : Rate(DefaultRate) {}

// The threshold is counted from the uses already made: after three uses, fromUse 2 stores 5, so
// the fourth use still works and the fifth and later ones fail. A second Fail for the same call
// replaces the first.
void TSimDpp::Fail(const QString& call, int code, int fromUse) {
  failures.insert(call, {code, uses.value(call) + (fromUse > 0 ? fromUse : 1)});
}

void TSimDpp::Heal(const QString& call) { failures.remove(call); }

QStringList TSimDpp::CallNames() const {
  QStringList names;
  for (const QString& c : Calls) names << c.left(c.indexOf('('));
  return names;
}

// Must run before bPaused or bUsbOpen changes, since the elapsed time is judged by their present
// values. nLastMs moves on even while paused, so paused time is not added later.
void TSimDpp::Advance() {
  const qint64 now = Clock().NowMs();
  if (bUsbOpen && !bPaused && now > nLastMs) nLiveMs += now - nLastMs;
  nLastMs = now;
}

qint64 TSimDpp::LiveMs() {
  Advance();
  return nLiveMs;
}

// Limits the count to the largest int32_t, as the result is signed; an empty Rate counts as 0.
int32_t TSimDpp::CountAt(int channel, qint64 liveMs) const {
  const uint32_t c = CountOf(Rate ? Rate(channel, nChannels) : 0, liveMs);
  return c > 2147483647u ? 2147483647 : int32_t(c);
}

// Logging and use counting come first, so failed calls appear in Calls too. A forced failure then
// takes precedence over the handle and device checks.
int TSimDpp::Enter(const QString& call, const QString& args, TDppHandle dpp, bool needsDevice) {
  Calls << call + "(" + args + ")";
  Advance();
  const int use = ++uses[call];
  const auto f = failures.constFind(call);
  if (f != failures.constEnd() && use >= f->second) return f->first;
  if (call != "OpenDppApi" && !handles.contains(dpp)) return kErrNoHandle;
  if (needsDevice && !bUsbOpen) return kErrNoDevice;
  return 0;
}

TDppHandle TSimDpp::OpenDppApi() {
  if (Enter("OpenDppApi", QString(), 0, false) != 0) return 0;
  const TDppHandle h = nNextHandle++;
  handles.insert(h);
  return h;
}

// The result is the number of devices, not a success code. With nDevices 0 the device stays
// closed, and calls that need it answer kErrNoDevice.
int TSimDpp::OpenUSBDevice(TDppHandle dpp) {
  if (int e = Enter("OpenUSBDevice", QString(), dpp, false)) return e;
  bUsbOpen = nDevices > 0;
  nLastMs = Clock().NowMs();
  return nDevices;
}

int TSimDpp::GetStatusStruct(TDppHandle dpp, int device, TDppStatusStruct& status) {
  if (int e = Enter("GetStatusStruct", QString::number(device), dpp, true)) return e;
  status.nFastCount = CountOf(fFastRate, nLiveMs);
  status.nSlowCount = CountOf(fSlowRate, nLiveMs);
  status.fRealTime = status.fAccumulationTime = double(nLiveMs) / 1000.0;
  return 0;
}

int TSimDpp::PauseDppData(TDppHandle dpp, int pause) {
  if (int e = Enter("PauseDppData", QString::number(pause), dpp, true)) return e;
  bPaused = pause != 0;
  return 0;
}

int TSimDpp::ClearDppData(TDppHandle dpp, int clear) {
  if (int e = Enter("ClearDppData", QString::number(clear), dpp, true)) return e;
  // Enter has just moved nLastMs to the present, so counting starts again from this moment.
  if (clear) nLiveMs = 0;
  return 0;
}

int TSimDpp::GetConfigFromDpp(TDppHandle dpp) {
  return Enter("GetConfigFromDpp", QString(), dpp, true);
}

int TSimDpp::SaveConfigToFile(TDppHandle dpp, const QString& path, int options) {
  if (int e = Enter("SaveConfigToFile", path + "," + QString::number(options), dpp, true)) return e;
  QByteArray text;
  for (int i = 1; i <= nConfigLines; ++i) {
    QString line;
    if (i == 9)
      line = "MCA" + QString::number(nChannels);
    else if (i == 14)
      line = sCoarseGain;
    else if (i == 20)
      line = sFineGain;
    else
      line = QString("SET%1=%2").arg(i, 2, 10, QChar('0')).arg(i * 7 % 13);
    text += line.toLatin1() + "\r\n";
  }
  return WriteFileSafely(path, text) ? 0 : kErrFile;
}

int TSimDpp::GetConfigFromFile(TDppHandle dpp, const QString& path, int options, int kind) {
  if (int e = Enter("GetConfigFromFile",
                    path + "," + QString::number(options) + "," + QString::number(kind), dpp, true))
    return e;
  // A configuration is a few KB of commands, as the real library reads it.
  QByteArray bytes;
  if (ReadFileBounded(path, 1 << 20, &bytes) != TReadFile::rfOk) return kErrFile;
  const QString text = QString::fromLatin1(bytes);
  LastConfigRead = path;
  LastConfigLines = text.split('\n');
  for (QString& line : LastConfigLines)
    if (line.endsWith('\r')) line.chop(1);
  // The text ends with a line break, so splitting 43 lines gives 44 parts; the empty last one is
  // dropped to keep the line count true.
  if (!LastConfigLines.isEmpty() && LastConfigLines.last().isEmpty()) LastConfigLines.removeLast();
  // Starts at 0, which SendConfigToDpp takes as no change, so a file without a usable MCA line
  // leaves the device's channel count alone.
  nPendingChannels = 0;
  if (LastConfigLines.size() >= 9 && LastConfigLines[8].startsWith("MCA")) {
    bool ok = false;
    const int n = LastConfigLines[8].mid(3).toInt(&ok);
    if (ok && n > 0) nPendingChannels = n;
  }
  sPendingGainCoarse = LastConfigLines.size() >= 14 ? LastConfigLines[13] : QString();
  sPendingGainFine = LastConfigLines.size() >= 20 ? LastConfigLines[19] : QString();
  return 0;
}

int TSimDpp::SendConfigToDpp(TDppHandle dpp) {
  if (int e = Enter("SendConfigToDpp", QString(), dpp, true)) return e;
  if (nPendingChannels > 0) nChannels = nPendingChannels;
  if (!sPendingGainCoarse.isEmpty()) sCoarseGain = sPendingGainCoarse;
  if (!sPendingGainFine.isEmpty()) sFineGain = sPendingGainFine;
  return 0;
}

int TSimDpp::GetDppData(TDppHandle dpp, TDppDataBuffer& buffer) {
  if (int e = Enter("GetDppData", QString(), dpp, true)) return e;
  const int n = std::min(nChannels, kDppDataChannels);
  // The whole buffer is written, with zeros beyond the device's channels, so nothing of an earlier
  // read remains in it.
  for (int i = 0; i < kDppDataChannels; ++i) buffer[size_t(i)] = i < n ? CountAt(i, nLiveMs) : 0;
  // The channel count is returned without a limit and may exceed the buffer or be negative when
  // forced; the caller has to clamp it before using it as a length.
  return ForcedChannels ? *ForcedChannels : nChannels;
}

int TSimDpp::GetStatusBuffer(TDppHandle dpp, int refresh, TDppStatusBuffer& buffer) {
  if (int e = Enter("GetStatusBuffer", QString::number(refresh), dpp, true)) return e;
  buffer.fill(0);
  const uint32_t fast = ForcedStatus ? ForcedStatus->first : CountOf(fFastRate, nLiveMs);
  const uint32_t slow = ForcedStatus ? ForcedStatus->second : CountOf(fSlowRate, nLiveMs);
  PutLE32(buffer, 0, fast);
  PutLE32(buffer, 4, slow);
  return 0;
}

// Works without an open device, so closing twice is no error, but the handle must still be known:
// this call belongs before CloseDppApi.
int TSimDpp::CloseUSBDevice(TDppHandle dpp) {
  if (int e = Enter("CloseUSBDevice", QString(), dpp, false)) return e;
  bUsbOpen = false;
  return 0;
}

int TSimDpp::CloseDppApi(TDppHandle dpp) {
  if (int e = Enter("CloseDppApi", QString(), dpp, false)) return e;
  handles.remove(dpp);
  return 0;
}

TSimDpp& SimulatedDpp() {
  static TSimDpp sim;
  return sim;
}

namespace {
TDppApi* gDppApi = nullptr;
}

// The choice is made on each call, so a library installed during an acquisition would get the
// remaining calls with a handle it did not issue.
TDppApi& DppApi() { return gDppApi ? *gDppApi : SimulatedDpp(); }
void SetDppApi(TDppApi* api) { gDppApi = api; }

uint32_t StatusFastCount(const TDppStatusBuffer& b) {
  // Each byte is widened to uint32_t before the shift; as a plain int, a top byte of 128 or more
  // would be shifted into the sign bit.
  return uint32_t(b[0]) | uint32_t(b[1]) << 8 | uint32_t(b[2]) << 16 | uint32_t(b[3]) << 24;
}

uint32_t StatusSlowCount(const TDppStatusBuffer& b) {
  return uint32_t(b[4]) | uint32_t(b[5]) << 8 | uint32_t(b[6]) << 16 | uint32_t(b[7]) << 24;
}
