#include "graph/random.h"

#include <cmath>

namespace {
int gS1 = RandomResetSeed1, gS2 = RandomResetSeed2, gS3 = RandomResetSeed3;
}

void SetRandomSeeds(int s1, int s2, int s3) { gS1 = s1; gS2 = s2; gS3 = s3; }
void ResetRandomSeeds() { SetRandomSeeds(RandomResetSeed1, RandomResetSeed2, RandomResetSeed3); }
void GetRandomSeeds(int& s1, int& s2, int& s3) { s1 = gS1; s2 = gS2; s3 = gS3; }
double RandomUniform() { return 0; }
double RandomGauss() { return 0; }
double RandomNormal(double Mean, double StdDev) { return Mean + StdDev * RandomGauss(); }
