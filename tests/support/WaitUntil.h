#pragma once

#include <QElapsedTimer>
#include <QTest>

// Runs the event loop until `done` holds or `timeoutMs` passes; returns whether it held. The
// bounds are generous: the tests share a busy machine.
template <typename Predicate> bool waitUntil(Predicate done, int timeoutMs = 20000)
{
    QElapsedTimer timer;
    timer.start();
    while (!done()) {
        if (timer.elapsed() > timeoutMs)
            return false;
        QTest::qWait(10);
    }
    return true;
}
