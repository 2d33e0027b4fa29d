/*
 * Chooses the kernel table the engine runs on. detectCpuFeatures asks what the processor and
 * system support, through CPUID and XGETBV on x86-64 or the auxiliary vector on AArch64.
 * chooseKernels walks kPaths, best first, for the first path whose predicate accepts those
 * features, or for the one an environment variable names. selection() does this once in a
 * function-local static and logs the outcome. Every accessor reads that cached choice, so it holds
 * for the whole process.
 */
#include "whisper/KernelDispatch.h"

#include "whisper/KernelTable.h"
#include "whisper/LogSink.h"

#include <cstdlib>
#include <string>

#if defined(__x86_64__)
#include <cpuid.h>
#elif defined(__aarch64__)
#include <asm/hwcap.h>
#include <sys/auxv.h>
#endif

namespace whisper::kernels {

namespace {

// A kernel path: the name used in logs and for forcing, the function that returns its table, and
// the predicate that says whether given features run it.
struct Path
{
    const char* name;
    const KernelTable* (*table)();
    bool (*runs)(const CpuFeatures&);
};

// Order matters: chooseKernels takes the first entry that runs, so better paths come first, and
// the portable entry accepts any features and ends the list.
const Path kPaths[] = {
#if defined(__x86_64__)
    {"avx512-vnni", avx512VnniKernels,
     [](const CpuFeatures& f) { return f.avx2 && f.avx512 && f.avx512Vnni; }},
    {"avx512", avx512Kernels, [](const CpuFeatures& f) { return f.avx2 && f.avx512; }},
    {"avx2", avx2Kernels, [](const CpuFeatures& f) { return f.avx2; }},
#elif defined(__aarch64__)
    {"neon-dotprod", neonDotKernels, [](const CpuFeatures& f) { return f.neon && f.neonDot; }},
    {"neon", neonKernels, [](const CpuFeatures& f) { return f.neon; }},
#endif
    {"portable", portableKernels, [](const CpuFeatures&) { return true; }},
};

// With features, lists only the paths they run; with nullptr, every path of this build.
std::string pathList(const CpuFeatures* features)
{
    std::string list;
    for (const Path& p : kPaths) {
        if (features && !p.runs(*features))
            continue;
        list += (list.empty() ? "" : ", ") + std::string(p.name);
    }
    return list;
}

// Space-separated names of the detected extensions, or "baseline only" when there are none.
std::string describe(const CpuFeatures& f)
{
    std::string s;
    auto add = [&](bool has, const char* name) {
        if (has)
            s += (s.empty() ? "" : " ") + std::string(name);
    };
    add(f.avx2, "AVX2+FMA+F16C");
    add(f.avx512, "AVX-512F/BW/VL");
    add(f.avx512Vnni, "AVX512-VNNI");
    add(f.avx512Bf16, "AVX512-BF16");
    add(f.neon, "NEON");
    add(f.neonDot, "dotprod+fp16");
    return s.empty() ? "baseline only" : s;
}

struct Selection
{
    const KernelTable* table = nullptr;
    std::string error;
};

const Selection& selection()
{
    // Built once; C++ makes concurrent first callers wait for this initialisation.
    static const Selection chosen = [] {
        Selection s;
        const CpuFeatures features = detectCpuFeatures();
        const char* forced = std::getenv("QUILLO_ENGINE_KERNELS");
        std::string why;
        // A forced path that cannot be followed leaves its message in s.error, and the best path
        // is then chosen; the message of that second search, in why, is discarded.
        if (forced && *forced)
            s.table = chooseKernels(features, forced, s.error);
        if (!s.table)
            s.table = chooseKernels(features, {}, why);
        // When forcing failed, only the error is logged, although a table is still in place.
        if (!s.error.empty()) {
            logInfo("speech engine: " + s.error);
        } else {
            logInfo(std::string("speech engine: ") + s.table->name + " kernels (" +
                    (forced && *forced ? "forced by QUILLO_ENGINE_KERNELS" : "chosen at start") +
                    "; processor: " + describe(features) + ")");
        }
        return s;
    }();
    return chosen;
}

} // namespace

CpuFeatures detectCpuFeatures()
{
    CpuFeatures f;
#if defined(__x86_64__)
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    // Without leaf 1, every feature stays false.
    if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx))
        return f;
    const bool osxsave = ecx & (1u << 27), avx = ecx & (1u << 28), fma = ecx & (1u << 12),
               f16c = ecx & (1u << 29);
    // XGETBV may only be used when OSXSAVE is set, and without AVX none of the wider extensions
    // are usable.
    if (!osxsave || !avx)
        return f;
    unsigned xcr0Low = 0, xcr0High = 0;
    __asm__ volatile("xgetbv" : "=a"(xcr0Low), "=d"(xcr0High) : "c"(0));
    const bool ymmSaved = (xcr0Low & 0x6u) == 0x6u;               // SSE and AVX state
    const bool zmmSaved = ymmSaved && (xcr0Low & 0xe0u) == 0xe0u; // opmask and both ZMM halves
    unsigned max = 0;
    __get_cpuid(0, &max, &ebx, &ecx, &edx);
    if (max < 7)
        return f;
    __cpuid_count(7, 0, eax, ebx, ecx, edx);
    const unsigned leaf7Ebx = ebx, leaf7Ecx = ecx;
    // AVX2 counts only together with FMA, F16C and saved YMM state, the combination the avx2 path
    // needs.
    f.avx2 = ymmSaved && fma && f16c && (leaf7Ebx & (1u << 5));
    f.avx512 = zmmSaved && (leaf7Ebx & (1u << 16)) && (leaf7Ebx & (1u << 30)) && (leaf7Ebx & (1u << 31));
    f.avx512Vnni = f.avx512 && (leaf7Ecx & (1u << 11));
    // Subleaf 1 of leaf 7 reports AVX512-BF16 in EAX bit 5.
    __cpuid_count(7, 1, eax, ebx, ecx, edx);
    f.avx512Bf16 = f.avx512 && (eax & (1u << 5));
#elif defined(__aarch64__)
    const unsigned long hwcap = getauxval(AT_HWCAP);
    f.neon = hwcap & HWCAP_ASIMD;
    f.neonDot = f.neon && (hwcap & HWCAP_ASIMDDP) && (hwcap & HWCAP_ASIMDHP);
#endif
    return f;
}

std::vector<std::string> kernelPathNames()
{
    std::vector<std::string> names;
    for (const Path& p : kPaths)
        names.emplace_back(p.name);
    return names;
}

const KernelTable* chooseKernels(const CpuFeatures& features, std::string_view forced, std::string& error)
{
    for (const Path& p : kPaths) {
        if (!forced.empty() && forced != p.name)
            continue;
        if (p.runs(features))
            return p.table();
        // Unforced, a path that cannot run just yields to the next, lesser one.
        if (forced.empty())
            continue;
        error = "QUILLO_ENGINE_KERNELS=" + std::string(forced) +
                " asks for kernels this processor cannot run (" + describe(features) +
                "); it can run: " + pathList(&features);
        return nullptr;
    }
    // Reached only when no entry matched the forced name.
    error = "QUILLO_ENGINE_KERNELS=" + std::string(forced) +
            " names no kernel path of this build; the paths are: " + pathList(nullptr);
    return nullptr;
}

// Each accessor runs the selection on its first call.
const KernelTable& activeKernels()
{
    return *selection().table;
}

const char* activeKernelsName()
{
    return selection().table->name;
}

const std::string& selectionError()
{
    return selection().error;
}

} // namespace whisper::kernels
