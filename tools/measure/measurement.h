// One measurement: a recording deconvolved by its stimulus into an impulse response, a
// frequency response and harmonic distortion, each written with the validity of its
// points and how it was obtained.
#pragma once

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "decay_views.h"
#include "deconvolution.h"
#include "harmonics.h"
#include "response.h"
#include "response_export.h"
#include "room_acoustics.h"
#include "stimulus.h"

namespace measure {

enum class Method { Division, InverseFilter };

struct MeasureOptions {
    std::string recording;
    std::string stimulusFile;      // --stimulus
    std::string settingsFile;      // --settings
    std::string settingsText;      // stored in the recording itself (made by "record")
    std::string settingsSource;    // where settingsText was found
    bool stimulusSamples = false;  // use the file's samples even when it carries settings
    std::string sweepSpec;         // --sweep log:F1:F2 for a stimulus of samples only
    std::string plugin;            // --plugin: the plug-in the stimulus is rebuilt with
    Method method = Method::Division;
    bool bandGiven = false;
    Band band;
    Regularisation regularisation;
    int referenceChannel = 0;  // 1-based; 0: none
    int channel = 0;           // 1-based; 0: every channel but the reference
    // The band edges ring on both sides of the peak for a few periods of the lowest
    // frequency: the left part must hold that ringing for an accurate low end.
    double leftMs = 100, rightMs = 500;
    bool windowGiven = false;  // --window: refused rather than cut to half a pass
    double smoothing = 0;  // N of 1/N octave; 0: none
    int pointsPerOctave = 48;
    double minimumSnrDb = 10;
    double harmonicMarginDb = 6;
    int maxOrder = kMaxOrder;
    std::string calibrationFile;
    double driftPpm = NAN;  // given: corrected by this; NAN: estimated
    bool correctDrift = true;
    std::string outBase;
    TextExport textExport = TextExport::None;  // --export frd|txt
    IrFormat irFormat = IrFormat::Float;
    bool plots = true;
    double rangeLo = NAN, rangeHi = NAN;  // --range: the magnitude plot's dB range
    bool waterfall = false, spectrogram = false;
    WaterfallSettings waterfallSettings;
    bool quiet = false;
    int roomBands = 0;  // --room: 1 octaves, 3 third-octaves; 0 no room acoustics

};

// Results of one channel, for the summary and the tests.
struct ChannelResult {
    int channel = 0;
    int64_t latency = 0;         // samples from the stimulus (or the reference) to the peak
    double latencyFraction = 0;  // sub-sample part
    int passes = 0;
    double driftPpm = NAN;     // estimated before correction
    double residualPpm = NAN;  // after correction
    double dynamicRangeDb = NAN;
    double peak = 0;
    std::vector<std::string> files;
    // What an average over several recordings needs of each.
    int32_t sampleRate = 0;
    std::vector<double> ir;     // windowed, peak at peakIndex, as written
    std::vector<double> rawIr;  // the same span unwindowed
    int64_t peakIndex = 0;
    std::vector<ResponsePoint> points;
    std::vector<std::string> notes;
    double bandLo = 0, bandHi = 0;
    // --room: the table's bands, and the octaves its summary reads (the same bands for
    // a table of octaves); no bands without --room.
    RoomResult room, roomOctaves;
};

// What the frequency response's magnitude is relative to, as the plots say it.
std::string magnitudeLabel(const MeasureOptions& o);

// Runs the measurement; prints the summary to stdout. False with the reason.
bool runMeasurement(const MeasureOptions& options, std::vector<ChannelResult>* results, std::string* error);

}  // namespace measure
