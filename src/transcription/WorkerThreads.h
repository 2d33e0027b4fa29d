#pragma once

class QThreadPool;

// Threads for the work the main thread must never do itself. Work still running on them when the
// application object goes away is waited for then.
namespace WorkerThreads {

// Downloads, model loads and transcriptions. Separate from the global pool so long downloads
// cannot starve other work.
QThreadPool* engine();

// Scans of the model folders, at the lowest scheduling priority.
QThreadPool* background();

} // namespace WorkerThreads
