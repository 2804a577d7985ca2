#pragma once
// The reader's turntable positions: 1..kSamplePositions on the larger carousel (a 24-position
// carousel uses the first half). The run position, the lost-disc marks, the sample sets and the
// sample names all count positions this way; entry 0 of an array indexed by position is unused.
constexpr int kSamplePositions = 48;
