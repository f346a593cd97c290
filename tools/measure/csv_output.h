// The results as CSV: "# " lines saying how they were obtained, a header row, one row
// per frequency.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "harmonics.h"
#include "response.h"

namespace measure {

// A text table begun: each note on a line of its own after the comment mark ("# " for
// the CSVs), then the header line. Null where the file cannot be created.
std::FILE* beginTable(const std::string& path, const std::vector<std::string>& notes, const char* mark,
                      const std::string& header);
// Closes it; false with "cannot write PATH" where a write or the close failed.
bool endTable(std::FILE* f, const std::string& path, std::string* error);

// frequency_hz,magnitude_db,phase_deg,group_delay_ms,noise_floor_db,snr_db,valid
bool writeResponseCsv(const std::string& path, const std::vector<std::string>& notes,
                      const std::vector<ResponsePoint>& points, std::string* error);

// frequency_hz,fundamental_db, then per order k: hk_db,hk_percent,hk_valid, then
// thd_db,thd_percent,thd_valid; empty cells where an order is not measured.
bool writeHarmonicCsv(const std::string& path, const std::vector<std::string>& notes,
                      const std::vector<HarmonicPoint>& points, int maxOrder, std::string* error);

}  // namespace measure
