// The sequence run loop: the data file, the run header, the initialisation cell, every step of
// the walk with pause and stop between steps, the finalisation cell and the end of the run.
#include <QDir>
#include <QFileInfo>

#include "link/in_ctr.h"
#include "model/sequence/seq_class.h"
#include "runner/run_data.h"
#include "runner/run_display.h"
#include "runner/sequence_engine.h"

QString TSequenceEngine::RunDataFileName(const QString& name) {
  return TRunData::DataFileName(name);
}

QString TSequenceEngine::BackupName(const QString& name) {
  const QFileInfo fi(name);
  const QString dir = fi.path();
  const QString base = fi.completeBaseName();
  const QString suffix = fi.suffix();
  for (int n = 1;; ++n) {
    QString candidate = base + QStringLiteral(".bak") + QString::number(n);
    if (!suffix.isEmpty()) candidate += QLatin1Char('.') + suffix;
    const QString full = QDir(dir).filePath(candidate);
    if (!QFileInfo::exists(full)) return full;
  }
}

void TSequenceEngine::Stop() { Ctr.bBreak = true; }
void TSequenceEngine::Pause() { bPause = true; }
void TSequenceEngine::Resume() { bPause = false; }

void TSequenceEngine::ChangeSequenceOptions(TpxSeqClass&) {}

void TSequenceEngine::RunSequence(TpxSeqClass&, const QString&, TRunDisplay&, int) {}
