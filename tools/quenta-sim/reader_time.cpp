/*
 * Keeps two sets of disjoint intervals, one for the reader's work and one for work and pacing
 * together, so that overlapping spans count once. Add and AddPacing merge spans in, and Settle
 * turns the oldest ones into plain sums to bound the memory. Totals merges the work still running
 * into copies, so asking for totals changes nothing.
 */
#include "quenta-sim/reader_time.h"

#include <algorithm>
#include <iterator>

namespace quenta {

// Swallows each interval the new one overlaps or touches, which keeps the set disjoint: 2 to 5
// merged into {1 to 3, 5 to 8} leaves {1 to 8}.
void TReaderTime::Merge(TIntervals& set, double from, double to) {
  if (!(to > from)) return;
  auto it = set.upper_bound(from);
  if (it != set.begin()) {
    auto prev = std::prev(it);
    if (prev->second >= from) {
      from = prev->first;
      to = std::max(to, prev->second);
      it = set.erase(prev);
    }
  }
  while (it != set.end() && it->first <= to) {
    to = std::max(to, it->second);
    it = set.erase(it);
  }
  set.emplace(from, to);
}

double TReaderTime::Length(const TIntervals& set) {
  double sum = 0;
  for (const auto& [a, b] : set) sum += b - a;
  return sum;
}

void TReaderTime::Add(TWork kind, double from, double to) {
  if (!(to > from)) return;
  // Summed before the clip, so a kind's own sum keeps the whole span.
  fKind[size_t(kind)] += to - from;
  Clip(from);
  Merge(Work, from, to);
  Merge(All, from, to);
}

void TReaderTime::AddPacing(double from, double to) {
  Clip(from);
  Merge(All, from, to);
}

void TReaderTime::Fold(TIntervals& set, double now, double& folded, double& foldedTo) {
  // The oldest first, down to a quarter of the bound, and only those wholly before now.
  while (set.size() > kKeptIntervals / 4 && set.begin()->second <= now) {
    folded += set.begin()->second - set.begin()->first;
    foldedTo = std::max(foldedTo, set.begin()->second);
    set.erase(set.begin());
  }
}

void TReaderTime::Settle(double now, const TOpen& open) {
  if (IntervalsHeld() <= kKeptIntervals) return;
  for (const auto& [kind, span] : open) {
    double from = span.first;
    Clip(from);
    const double to = std::min(span.second, now);
    Merge(Work, from, to);
    Merge(All, from, to);
  }
  double to = fFoldedTo;
  Fold(Work, now, fFoldedWork, to);
  Fold(All, now, fFoldedAll, to);
  fFoldedTo = to;
}

TReaderTimes TReaderTime::Totals(const TOpen& open) const {
  TIntervals work = Work, all = All;
  TReaderTimes t;
  t.fKind = fKind;
  for (const auto& [kind, span] : open) {
    if (!(span.second > span.first)) continue;
    t.fKind[size_t(kind)] += span.second - span.first;
    Merge(work, span.first, span.second);
    Merge(all, span.first, span.second);
  }
  t.fReader = fFoldedWork + Length(work);
  // All contains Work, so the difference is the pacing outside it.
  t.fPacing = fFoldedAll + Length(all) - t.fReader;
  t.nLines = nLines;
  return t;
}

}  // namespace quenta
