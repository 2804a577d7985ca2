#pragma once
// The ORTEC 9353 photon timer's server as this program calls it: the interface
// `IIConfig9353LV` of the server class `CoIConfig9353`. The server's methods are known by their
// place in its method table (counted from 0, the inherited ones included); each method here
// names its place. Every method returns 0 for success, else the server's error code.
// `CoIConfig9353Create` gives the registered server's interface, or nullptr when no server is
// registered; without a registered one the simulated server (sim_9353.h) answers.
#include <QString>
#include <cstdint>

class IIConfig9353LV {
public:
  virtual ~IIConfig9353LV() = default;
  virtual int OpenDevice(const QString& name, bool& success) = 0;             // 7
  virtual int CloseDevice() = 0;                                               // 8
  virtual int Configure19() = 0;                                               // 19
  virtual int Stop() = 0;                                                      // 20
  virtual int SaveToFile(const QString& fileName, bool& success) = 0;          // 25
  virtual int ReadIdentification(QString& text) = 0;                          // 42
  virtual int StartAcquisition(const QString& folder, int a, int b, int c, int d, int e) = 0;  // 51
  virtual int Configure53(int channel, double value) = 0;                      // 53
  virtual int Configure57(int channel, uint32_t value) = 0;                    // 57
  virtual int Configure59(int value) = 0;                                      // 59
  virtual int FIFOStatus(int& status) = 0;                                     // 66
  virtual int Configure68(int a, int b) = 0;                                   // 68
};

// The server's interface (not owned; it lives as long as the process), or nullptr.
IIConfig9353LV* CoIConfig9353Create();
// Registers `server` (not owned); nullptr goes back to the simulated one.
void SetConfig9353Server(IIConfig9353LV* server);
