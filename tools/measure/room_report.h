// The room-acoustics step of a measurement: the analysis of one channel's whole impulse
// response, written as BASE.room.csv with its plots, and the summary lines.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "room_acoustics.h"

namespace measure {

struct RoomRequest {
    int fraction = 1;                       // 1: octaves 63 Hz..8 kHz; 3: third-octaves 50 Hz..10 kHz
    double measuredLo = 0, measuredHi = 0;  // the deconvolution's band
    bool plots = true;
    std::string extent;  // what ends the response, for the header
    int64_t peak = 0;    // the response's peak, the measurement's time origin, in h
    // What the recording says of a band (clipped, missing), Ok when nothing; empty: nothing.
    std::function<DecayValidity(const BandSpec&)> bandMark;
};

// What a room report found: the table's bands, the octaves the summary reads (the same
// for a table of octaves) and the summary's lines.
struct RoomReport {
    RoomResult table, octaves;
    std::vector<std::string> summary;
};

// h: the response from before its onset to as far as it is free of other responses; fs
// its rate. Writes base.room.csv (and base.room-edc, base.room-t .png/.svg), appends the
// files to *files and fills *report. False with the reason.
bool writeRoomReport(const std::string& base, const std::vector<std::string>& notes, const std::vector<double>& h,
                     double fs, const RoomRequest& request, RoomReport* report, std::vector<std::string>* files,
                     std::string* error);

// Several positions' reports of one channel, each with the name of its recording.
struct RoomPosition {
    std::string name;
    const RoomResult* table = nullptr;
    const RoomResult* octaves = nullptr;
};

// Their spatial average: every figure the mean over the positions, with the spread
// between them, valid only where it is valid at every position. Writes base.room.csv
// (and base.room-t .png/.svg where plots), appends the files and the summary. False
// with the reason: the positions' tables differ in their bands.
bool writeAveragedRoomReport(const std::string& base, const std::vector<std::string>& notes,
                             const std::vector<RoomPosition>& positions, bool plots,
                             std::vector<std::string>* summary, std::vector<std::string>* files, std::string* error);

}  // namespace measure
