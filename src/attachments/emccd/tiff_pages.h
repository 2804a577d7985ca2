#pragma once
// 16-bit greyscale TIFF pages through libtiff, written so that no failure destroys a file that
// was there: the pages go to a temporary file in the target's folder (for appended pages, a
// copy of the present file), which is synced and renamed over the target only after every page
// was written.
//
// Every page gets: ImageWidth, ImageLength, SamplesPerPixel 1, BitsPerSample 16, Compression
// (LZW or none), Orientation 1, PlanarConfiguration 1, PhotometricInterpretation 1 (minimum is
// black), RowsPerStrip 16, NewSubfileType 2 (a page of a multi-page image) and PageNumber.
#include <QString>

#include <cstdint>

struct TTiffPages {
  const uint16_t* pFrames = nullptr;  // `nCount` frames of nWidth x nHeight pixels, rows in order
  int nCount = 0;
  int nWidth = 0;
  int nHeight = 0;
  bool bLZW = false;
  bool bMirror = false;  // each row written right to left
  // Append to the present file (a missing file is a new one); otherwise a new file.
  bool bAppend = false;
  // A new file over an existing one: keep the old one under a free name "<stem>_prev<n><ext>".
  bool bKeepOld = false;
  // Page numbers: page i gets (first + i, first + nCount), first being the pages already in
  // the file; with a fixed pair every page gets (nPage, nPages).
  bool bFixedPageNumber = false;
  int nPage = 0;
  int nPages = 1;
};

struct TTiffResult {
  bool bOk = false;
  QString sError;     // why it failed (the target is then unchanged)
  int nFirstPage = 0; // the pages that were in the file before
  QString sKeptAs;    // where the old file went (bKeepOld), or empty
};

TTiffResult WriteTiffPages(const QString& path, const TTiffPages& pages);

// A free name beside `path` for keeping an old file: "<stem>_prev<n><ext>", n = 1, 2, ...
QString FreeKeepName(const QString& path);
