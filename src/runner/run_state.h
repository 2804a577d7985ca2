#pragma once
// The state of one sequence run, from the start of `RunSequence` to its end: the run's own "#"
// lines and the attachment lines registered on the link, the data file, the live curves and the
// variables that carry over from one cell to the next.
#include <QDateTime>
#include <QString>

#include <array>
#include <memory>

#include "attachments/xrf/frm_xrfcontrol.h"
#include "link/pri_graph.h"
#include "model/datafile/data_file.h"
#include "runner/attachment_commands.h"
#include "runner/run_lines.h"
#include "runner/sg_commands.h"
#include "runner/sequence_engine.h"

class TRunDisplay;

struct TSequenceEngine::TRunState {
  TRunState(TIn_Ctr& link, TSequenceEngine& engine)
      : Link(link), Engine(&engine), Lines(link), SingleGrain(link) {
    Attachments.Register(link);
    // An XRF record keeps the dead time of the spectrum it stores, as the run's XRF device
    // measured it.
    Lines.Context.XRFDeadTimeRatio = [this] {
      const TXRFcontrol* x = Attachments.Xrf ? Attachments.Xrf : static_cast<TXRFcontrol*>(frmXRFcontrol);
      return x ? double(x->deadTimeRatio) : 0.0;
    };
  }
  ~TRunState() { Attachments.Unregister(Link); }
  TRunState(const TRunState&) = delete;
  TRunState& operator=(const TRunState&) = delete;

  // "Estimated to end: " and the date and time, with the pending sequences of the run queue.
  QString EndTimeText(const QDateTime& end) const;

  TIn_Ctr& Link;
  TSequenceEngine* Engine;
  TpxSeqClass* Seq = nullptr;
  TRunDisplay* Display = nullptr;
  std::unique_ptr<TDataFile> DataFile;
  TRunLines Lines;
  TAttachmentCommands Attachments;
  TSingleGrainCommands SingleGrain;  // "#FD", "#SG", "#SGLM"
  std::array<std::unique_ptr<TPriGraph>, 5> Graphs;

  QString sDataFileName;     // the normalised name every write of the run uses
  QString sBackupText;       // the display line for an older file kept under a backup name
  QString sPhotonFileName;
  QString sCurrentLine;
  QString sPreviousLine;     // carries over from one cell to the next
  int nProgress = 0, nProgressMax = 0;
  bool bNotConnected = false;
  bool bReaderLostTold = false;  // the run's fatal error says the reader restarted
  // What the run's lines have set in the reader, for the reads that check it is still so: the
  // lift (-1 not known, 0 down, 1 up), the heater held at a temperature, the beta source on.
  int nLiftSet = -1;
  bool bHeaterSet = false;
  int nHeaterSetPoint = 0;  // degrees, of the last "ST"
  bool bBetaSet = false;
};
