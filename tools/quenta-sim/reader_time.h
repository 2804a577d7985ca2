#pragma once
// The time the simulated reader spends working on what it was sent: data streams, counts and
// waits (busy), heating to a set point, cooling down while the host waits for it, lift, turntable
// and changer moves, pumping down the chamber. Each kind is summed on its own; the reader time is
// the union of them all (work that overlaps counts once). The host's pacing (the tick before each
// line and the time a reply takes on the line) is kept apart: the part of it that falls outside
// the reader's work is what a host must add to the reader time at least.
//
// Times are model seconds; the simulator turns them into real ones.
#include <array>
#include <cstddef>
#include <map>
#include <utility>
#include <vector>

namespace quenta {

enum class TWork { Busy, Heating, Cooling, Moving, Pumping, kCount };

struct TReaderTimes {
  std::array<double, std::size_t(TWork::kCount)> fKind{};  // each kind's own sum
  double fReader = 0;   // union of every kind
  double fPacing = 0;   // host pacing outside the reader's work
  int nLines = 0;       // lines the reader acted on
};

class TReaderTime {
public:
  void Add(TWork kind, double from, double to);
  void AddPacing(double from, double to);
  void NoteLine() { ++nLines; }
  // The totals, with the work still running (given as open intervals) counted up to its end.
  using TOpen = std::vector<std::pair<TWork, std::pair<double, double>>>;
  TReaderTimes Totals(const TOpen& open) const;
  void Clear() { *this = TReaderTime(); }
  // Once more than `kKeptIntervals` intervals are held, the oldest ones that end before `now`
  // are summed up and forgotten, so that a simulator left running for days holds a bounded
  // number. `open` is the work still running (as for `Totals`): what of it has passed is held
  // first, since it is added whole when it ends. Anything added later that starts before the
  // forgotten part's end is cut there, so no time counts twice; nothing does, but a cool-down
  // the host asks about again after a long silence (its stretch in between is then not counted
  // in the union, only in its own sum).
  static constexpr std::size_t kKeptIntervals = 4096;
  void Settle(double now, const TOpen& open);
  std::size_t IntervalsHeld() const { return Work.size() + All.size(); }

  // Disjoint intervals, start -> end.
  using TIntervals = std::map<double, double>;
  static void Merge(TIntervals& set, double from, double to);
  static double Length(const TIntervals& set);

private:
  static void Fold(TIntervals& set, double now, double& folded, double& foldedTo);
  void Clip(double& from) const { from = from < fFoldedTo ? fFoldedTo : from; }
  TIntervals Work;
  TIntervals All;  // work and pacing
  double fFoldedWork = 0, fFoldedAll = 0;  // lengths of the intervals summed up and forgotten
  double fFoldedTo = -1e300;               // where the forgotten part ends
  std::array<double, std::size_t(TWork::kCount)> fKind{};
  int nLines = 0;
};

}  // namespace quenta
