#pragma once
// The state of a sequence run.
//
// `TRunVariables` holds what the run keeps of its own and the link never reads: the run and set
// of the step in hand, where the attachments' files go, the spike filter of stored curves, the
// grain's stage position, the single-grain disc finds and the last spectrum's wavelength range.
// The engine owns one for its life (the checks before a run set some of it, the summaries after
// the run read it); the owners of the run's lines reach it through their `TRunContext`. What the
// link's own sender and parser read (the position, grain and curve number, the curves, the lost
// positions) stays on the link.
//
// `TSequenceEngine::TRunState` is the state of one run, from the start of `RunSequence` to its
// end: the run's own "#" lines and the attachment lines registered on the link, the data file,
// the live curves and the variables that carry over from one cell to the next.
#include <QDateTime>
#include <QString>
#include <QStringList>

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

struct TRunVariables {
  // The run and set of the current step (the sequence's current run and set), and whether its
  // cell is a list of raw low-level lines.
  int coRun = 0, coSet = 0;
  bool bQNLL = false;
  // The attachments' folder (with a trailing separator; empty: the run has none) and the data
  // file's name without folder and extension, the stem of every attachment file.
  QString DataDir, StrippedName;
  // The spike filter of stored curves, from the sequence option: 1 a curve is stored despiked,
  // 2 both as measured and despiked, else as measured.
  int SpikeRemoval = 0;
  // The stage position of the grain in hand (µm), stored with its record.
  int nXCoordinate = 0, nYCoordinate = 0;
  // Running means over the single-grain disc finds of the run, their count, and one line per
  // find.
  float AvXCentre = 0, AvYCentre = 0, AvAngle = 0, AvXDistortion = 0, AvYDistortion = 0,
        AvDDistortion = 0;
  int NumberOfFinds = 0;
  QStringList strsSGDiscLocation;
  // The wavelength range of the last saved spectrum, stored with the next record.
  float fExtrStart = 0, fExtrEnd = 0;
  // An EMCCD capture the run's lines started is running (the end of the run aborts it).
  bool EMCCD_Capture_Ongoing = false;
  // The live curves used in turn, one a measurement.
  int nGraph = 4;
};

struct TSequenceEngine::TRunState {
  TRunState(TIn_Ctr& link, TSequenceEngine& engine)
      : Link(link),
        Engine(&engine),
        Lines(link, engine.Vars()),
        Attachments(Lines.Context),
        SingleGrain(link, Lines.Context) {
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
