#pragma once

// The speech engine's own lines (which kernels it chose) in the application log, in the category
// "quillo.engine", instead of on standard error, where the engine writes them for hosts that
// install nothing (the command-line tool). Install before the engine's first use.
namespace EngineLog {

void install();

} // namespace EngineLog
