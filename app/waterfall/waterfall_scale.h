#pragma once

#include <QRgb>

#include <vector>

// Pure mappings of the waterfall picture: rows to frequencies, frequencies
// to FFT bins, and spectrum levels to colours.
namespace waterfall {

// Frequency shown on row y of a picture heightPx rows high (row 0 at maxHz).
float rowFrequencyHz(int y, int heightPx, float minHz, float maxHz);

// Row of frequency hz, truncated; 0 when the range is empty.
int frequencyRow(float hz, int heightPx, float minHz, float maxHz);

// Hertz as a whole number for a label: truncated, NaN as 0 and held inside
// int range, so no value a caller passes can overflow the conversion.
int wholeHertz(float hz);

// FFT bin (of a 2048-point transform at sampleRateHz) holding hz, clamped to
// 0..1024. Non-finite input lands on a valid bin too.
int frequencyBin(float hz, float sampleRateHz);

// Colour of a level in dB below the frame's peak, shifted by the display gain:
// black through blue, cyan-ish, green-yellow to red over 50 dB.
QRgb levelColour(float levelDb, float gainDb);

// The frequency of the strongest spectral peak within searchHz of hz, found
// in magnitudes (bins of a 2048-point transform at sampleRateHz) and refined
// between bins; hz itself when no bin there stands minRiseDb above floorDb
// (both in 20·log10 of the magnitudes).
float snapToPeakHz(const std::vector<float>& magnitudes, float hz, float sampleRateHz,
                   float searchHz, float floorDb, float minRiseDb);

}  // namespace waterfall
