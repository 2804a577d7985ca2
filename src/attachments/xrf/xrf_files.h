#pragma once
// The files of an XRF acquisition: the pulse processor's configuration file, which the program
// patches for the channel count and the gain, and the spectrum text file (".mca").
#include <QByteArray>
#include <QList>
#include <QString>
#include <cstdint>

// The configuration file's name; it lies in the maker folder.
inline constexpr const char* kDppConfigFileName = "DPPCFG.cfg";

// Line 9 of the configuration for a channel count ("MCA256" .. "MCA8192"); empty for a count
// the pulse processor does not offer (the line then stays as it is).
QByteArray DppChannelLine(int points);
// Lines 14 and 20 for a spectrum gain (25, 50, 75, 100, 120); false for another gain.
bool DppGainLines(int gain, QByteArray& line14, QByteArray& line20);

// The configuration's lines with lines 9, 14 and 20 (counted from 1) set for the channel count
// and the gain. A file of fewer than 43 lines gets empty lines up to 43; every other line, those
// beyond the 43rd included, stays as it was.
QList<QByteArray> PatchDppConfig(QList<QByteArray> lines, int points, int gain);

// A text file's lines (a line ends with CR LF, LF or CR) and the line end it uses (the first one
// found; CR LF when it has none).
struct TTextLines {
  QList<QByteArray> Lines;
  QByteArray Eol = "\r\n";
};
TTextLines SplitTextLines(const QByteArray& bytes);
// Every line followed by the line end.
QByteArray JoinTextLines(const QList<QByteArray>& lines, const QByteArray& eol);

// Reads the configuration file, patches it and writes it back (temporary file, renamed). Throws
// EXRFError when the file is missing, empty or cannot be written; the file is then unchanged.
void PatchDppConfigFile(const QString& path, int points, int gain);

// Dead time in percent from the fast and the slow count: 0 when the slow count is above the fast
// one or either is 0, else (1 - slow / fast) x 100 rounded.
int DeadTimeRatio(uint32_t fast, uint32_t slow);

// The spectrum file's name: the given name with ".mca" after it (kept when it ends in ".mca").
QString McaFileNameFor(const QString& name);
// The spectrum file's text: header, one line per channel, "<<END>>"; lines end with CR LF.
QByteArray McaText(const int32_t* counts, int channels);
