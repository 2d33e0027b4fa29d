// speech-activity: prints what the silence guard measures in audio files, one table row per file.

#include "whisper/AudioInput.h"
#include "whisper/SpeechActivity.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

int main(int argc, char** argv)
{
    using whisper::SpeechActivity;
    // With no audio files given, the usage goes to stderr and the exit status is 2, which keeps it
    // apart from status 1 for a file that could not be read.
    if (argc < 2) {
        std::fprintf(stderr, "Usage: speech-activity AUDIO...\n");
        return 2;
    }
    std::printf(
        "| recording | floor dB | loudest dB | contrast dB | active frames | loud-frame ZCR | verdict |\n");
    std::printf("|---|---:|---:|---:|---:|---:|---|\n");
    int status = 0;
    for (int i = 1; i < argc; ++i) {
        std::vector<float> samples;
        std::string error;
        // A file that cannot be read is reported on stderr and gets no row; the remaining files
        // are still measured, and the exit status becomes 1.
        if (!whisper::readAudioFile(argv[i], samples, error)) {
            std::fprintf(stderr, "%s\n", error.c_str());
            status = 1;
            continue;
        }
        const SpeechActivity a = whisper::measureSpeechActivity(samples);
        // Median zero-crossing rate of the frames within 6 dB of the loudest.
        std::vector<float> zcr;
        for (const auto& f : a.frames) {
            // The comparison is strict, so a frame exactly 6 dB below the loudest is left out.
            if (f.levelDb > a.loudestDb - 6.0f)
                zcr.push_back(f.zeroCrossingRate);
        }
        // Sorting lets zcr[size / 2] pick the median; with an even count it takes the upper middle
        // value, e.g. index 2 of four. With no frame left, 0 is printed.
        std::sort(zcr.begin(), zcr.end());
        std::string name = argv[i];
        // With no slash, find_last_of gives npos, and npos + 1 wraps to 0, so the whole path stays
        // the name.
        name = name.substr(name.find_last_of('/') + 1);
        std::printf("| %s | %.1f | %.1f | %.1f | %d | %.2f | %s |\n", name.c_str(), a.noiseFloorDb,
                    a.loudestDb, a.loudestDb - a.noiseFloorDb, a.activeFrames,
                    zcr.empty() ? 0.0f : zcr[zcr.size() / 2], a.hasSpeech() ? "speech" : "no speech");
    }
    return status;
}
