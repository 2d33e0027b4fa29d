#include "whisper/Transcriber.h"

#include "whisper/AudioInput.h"
#include "whisper/Decoding.h"
#include "whisper/Session.h"

#include <exception>

namespace whisper {

namespace {

class SessionBackend : public WindowBackend
{
public:
    SessionBackend(Session& session, const Mel& mel) : m_session(session), m_mel(mel) {}

    bool encodeWindow(int frameOffset, std::string& error) override
    {
        return m_session.encode(m_mel, frameOffset, error);
    }
    std::span<const float> decode(std::span<const int32_t> tokens, int n_past) override
    {
        return m_session.decode(tokens, n_past);
    }

private:
    Session& m_session;
    const Mel& m_mel;
};

} // namespace

bool transcribe(const Model& model, std::span<const float> samples, const DecodeOptions& options, int threads,
                TranscriptionResult& result, std::string& error)
{
    result = TranscriptionResult{};
    try {
        std::shared_ptr<const Tokenizer> tokenizer = Tokenizer::shared(model.vocab(), model.hparams().n_vocab, error);
        if (!tokenizer) {
            error = "the model's vocabulary cannot be used: " + error;
            return false;
        }
        Session session(model, std::max(1, threads));
        const Mel mel = session.computeMel(samples);
        const int contentFrames = int(samples.size() / size_t(kHopLength));
        SessionBackend backend(session, mel);
        return transcribeWindows(backend, *tokenizer, contentFrames, model.hparams().n_text_ctx, options, result,
                                 error);
    } catch (const std::bad_alloc&) {
        error = "out of memory while transcribing";
    } catch (const std::exception& e) {
        error = std::string("transcription failed: ") + e.what();
    }
    return false;
}

bool transcribeFile(const Model& model, const std::string& path, const DecodeOptions& options, int threads,
                    TranscriptionResult& result, std::string& error)
{
    result = TranscriptionResult{};
    std::vector<float> samples;
    if (!readAudioFile(path, samples, error))
        return false;
    return transcribe(model, samples, options, threads, result, error);
}

} // namespace whisper
