#pragma once
// The digital pulse processor's library as this program calls it: one call per operation, each
// giving an integer result (0 or more: success, for the data read the channel count; below 0: the
// library's error code). A real driver implements `TDppApi` and is installed with `SetDppApi`;
// without one the simulated pulse processor (sim_dpp.h) answers.
#include <QString>
#include <array>
#include <cstdint>

// The library object; 0 is none.
using TDppHandle = quintptr;

// Channels 0..8192 of one data read.
constexpr int kDppDataChannels = 8193;
using TDppDataBuffer = std::array<int32_t, kDppDataChannels>;

// The status buffer: bytes 0-3 the fast count, bytes 4-7 the slow count (unsigned 32-bit,
// little-endian); the rest is the device's.
constexpr int kDppStatusBytes = 64;
using TDppStatusBuffer = std::array<uint8_t, kDppStatusBytes>;

// The decoded status; its fields are the library's business, the program ignores them.
struct TDppStatusStruct {
  uint32_t nFastCount = 0;
  uint32_t nSlowCount = 0;
  double fRealTime = 0;
  double fAccumulationTime = 0;
};

class TDppApi {
public:
  virtual ~TDppApi() = default;
  // The library object, 0 when the library cannot start.
  virtual TDppHandle OpenDppApi() = 0;
  // Opens the USB devices; the number found.
  virtual int OpenUSBDevice(TDppHandle dpp) = 0;
  virtual int GetStatusStruct(TDppHandle dpp, int device, TDppStatusStruct& status) = 0;
  // 1 pauses the counting, 0 lets the device count.
  virtual int PauseDppData(TDppHandle dpp, int pause) = 0;
  virtual int ClearDppData(TDppHandle dpp, int clear) = 0;
  // Reads the device's configuration into the library.
  virtual int GetConfigFromDpp(TDppHandle dpp) = 0;
  // Writes the library's configuration as a text file, one setting a line.
  virtual int SaveConfigToFile(TDppHandle dpp, const QString& path, int options) = 0;
  // Reads a configuration file into the library.
  virtual int GetConfigFromFile(TDppHandle dpp, const QString& path, int options, int kind) = 0;
  // Sends the library's configuration to the device.
  virtual int SendConfigToDpp(TDppHandle dpp) = 0;
  // The counts of every channel into `buffer`; the result is the device's channel count, which a
  // faulty device may give larger than the buffer (the library fills no more than the buffer).
  virtual int GetDppData(TDppHandle dpp, TDppDataBuffer& buffer) = 0;
  virtual int GetStatusBuffer(TDppHandle dpp, int refresh, TDppStatusBuffer& buffer) = 0;
  virtual int CloseUSBDevice(TDppHandle dpp) = 0;
  virtual int CloseDppApi(TDppHandle dpp) = 0;
};

// The process-wide pulse processor library: the installed one, else the simulated one.
TDppApi& DppApi();
// Installs `api` (not owned); nullptr goes back to the simulated one.
void SetDppApi(TDppApi* api);

// Fast and slow count from a status buffer (little-endian, whatever the machine's byte order).
uint32_t StatusFastCount(const TDppStatusBuffer& buffer);
uint32_t StatusSlowCount(const TDppStatusBuffer& buffer);
