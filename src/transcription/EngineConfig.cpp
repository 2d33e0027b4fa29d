#include "transcription/EngineConfig.h"

#include <QThread>

#include <algorithm>

int threadCountFor(ComputePolicy policy, int cores)
{
    if (cores <= 0)
        cores = std::max(1, QThread::idealThreadCount());
    if (policy == ComputePolicy::Performance)
        return cores;
    // Half the processors, but two where there are two: one thread alone would double the wait
    // for every dictation on a small machine, for about the same energy spent.
    return std::max(std::min(cores, 2), cores / 2);
}
