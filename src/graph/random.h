#pragma once
// The uniform random generator (Wichmann-Hill: three small congruential generators on integer
// seeds, computed without overflow) and the standard normal deviates built on it, for the
// graph's Monte Carlo fits.
//
// The three seeds are process-wide and shared by every graph; they hold the reset values 1171,
// 343 and 1322 from program start, and every graph creation sets them back to these values, so
// the first Monte Carlo trial after a creation is the same on every run. User-interface thread
// only.
//
// Working ranges of the seeds: 1..30268, 1..30306, 1..30322. `SetRandomSeeds` keeps each seed
// inside its range: a value inside is stored as given; any other value is taken modulo its
// generator's modulus (30269, 30307, 30323; the generator only sees the seed modulo that number
// anyway) and a result of 0, which would make that generator stay at 0 for ever, becomes 1.

constexpr int RandomResetSeed1 = 1171;
constexpr int RandomResetSeed2 = 343;
constexpr int RandomResetSeed3 = 1322;

void SetRandomSeeds(int s1, int s2, int s3);
// Sets the seeds back to 1171, 343 and 1322.
void ResetRandomSeeds();
// The current seeds (for tests and for saving a stream's position).
void GetRandomSeeds(int& s1, int& s2, int& s3);

// The next uniform number in [0, 1).
double RandomUniform();
// The next standard normal deviate (polar Box-Muller; the second deviate of a pair is not kept).
double RandomGauss();
// Mean + StdDev x RandomGauss().
double RandomNormal(double Mean, double StdDev);
