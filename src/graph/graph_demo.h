#pragma once
// Pictures of the curve graph with plausible data, for the screenshots run and for looking at
// the drawing: a scatter plot with error bars and a fitted dose-response curve, a line plot of a
// decay curve with its fitted curve, a radial plot and a histogram and weighted histogram of
// equivalent doses.
#include <QString>
#include <QStringList>

// Writes "<index>-graph-<kind>.png" files into `folder` (created when missing), starting at
// `firstIndex`. The names written are added to `written` when given. False when a picture cannot
// be written (the others are still tried).
bool WriteGraphDemoPngs(const QString& folder, int firstIndex = 1, QStringList* written = nullptr);
