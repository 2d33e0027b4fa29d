// Nothing that grows with the model or the audio runs on the main thread: a 10 ms timer keeps
// firing while a model of the real tiny size is downloaded, verified, loaded and run on more than
// 30 s of speech.
#include "transcription/EndToEndFixture.h"

namespace {

using namespace endtoend;

TEST_F(TranscriptionEndToEndTest, TheMainThreadKeepsTickingDuringALoadAndATranscription)
{
    QElapsedTimer preparation;
    preparation.start();
    serveModel(tiny, phrase, "tiny");
    const qint64 writing = preparation.restart();
    // More than 30 s of speech: two windows, so two segments.
    QString text;
    for (int i = 0; i < 8; ++i)
        text += QStringLiteral(
                    "Dies ist der Satz Nummer %1 einer längeren Aufnahme, die der Zeitgeber begleitet. ")
                    .arg(i + 1);
    const QString wav = speech("long.wav", text);
    std::cout << "[ preparation ] model " << writing << " ms, speech " << preparation.elapsed() << " ms"
              << std::endl;
    auto service = realService();

    QElapsedTimer clock;
    qint64 last = 0;
    qint64 longestGap = 0;
    int ticks = 0;
    QTimer timer;
    timer.setTimerType(Qt::PreciseTimer);
    timer.setInterval(10);
    QObject::connect(&timer, &QTimer::timeout, [&] {
        const qint64 now = clock.elapsed();
        longestGap = std::max(longestGap, now - last);
        last = now;
        ++ticks;
    });
    clock.start();
    timer.start();
    const auto outcome = QCoro::waitFor(service->transcribeFile(wav));
    timer.stop();
    const qint64 total = clock.elapsed();

    ASSERT_TRUE(outcome.ok()) << outcome.error().detail().toStdString();
    // One segment per 30 s window, joined by a single space.
    EXPECT_EQ(outcome.value(), phrase + " " + phrase);
    // The work took far longer than the largest pause the main thread saw.
    EXPECT_GT(total, 4 * longestGap) << "total " << total << " ms, longest gap " << longestGap << " ms";
    EXPECT_LT(longestGap, 400) << "total " << total << " ms, " << ticks << " ticks";
    std::cout << "[ main thread ] " << total << " ms of work, " << ticks << " ticks, longest gap "
              << longestGap << " ms" << std::endl;
}

} // namespace
