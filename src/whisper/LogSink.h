#pragma once

#include <string_view>

namespace whisper {

// Where the engine's few lines of information go (today one: which kernels it chose, written on
// first use of the kernels). A host may install its own sink, best before the engine's first use;
// without one, or after setLogSink(nullptr), lines go to standard error. The sink is called from
// whichever thread writes the line and must be safe for that; `line` has no trailing newline and
// lives only for the call.
using LogSink = void (*)(std::string_view line);

void setLogSink(LogSink sink);
void logInfo(std::string_view line);

} // namespace whisper
