#pragma once
// The progress bar's text: what a person reads about the file that is
// arriving, in human units ("2.1 MB of 12 MB · 245 kB/s · 0:34 left · file
// 2 of 4"). Pure functions, tested as tables.
#include <QString>
#include <QtGlobal>

namespace tnx::transfer {

// A byte count in decimal units (B, kB, MB, GB, TB): one decimal below ten
// of a unit, none from ten on ("512 B", "2.1 MB", "12 MB", "245 kB").
QString humanBytes(qint64 bytes);

// Whole seconds as "m:ss", or "h:mm:ss" from an hour on ("0:34", "1:02:05").
QString humanDuration(qint64 seconds);

// What the bar knows about the file that is arriving.
struct BarFacts {
    qint64 bytes = 0; // this file's bytes so far
    qint64 total = 0; // the bytes it will have; 0 or less when unknown
    double rate = 0; // bytes per second; 0 while unknown
    int fileNumber = 0; // the file's place among the script's files, from 1
    int fileCount = 0; // the script's files; 0 outside a script run
};

// The parts a fact is missing for are left out: no "of" and no time left
// without a total, no rate and no time left before one is known, no time
// left once the total is reached, no "file n of m" outside a script run.
QString progressBarText(const BarFacts& f);

// The bar's range and value for `bytes` of `total`: the bytes themselves
// while they fit the bar's int, else scaled down alike.
struct BarScale {
    int maximum = 0;
    int value = 0;
};
BarScale barScale(qint64 bytes, qint64 total);

} // namespace tnx::transfer
