#pragma once
// The tool's display on standard output. A display that goes away (a pager or `tee` that ended,
// a closed terminal) stops the display, not the run: the first write that fails ends every later
// one, and the run goes on to its end steps. (SIGPIPE is ignored for this; see main.cpp.)
#include <QString>

namespace runseq {

// Writes `text` as it stands (no line end added); nothing once the display has gone.
void WriteDisplay(const QString& text);
// A write to the display has failed: nothing is shown any more, and no question is asked there.
bool DisplayGone();

}  // namespace runseq
