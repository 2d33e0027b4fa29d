#include "transcription/EngineConfig.h"

#include <QThread>

#include <algorithm>

int threadCountFor(ComputePolicy policy, int cores)
{
    if (cores <= 0)
        cores = std::max(1, QThread::idealThreadCount());
    if (policy == ComputePolicy::performance)
        return cores;
    return std::max(1, cores / 2);
}
