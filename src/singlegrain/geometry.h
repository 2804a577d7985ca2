#pragma once
// From grains and disc-frame offsets to X/Y stage positions. Stage coordinates are integer
// micrometres from the low end stops of the two axes; disc-frame offsets are micrometres relative
// to the disc centre; angles are degrees, counter-clockwise positive. The disc's centre and angle
// come from the disc table, the grid angle from `SysInfo`, the correction factors and the diagonal
// distortion from the working values of the latest disc location.
//
// Every result is rounded to the nearest integer, halves to even. A diagonal distortion of 90
// degrees or more (either sign), or any intermediate that is not finite or does not fit a 32-bit
// integer, raises ERangeError before anything is converted.
#include "singlegrain/sysinfo.h"

// A grain's disc-frame offset to the stage: disc angle plus grid angle, correction factors and the
// diagonal distortion.
void GrainToStage(int X, int Y, int Disc, int& XOut, int& YOut);
// As GrainToStage with the disc angle alone (no grid angle): reaches the marker holes.
void DiscToStage(int X, int Y, int Disc, int& XOut, int& YOut);
// The rotation of GrainToStage only (disc angle plus grid angle; no correction, no distortion):
// for the disc picture.
void RotateToDisc(int X, int Y, int Disc, int& XOut, int& YOut);
// The same with a grid angle of the caller's (the set-up window's picture of unaccepted edits).
void RotateToDisc(int X, int Y, int Disc, float gridAngle, int& XOut, int& YOut);

// The disc-frame offset of grain g (1-based, row by row) of a grid of `columns` columns with grain
// 1 at (pos1X, pos1Y): columns run towards smaller X, rows towards smaller Y.
void GrainOffset(int g, int columns, int columnSpacing, int rowSpacing, int pos1X, int pos1Y,
                 double& x, double& y);
