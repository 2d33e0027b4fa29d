#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace whisper::kernels {

struct KernelTable;

// What the processor and the operating system together support (an extension counts only when
// the system also saves its registers on a context switch).
struct CpuFeatures
{
    bool avx2 = false;   // with FMA and F16C
    bool avx512 = false; // F, BW and VL
    bool avx512Vnni = false;
    bool avx512Bf16 = false;
    bool neon = false;
    bool neonDot = false; // the dot-product and half-precision arithmetic extensions
};

CpuFeatures detectCpuFeatures();
// The names of the kernel paths in this build, best first.
std::vector<std::string> kernelPathNames();
// The table that `features` runs best, or the one named `forced` when it is not empty. nullptr,
// with `error` set to a sentence for the user, when `forced` names no path of this build or one
// this processor cannot run.
const KernelTable* chooseKernels(const CpuFeatures& features, std::string_view forced, std::string& error);

// The table the engine uses: chosen once, on first use, from detectCpuFeatures() and the
// environment variable QUILLO_ENGINE_KERNELS, and logged in one line (LogSink.h). A forced
// path this processor cannot run leaves the best one in place and sets selectionError().
const KernelTable& activeKernels();
const char* activeKernelsName();
// Empty, or why QUILLO_ENGINE_KERNELS could not be followed (models refuse to load then).
const std::string& selectionError();

} // namespace whisper::kernels
