#pragma once
// The bodies of the single-grain lines of a command file: "#FD" (locate the disc at a position)
// and "#SG" / "#SGLM" (move the laser to a grain and measure it with a pulsed or ramped command).
//
// `TIn_Ctr::Send` parses these lines, skips the grains of a lost position and rewrites a grain
// line into its measurement command; one `TSingleGrainCommands` owns the lines of a link for its
// life:
//
//   TSingleGrainCommands sg(ctr, context);  // "#FD", "#SG", "#SGLM" now reach sg
//   ...                             // the run's lines
//   // sg goes: the lines have no owner again
//
// Rules of these bodies:
// - A disc number outside 1..48 ("#FD", or the current position of a grain line) does nothing but
//   a minor error; "#FD 0" never overwrites the default disc position (entry 0).
// - A grain whose stage position cannot be computed (a grain number outside the grid, a disc never
//   located, a position beyond the arithmetic) sends nothing: a minor error, and no data is
//   expected, like a grain of a lost disc. A stop during the move sends nothing either.
// - Whatever a body throws becomes the run's fatal error (`bFatalError`, `FatalErrorString`);
//   nothing sent after it. The line still counts as handled.
// - The link's silent and error-trapping flags are as the caller had them on every way out.
//
// The single-grain display (`frmSGLLDisplay` unless `Display` is set) shows the disc, the grain
// and the lost positions; without one nothing is shown and the lines work the same.
#include <QChar>
#include <QString>

#include <functional>

#include "link/pseudo_lines.h"
#include "singlegrain/xy_setup_logic.h"

class QStatusBar;
class TGGraph;
class TIn_Ctr;
class TfrmSGLLDisplay;
struct TRunContext;

class TSingleGrainCommands : public TSingleGrainLines {
public:
  // The disc finds, the grain's stage position and the run and set are the run's variables,
  // reached through `context`.
  TSingleGrainCommands(TIn_Ctr& ctr, TRunContext& context);
  ~TSingleGrainCommands() override;
  TSingleGrainCommands(const TSingleGrainCommands&) = delete;
  TSingleGrainCommands& operator=(const TSingleGrainCommands&) = delete;

  // The display to fill; null: the start-up window `frmSGLLDisplay` (none: nothing shown).
  TfrmSGLLDisplay* Display = nullptr;
  // Locates disc `disc` (1..48) and records it in the disc table; unset: `DiscPositionConfirmed`.
  // `graph` shows each scan and `status` the progress texts (either may be null).
  std::function<bool(TIn_Ctr& ctr, int disc, QChar light, TGGraph* graph, QStatusBar* status)>
      ConfirmDisc;
  // Moves the laser spot to a stage position; unset: the disc locator's `MoveXYTo`.
  std::function<bool(TIn_Ctr& ctr, int x, int y)> MoveStage;

  void FindDisc(TIn_Ctr& ctr, QChar lightSource, int disc) override;
  bool MoveToGrain(TIn_Ctr& ctr, const QString& lightToken, bool ramped) override;

  // The disc confirmation of a run without the disc-location window: the single-grain
  // `DiscPositionConfirmed` with a disc locator of its own on `ctr` (scans into `graph`, progress
  // into `status`). A disc number outside 1..48 or missing settings throw.
  static bool DiscPositionConfirmed(TIn_Ctr& ctr, int disc, QChar light, TGGraph* graph,
                                    QStatusBar* status);
  // "Lost Sample:" followed by a blank and the number of every lost position 1..48 in order.
  static QString LostSamplesText(const TIn_Ctr& ctr);

private:
  TfrmSGLLDisplay* Shown() const;
  void DiscFound(TIn_Ctr& ctr, int disc);
  void DiscLost(TIn_Ctr& ctr, int disc);
  bool Grain(TIn_Ctr& ctr, const QString& lightToken);

  TIn_Ctr& Ctr;
  TRunContext& Ctx;
  // The grain positions and pictures of the accepted single-grain settings.
  TXYSetupLogic Geometry;
};
