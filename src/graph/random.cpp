#include "graph/random.h"

#include <cmath>

namespace {

constexpr int M1 = 30269, M2 = 30307, M3 = 30323;

// The shared seeds; they hold the reset values from program start.
int gS1 = RandomResetSeed1, gS2 = RandomResetSeed2, gS3 = RandomResetSeed3;

// A seed inside 1..m-1 as given; any other value reduced modulo m, 0 becoming 1.
int InRange(int s, int m) {
  if (s >= 1 && s < m) return s;
  int r = s % m;
  if (r < 0) r += m;
  return r == 0 ? 1 : r;
}

}  // namespace

void SetRandomSeeds(int s1, int s2, int s3) {
  gS1 = InRange(s1, M1);
  gS2 = InRange(s2, M2);
  gS3 = InRange(s3, M3);
}

void ResetRandomSeeds() { SetRandomSeeds(RandomResetSeed1, RandomResetSeed2, RandomResetSeed3); }

void GetRandomSeeds(int& s1, int& s2, int& s3) {
  s1 = gS1;
  s2 = gS2;
  s3 = gS3;
}

double RandomUniform() {
  // Each product is split so that it stays far inside 32 bits.
  gS1 = 171 * (gS1 % 177) - 2 * (gS1 / 177);
  if (gS1 < 0) gS1 += M1;
  gS2 = 172 * (gS2 % 176) - 35 * (gS2 / 176);
  if (gS2 < 0) gS2 += M2;
  gS3 = 170 * (gS3 % 178) - 63 * (gS3 / 178);
  if (gS3 < 0) gS3 += M3;
  const double r = double(gS1) / M1 + double(gS2) / M2 + double(gS3) / M3;
  return r - std::floor(r);
}

double RandomGauss() {
  double p, q, s;
  do {
    p = 2 * RandomUniform() - 1;
    q = 2 * RandomUniform() - 1;
    s = p * p + q * q;
  } while (!(s > 0 && s < 1));
  return p * std::sqrt(-2 * std::log(s) / s);
}

double RandomNormal(double Mean, double StdDev) { return Mean + StdDev * RandomGauss(); }
