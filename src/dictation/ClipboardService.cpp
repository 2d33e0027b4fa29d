#include "dictation/ClipboardService.h"

#include "platform/ClipboardWriter.h"
#include "platform/Log.h"
#include "platform/PasteKeystroke.h"
#include "platform/PlatformServices.h"

#include <QTextBoundaryFinder>
#include <QTimer>

ClipboardService::ClipboardService() : ClipboardService(PlatformServices::current().pasteKeystroke()) {}

ClipboardService::ClipboardService(std::shared_ptr<PasteKeystroke> pasteKeystroke,
                                   std::shared_ptr<ClipboardWriter> clipboardWriter)
    : m_pasteKeystroke(std::move(pasteKeystroke)),
      m_clipboardWriter(clipboardWriter ? std::move(clipboardWriter)
                                        : PlatformServices::current().clipboardWriter())
{
}

ClipboardService::~ClipboardService() = default;

QString ClipboardService::leadingCharacters(const QString& text, int count)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    int end = 0;
    for (int i = 0; i < count; ++i) {
        const qsizetype next = finder.toNextBoundary();
        if (next < 0)
            return text;
        end = int(next);
    }
    return text.left(end);
}

void ClipboardService::copyToClipboard(const QString& text)
{
    if (!m_clipboardWriter->setText(text))
        Log::write(QStringLiteral("⚠️ Zwischenablage nicht gesetzt (%1)").arg(m_clipboardWriter->name()));
    Log::write(QStringLiteral("📋 In Zwischenablage kopiert: ") + leadingCharacters(text, 50) +
               QStringLiteral("..."));
}

void ClipboardService::paste()
{
    QTimer::singleShot(pasteDelay, Qt::PreciseTimer, this, &ClipboardService::postKeystroke);
}

void ClipboardService::postKeystroke()
{
    // Logged once the chord is out, also when the desktop could not take it.
    m_pasteKeystroke->post([](bool) { Log::write(QStringLiteral("⌨️ Paste-Event gesendet (⌘V)")); });
}
