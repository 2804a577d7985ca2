#pragma once
// The simulated ORTEC 9353 server: every method call recorded with its place in the method
// table, its arguments and the program time; any method refused with a code of choice; the
// open and the save may report failure; the FIFO status is settable; a save writes the file (a
// small record stream) safely. `bRegistered` false makes it a machine without the server.
#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include "attachments/photon_timer/config9353.h"

class TSim9353 : public IIConfig9353LV {
public:
  struct TCall {
    int nSlot;
    QString sArgs;
    qint64 nMs;
  };
  // ---- settings -----------------------------------------------------------------------------
  bool bRegistered = true;
  bool bOpenSucceeds = true;
  bool bSaveSucceeds = true;
  QString sIdentification = "ORTEC 9353 S/N 2210";
  int nFIFOStatus = 0;
  void Fail(int slot, int code) { failures.insert(slot, code); }
  void Heal(int slot) { failures.remove(slot); }

  // ---- what happened ------------------------------------------------------------------------
  QList<TCall> Calls;
  QList<int> Slots() const;
  bool Open() const { return bOpen; }
  bool Acquiring() const { return bAcquiring; }
  QString sFolder;

  int OpenDevice(const QString& name, bool& success) override;
  int CloseDevice() override;
  int Configure19() override;
  int Stop() override;
  int SaveToFile(const QString& fileName, bool& success) override;
  int ReadIdentification(QString& text) override;
  int StartAcquisition(const QString& folder, int a, int b, int c, int d, int e) override;
  int Configure53(int channel, double value) override;
  int Configure57(int channel, uint32_t value) override;
  int Configure59(int value) override;
  int FIFOStatus(int& status) override;
  int Configure68(int a, int b) override;

private:
  int Enter(int slot, const QString& args);
  QHash<int, int> failures;
  bool bOpen = false;
  bool bAcquiring = false;
};

TSim9353& Simulated9353();
