/*
 * Records the default PulseAudio source into a new WAV file. startCapture awaits the shared
 * connection, creates the file exclusively and hands it to a PulseCapture. The capture's stream
 * callbacks run on libpulse's thread and write each fragment through libsndfile. They also update
 * the frame count, first-sample time and a decaying peak level in atomics. The start future is
 * answered once, by readiness, failure, termination or stop. stop drains what has arrived,
 * releases the stream, closes the file and keeps the first write or close error as the problem.
 * PulseMicrophoneAccess maps the connection's source check to a status and logs each change of
 * reason.
 */
#include "platform/linux/PulseAudioInput.h"

#include "core/Log.h"
#include "core/LogCategories.h"
#include "platform/linux/PulseConnection.h"

#include <QCoro/QCoroFuture>
#include <QFileInfo>
#include <QPromise>

#include <pulse/context.h>
#include <pulse/error.h>
#include <pulse/stream.h>
#include <pulse/thread-mainloop.h>
#include <sndfile.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <span>

#include <fcntl.h>

namespace {

constexpr int kSampleRate = 16000;
// 16000 / 100 = 160 frames per 10 ms, times 2 bytes per sample gives 320 bytes, asked of the
// server as fragsize.
constexpr uint32_t kFragmentBytes = kSampleRate / 100 * 2; // 10 ms of s16 mono
constexpr double kLevelFallPer10Ms = 0.03;                 // from full scale to nothing in about 0.3 s

// One recording, owning the sndfile handle and the stream. The stream's callbacks get this object
// as userdata, so the destructor calls stop, which releases the stream first.
class PulseCapture final : public AudioCapture
{
public:
    PulseCapture(std::shared_ptr<PulseConnection> connection, SNDFILE* file)
        : m_connection(std::move(connection)), m_file(file)
    {
    }

    ~PulseCapture() override { stop(); }

    // Creates and connects the stream; the future says when it runs (empty) or why not.
    QFuture<QString> start()
    {
        // Started before anything can answer it, so even a failure a few lines below reaches the
        // returned future.
        m_started.start();
        QFuture<QString> future = m_started.future();
        // Held while the stream is created and its callbacks installed, so onState cannot run
        // against a half-built capture.
        PulseConnection::Lock lock(*m_connection);
        pa_context* context = m_connection->context();
        const pa_sample_spec spec{PA_SAMPLE_S16LE, kSampleRate, 1};
        m_stream.reset(pa_stream_new(context, "Quillo Diktat", &spec, nullptr));
        if (!m_stream) {
            answerStart(QString::fromUtf8(pa_strerror(pa_context_errno(context))));
            return future;
        }
        pa_stream_set_state_callback(m_stream.get(), &PulseCapture::onState, this);
        pa_stream_set_read_callback(m_stream.get(), &PulseCapture::onRead, this);
        pa_buffer_attr attr;
        // (uint32_t)-1 leaves these sizes to the server; with PA_STREAM_ADJUST_LATENCY it sizes
        // its buffering to the requested fragsize.
        attr.maxlength = uint32_t(-1);
        attr.tlength = uint32_t(-1);
        attr.prebuf = uint32_t(-1);
        attr.minreq = uint32_t(-1);
        attr.fragsize = kFragmentBytes;
        // A failed connect answers at once; otherwise onState answers later.
        if (pa_stream_connect_record(m_stream.get(), nullptr, &attr, PA_STREAM_ADJUST_LATENCY) < 0)
            answerStart(QString::fromUtf8(pa_strerror(pa_context_errno(context))));
        return future;
    }

    double elapsedSeconds() const override { return double(m_frames.load()) / kSampleRate; }

    bool stop() override
    {
        // A second stop, such as the destructor's, repeats the first verdict without touching the
        // stream or file again.
        if (m_stopped)
            return m_problem.isEmpty();
        m_stopped = true;
        {
            PulseConnection::Lock lock(*m_connection);
            if (m_stream) {
                // Take what has already arrived before letting go of the stream.
                if (pa_stream_get_state(m_stream.get()) == PA_STREAM_READY)
                    while (pa_stream_readable_size(m_stream.get()) > 0 && readFragment())
                        ;
                // Released under the lock, so no callback can be inside readFragment while the
                // stream goes away.
                m_stream.reset();
            }
            // Gives a start still waiting on the server a non-empty error; it does nothing once
            // the start was answered.
            answerStart(QStringLiteral("abgebrochen"));
        }
        // Closed outside the lock: with the stream gone, no callback writes to the file any more.
        if (m_file) {
            // sf_close writes out the WAV header; its failure is only recorded when no write error
            // came first.
            if (sf_close(m_file) != 0 && m_problem.isEmpty())
                m_problem = QStringLiteral("Datei konnte nicht abgeschlossen werden");
            m_file = nullptr;
        }
        return m_problem.isEmpty();
    }

