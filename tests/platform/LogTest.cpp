#include "platform/Log.h"
#include "support/LogCapture.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

TEST(Log, ObserverSeesEveryLineWholeFromManyThreads)
{
    LogCapture capture;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([t] {
            for (int i = 0; i < 50; ++i)
                Log::write(QStringLiteral("🎙️ Zeile %1/%2").arg(t).arg(i));
        });
    for (auto& thread : threads)
        thread.join();
    const QStringList lines = capture.lines();
    ASSERT_EQ(lines.size(), 200);
    EXPECT_TRUE(capture.contains(QStringLiteral("🎙️ Zeile 3/49")));
}
