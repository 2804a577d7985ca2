#pragma once
// The TimeHarp 260 photon timer's programming library as this program calls it. Every call
// names its device by index (0 .. 3) and returns 0 for success, else the library's (negative)
// error code. A real driver implements `TTH260Lib` and is installed with `SetTH260Lib`; without
// one the simulated timer (sim_th260.h) answers.
#include <QByteArray>
#include <cstdint>

constexpr int TH260_ERROR_NONE = 0;
constexpr int TH260_MODE_T2 = 2;           // every record a time-tagged event
constexpr int TH260_FLAG_FIFOFULL = 0x2;
constexpr int kTH260FifoBlock = 131072;    // records of one FIFO read
constexpr int kTH260SerialLength = 8;

class TTH260Lib {
public:
  virtual ~TTH260Lib() = default;
  // Opens the device; its serial number (8 characters) into `serial`.
  virtual int TH260_OpenDevice(int dev, QByteArray& serial) = 0;
  virtual int TH260_CloseDevice(int dev) = 0;
  virtual int TH260_Initialize(int dev, int mode) = 0;
  virtual int TH260_SetSyncDiv(int dev, int div) = 0;
  virtual int TH260_SetSyncEdgeTrg(int dev, int levelMv, int edge) = 0;
  virtual int TH260_SetInputEdgeTrg(int dev, int channel, int levelMv, int edge) = 0;
  virtual int TH260_SetSyncChannelOffset(int dev, int offsetPs) = 0;
  virtual int TH260_SetInputChannelOffset(int dev, int channel, int offsetPs) = 0;
  virtual int TH260_SetInputChannelEnable(int dev, int channel, int enable) = 0;
  virtual int TH260_SetMeasControl(int dev, int control, int startEdge, int stopEdge) = 0;
  virtual int TH260_GetBaseResolution(int dev, double& resolutionPs, int& binSteps) = 0;
  // Starts a measurement that ends by itself after `tacqMs`.
  virtual int TH260_StartMeas(int dev, int tacqMs) = 0;
  virtual int TH260_StopMeas(int dev) = 0;
  // 1 in `ended` once the measurement's own time has run out.
  virtual int TH260_GetMeasEnded(int dev, int& ended) = 0;
  virtual int TH260_GetSyncRate(int dev, int& rate) = 0;
  virtual int TH260_GetCountRate(int dev, int channel, int& rate) = 0;
  virtual int TH260_GetFlags(int dev, int& flags) = 0;
  // Up to `count` records of the FIFO into `buffer`, oldest first; how many in `nActual`.
  virtual int TH260_ReadFiFo(int dev, uint32_t* buffer, int count, int& nActual) = 0;
};

// The process-wide TimeHarp library: the installed one, else the simulated one.
TTH260Lib& TH260Lib();
// Installs `lib` (not owned); nullptr goes back to the simulated one.
void SetTH260Lib(TTH260Lib* lib);