    QString problem() const override { return m_problem; }

    double inputLevel() const override { return m_level.load(); }

    bool hasBrokenOff() const override { return m_brokenOff.load(); }

    std::optional<std::chrono::steady_clock::time_point> firstSampleTime() const override
    {
        const auto ticks = m_firstSample.load();
        // Zero is reserved for "no fragment yet".
        if (ticks == 0)
            return std::nullopt;
        return std::chrono::steady_clock::time_point(std::chrono::steady_clock::duration(ticks));
    }

private:
    // Runs on libpulse's thread with its lock held.
    static void onState(pa_stream* stream, void* userdata)
    {
        auto* self = static_cast<PulseCapture*>(userdata);
        switch (pa_stream_get_state(stream)) {
        case PA_STREAM_READY:
            self->answerStart(QString());
            break;
        case PA_STREAM_FAILED: {
            const QString reason =
                QString::fromUtf8(pa_strerror(pa_context_errno(pa_stream_get_context(stream))));
            // A failure after the start was answered breaks a running recording, so it sets the
            // problem and the broken-off flag; before that it is only the start's error.
            if (self->m_startAnswered && self->m_problem.isEmpty())
                self->m_problem = QStringLiteral("Verbindung zum Audio-Server abgebrochen: ") + reason;
            if (self->m_startAnswered)
                self->m_brokenOff = true;
            self->answerStart(reason);
            break;
        }
        case PA_STREAM_TERMINATED:
            // Our own stop releases the stream without calling back: this is the server's doing.
            if (self->m_startAnswered)
                self->m_brokenOff = true;
            self->answerStart(QStringLiteral("beendet"));
            break;
        default:
            break;
        }
    }

    static void onRead(pa_stream*, size_t, void* userdata)
    {
        auto* self = static_cast<PulseCapture*>(userdata);
        // Reads until nothing is readable or a peek fails; m_stream is checked because stop resets
        // it.
        while (self->m_stream && pa_stream_readable_size(self->m_stream.get()) > 0 && self->readFragment())
            ;
    }

    bool readFragment()
    {
        const void* data = nullptr;
        size_t bytes = 0;
        // A negative result is an error and zero bytes an empty buffer; either ends the caller's
        // loop.
        if (pa_stream_peek(m_stream.get(), &data, &bytes) < 0 || bytes == 0)
            return false;
        // Two bytes per mono frame: 320 bytes give 160 frames.
        const sf_count_t frames = sf_count_t(bytes / 2);
        if (m_firstSample.load() == 0)
            m_firstSample = std::chrono::steady_clock::now().time_since_epoch().count();
        sf_count_t written = 0;
        if (data) {
            const auto* samples = static_cast<const short*>(data);
            written = sf_write_short(m_file, samples, frames);
            // Holes write silence without metering, so they leave the level as it was.
            meter(std::span(samples, size_t(frames)));
        } else {
            // A hole in the stream (dropped data): keep the timeline with silence.
            std::vector<short> silence(size_t(frames), 0);
            written = sf_write_short(m_file, silence.data(), frames);
        }
        // Only the first error is kept, and only frames actually written count toward the elapsed
        // time.
        if (written != frames && m_problem.isEmpty())
            m_problem = QString::fromUtf8(sf_strerror(m_file));
        m_frames += written;
        // The fragment is dropped even after a failed write, so the stream keeps advancing.
        pa_stream_drop(m_stream.get());
        return true;
    }

    // Peak meter: the fragment's peak on a -60..0 dBFS scale; a quieter fragment lets the shown
    // level fall by a fixed step per 10 ms.
    void meter(std::span<const short> samples)
    {
        int peak = 0;
        for (short sample : samples)
            peak = std::max(peak, std::abs(int(sample)));
        double level = 0.0;
        if (peak > 0)
            level = std::clamp(1.0 + 20.0 * std::log10(double(peak) / 32768.0) / 60.0, 0.0, 1.0);
        const double fallen =
            m_level.load() - kLevelFallPer10Ms * double(samples.size()) / (kSampleRate / 100);
        m_level = std::max(level, std::max(fallen, 0.0));
    }

    void answerStart(const QString& error)
    {
        // The promise takes one result; later answers from stop or a late state change are
        // ignored.
        if (m_startAnswered)
            return;
        m_startAnswered = true;
        m_started.addResult(error);
        m_started.finish();
    }

