#pragma once

#include <QString>

// The ADIF band ("20m", "70cm") a frequency lies in; empty outside every
// band or for 0 (unknown).
QString bandOf(double freqMhz);
