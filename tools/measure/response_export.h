// The results in the forms other programs import: the frequency response as FRD text
// (loudspeaker-design and room-correction tools), the impulse response as PCM.
#pragma once

#include <string>
#include <vector>

#include "audio_file.h"
#include "response.h"

namespace measure {

enum class TextExport { None, Frd, Txt };

// "frd" or "txt"; false otherwise.
bool parseTextExport(const std::string& text, TextExport* out);
const char* textExportExtension(TextExport kind);  // ".frd", ".txt"

// One line per point, "frequency magnitude_db phase_deg" separated by spaces, the values
// of the CSV rounded as it rounds them; "* " lines with the notes and the columns first.
bool writeResponseFrd(const std::string& path, const std::vector<std::string>& notes,
                      const std::vector<ResponsePoint>& points, std::string* error);

enum class IrFormat { Float, Pcm16, Pcm24, Pcm32 };

bool parseIrFormat(const std::string& text, IrFormat* out);
const char* irFormatName(IrFormat format);  // "32-bit float", "16-bit PCM", ...
SampleWidth irSampleWidth(IrFormat format);

// A PCM response is scaled so that its largest magnitude sits at kIrPcmPeakDbfs: the gain
// (1 for float, which keeps the measured scale, and for a response with no finite peak).
const double kIrPcmPeakDbfs = -1.0;
double irGain(const std::vector<double>& ir, IrFormat format);

}  // namespace measure
