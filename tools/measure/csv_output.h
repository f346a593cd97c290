// The results as CSV: "# " lines saying how they were obtained, a header row, one row
// per frequency.
#pragma once

#include <string>
#include <vector>

#include "harmonics.h"
#include "response.h"

namespace measure {

// frequency_hz,magnitude_db,phase_deg,group_delay_ms,noise_floor_db,snr_db,valid
bool writeResponseCsv(const std::string& path, const std::vector<std::string>& notes,
                      const std::vector<ResponsePoint>& points, std::string* error);

// frequency_hz,fundamental_db, then per order k: hk_db,hk_percent,hk_valid, then
// thd_db,thd_percent,thd_valid; empty cells where an order is not measured.
bool writeHarmonicCsv(const std::string& path, const std::vector<std::string>& notes,
                      const std::vector<HarmonicPoint>& points, int maxOrder, std::string* error);

}  // namespace measure
