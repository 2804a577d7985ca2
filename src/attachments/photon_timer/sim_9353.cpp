/*
 * Answers the server interface from settings held in memory. Each method goes through `Enter`
 * first, so a refused call is still logged but leaves the open and acquiring states as they were.
 * `CoIConfig9353Create` hands out the shared simulator or a server set by `SetConfig9353Server`;
 * the log and settings of the simulator last from one open to the next.
 */
#include "attachments/photon_timer/sim_9353.h"

#include "platform/clock.h"
#include "platform/safe_file.h"

QList<int> TSim9353::Slots() const {
  QList<int> s;
  for (const TCall& c : Calls) s << c.nSlot;
  return s;
}

int TSim9353::Enter(int slot, const QString& args) {
  Calls << TCall{slot, args, Clock().NowMs()};
  return failures.value(slot, 0);
}

int TSim9353::OpenDevice(const QString& name, bool& success) {
  success = false;
  if (int e = Enter(7, name)) return e;
  // With `bOpenSucceeds` false the result is still 0, and only `success` tells the caller.
  success = bOpenSucceeds;
  bOpen = success;
  return 0;
}

int TSim9353::CloseDevice() {
  if (int e = Enter(8, QString())) return e;
  bOpen = false;
  bAcquiring = false;
  return 0;
}

int TSim9353::Configure19() { return Enter(19, QString()); }

int TSim9353::Stop() {
  if (int e = Enter(20, QString())) return e;
  bAcquiring = false;
  return 0;
}

int TSim9353::SaveToFile(const QString& fileName, bool& success) {
  success = false;
  if (int e = Enter(25, fileName)) return e;
  if (!bSaveSucceeds) return 0;
  QByteArray data;
  // Makes 16 records of 4 bytes, low byte first, 64 bytes in all; record 1 becomes 01 00 00 00.
  for (uint32_t i = 0; i < 16; ++i)
    for (int b = 0; b < 4; ++b) data += char((i >> (8 * b)) & 0xff);
  success = WriteFileSafely(fileName, data);
  return 0;
}

int TSim9353::ReadIdentification(QString& text) {
  if (int e = Enter(42, QString())) return e;
  text = sIdentification;
  return 0;
}

int TSim9353::StartAcquisition(const QString& folder, int a, int b, int c, int d, int e) {
  if (int r = Enter(51, QString("%1,%2,%3,%4,%5,%6").arg(folder).arg(a).arg(b).arg(c).arg(d).arg(e)))
    return r;
  sFolder = folder;
  bAcquiring = true;
  return 0;
}

int TSim9353::Configure53(int channel, double value) {
  return Enter(53, QString("%1,%2").arg(channel).arg(value));
}

int TSim9353::Configure57(int channel, uint32_t value) {
  return Enter(57, QString("%1,%2").arg(channel).arg(value));
}

int TSim9353::Configure59(int value) { return Enter(59, QString::number(value)); }

int TSim9353::FIFOStatus(int& status) {
  if (int e = Enter(66, QString())) return e;
  status = nFIFOStatus;
  return 0;
}

int TSim9353::Configure68(int a, int b) { return Enter(68, QString("%1,%2").arg(a).arg(b)); }

TSim9353& Simulated9353() {
  static TSim9353 sim;
  return sim;
}

namespace {
IIConfig9353LV* gServer = nullptr;
}

IIConfig9353LV* CoIConfig9353Create() {
  IIConfig9353LV* server = gServer ? gServer : &Simulated9353();
  // `bRegistered` matters for a `TSim9353` only, default or set; another implementation is
  // returned as it is.
  if (auto* sim = dynamic_cast<TSim9353*>(server); sim && !sim->bRegistered) return nullptr;
  return server;
}

// The pointer is borrowed, and null brings the simulator back; a display keeps the server it
// already got.
void SetConfig9353Server(IIConfig9353LV* server) { gServer = server; }
