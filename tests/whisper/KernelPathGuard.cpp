// Linked into the engine tests that also run once per kernel path (QUILLO_ENGINE_KERNELS): on a
// processor that cannot run the forced path, every test of the run is skipped with the reason.

#include "whisper/KernelDispatch.h"

#include <gtest/gtest.h>

namespace {

class KernelPathGuard : public ::testing::Environment
{
public:
    void SetUp() override
    {
        if (!whisper::kernels::selectionError().empty())
            GTEST_SKIP() << whisper::kernels::selectionError();
    }
};

const auto* const kGuard = ::testing::AddGlobalTestEnvironment(new KernelPathGuard);

} // namespace