    std::shared_ptr<PulseConnection> m_connection;
    SNDFILE* m_file;
    PulseStream m_stream;
    QPromise<QString> m_started;
    bool m_startAnswered = false;
    bool m_stopped = false;
    QString m_problem;
    // Read by the main thread without the connection's lock, hence atomic.
    std::atomic<qint64> m_frames{0};
    std::atomic<std::chrono::steady_clock::rep> m_firstSample{0};
    std::atomic<double> m_level{0.0};
    std::atomic<bool> m_brokenOff{false};
};

Error cannotCreate(const QString& path, const QString& reason)
{
    return Error(Error::Kind::CannotCreateFile, qtTrId("error.cannotCreateFile").arg(path, reason),
                 QStringLiteral("Die Datei %1 kann nicht angelegt werden: %2").arg(path, reason));
}

} // namespace

PulseAudioInput::PulseAudioInput(std::shared_ptr<PulseConnection> connection)
    : m_connection(std::move(connection))
{
}

QCoro::Task<AudioInput::StartResult> PulseAudioInput::startCapture(const QString& filePath)
{
    StartResult result;
    const QString connectError = co_await m_connection->connect();
    if (!connectError.isEmpty()) {
        result.error =
            Error(Error::Kind::SoundServerUnreachable, qtTrId("error.noSoundServer").arg(connectError),
                  QStringLiteral("Keine Verbindung zum Audio-Server: ") + connectError);
        co_return result;
    }

    SF_INFO info{};
    info.samplerate = kSampleRate;
    info.channels = 1;
    info.format = SF_FORMAT_WAV | SF_FORMAT_PCM_16;
    // A new file that only this user can read; an existing name (or a link planted under it) is
    // refused rather than followed or overwritten.
    const int fd = ::open(QFile::encodeName(filePath).constData(),
                          O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    // An existing file or link under this name fails here because of O_EXCL and O_NOFOLLOW.
    if (fd < 0) {
        result.error = cannotCreate(filePath, QString::fromLocal8Bit(std::strerror(errno)));
        co_return result;
    }
    // From here a file exists on disk, so the caller learns it was created even when a later step
    // fails.
    result.created = true;
    // SF_TRUE makes libsndfile close the descriptor when the file closes.
    SNDFILE* file = sf_open_fd(fd, SFM_WRITE, &info, SF_TRUE);
    if (!file) {
        // libsndfile has closed the descriptor on its way out.
        result.error = cannotCreate(filePath, QString::fromUtf8(sf_strerror(nullptr)));
        co_return result;
    }

    auto capture = std::make_unique<PulseCapture>(m_connection, file);
    const QString startError = co_await capture->start();
    if (!startError.isEmpty()) {
        // Destroying the capture runs stop, which releases the stream and closes the file before
        // the error is returned.
        capture.reset();
        result.error =
            Error(Error::Kind::RecordingSourceFailed, qtTrId("error.sourceDidNotStart").arg(startError),
                  QStringLiteral("Die Aufnahmequelle startet nicht: ") + startError);
        co_return result;
    }
    result.capture = std::move(capture);
    co_return result;
}

PulseMicrophoneAccess::PulseMicrophoneAccess(std::shared_ptr<PulseConnection> connection)
    : m_connection(std::move(connection))
{
}

QCoro::Task<MicrophoneStatus> PulseMicrophoneAccess::status()
{
    const QString connectError = co_await m_connection->connect();
    if (!connectError.isEmpty()) {
        reportProblem(QStringLiteral("Keine Verbindung zum Audio-Server: ") + connectError);
        co_return MicrophoneStatus::NoSoundServer;
    }
    const PulseConnection::SourceCheck check = co_await m_connection->checkCaptureSource();
    // Clearing with an empty string when the source is available lets a later return of the same
    // problem be logged again.
    reportProblem(check.available ? QString() : check.problem);
    if (check.available)
        co_return MicrophoneStatus::Available;
    // serverLost separates a server that went away during the check from a reachable server with
    // no usable source.
    co_return check.serverLost ? MicrophoneStatus::NoSoundServer : MicrophoneStatus::NoInputDevice;
}

void PulseMicrophoneAccess::reportProblem(const QString& problem)
{
    // The settings and the onboarding ask every second: the log says when the answer changes.
    if (problem == m_reportedProblem)
        return;
    m_reportedProblem = problem;
    if (!problem.isEmpty())
        Log::warning(LogCategory::audio(), QStringLiteral("⚠️ Kein Mikrofon: ") + problem);
}
