// The engine's lines: to the sink a host installed, otherwise on standard error.
#include "whisper/LogSink.h"
#include "whisper/KernelDispatch.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {
std::vector<std::string> sunk;
void record(std::string_view line)
{
    sunk.emplace_back(line);
}
} // namespace

TEST(LogSink, InstalledSinkTakesTheKernelChoiceAndStandardErrorTakesTheRest)
{
    whisper::setLogSink(record);
    testing::internal::CaptureStderr();
    // This process has not used the kernels yet: their choice is written now, once.
    const std::string kernels = whisper::kernels::activeKernelsName();
    whisper::kernels::activeKernels();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    ASSERT_EQ(sunk.size(), 1u);
    EXPECT_EQ(sunk[0].rfind("speech engine: " + kernels + " kernels (", 0), 0u) << sunk[0];

    whisper::setLogSink(nullptr);
    testing::internal::CaptureStderr();
    whisper::logInfo("speech engine: line");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "speech engine: line\n");
    EXPECT_EQ(sunk.size(), 1u);
}
