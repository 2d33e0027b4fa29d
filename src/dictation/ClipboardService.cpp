/*
 * Puts a dictation on the clipboard, sends the paste keystroke to the window it was meant for,
 * and, when the settings ask for it, restores the earlier clipboard contents afterwards. The
 * expected order is rememberTarget, then copyToClipboard, then paste, which waits the keystroke's
 * settle time before postKeystroke compares the focus with the remembered target and posts the
 * chord. The keystroke's callback calls delivered, which records the window, text and time that
 * decide whether the next dictation gets a leading space, and arms the restore timer. The
 * clipboard writer's fetch handler then shortens that timer. Options are read afresh from the
 * OptionsSource on every copy and post. When no paste is made, the saved contents are dropped and
 * the text stays on the clipboard.
 */
#include "dictation/ClipboardService.h"

#include "core/Log.h"
#include "core/LogCategories.h"
#include "core/LogLines.h"
#include "dictation/HotkeyStatus.h"
#include "platform/DesktopNotifications.h"
#include "settings/Settings.h"

#include <QGuiApplication>
#include <QPointer>
#include <QTextBoundaryFinder>
#include <QTimer>
#include <QWindow>

#include <utility>

namespace {

bool isSentenceMark(QChar c)
{
    // Sentence marks, including comma, colon and semicolon, may be followed by a space before the
    // next dictation.
    return QStringLiteral(".!?…:;,").contains(c);
}

bool isClosingMark(QChar c)
{
    // Closing brackets and quotes of either direction; straight quotes count too.
    return QStringLiteral(")]}»«”“’‘\"'").contains(c);
}

} // namespace

ClipboardService::OptionsSource ClipboardService::optionsOf(const Settings& settings,
                                                            const HotkeyStatus& hotkeyStatus)
{
    // Captures both by reference, so `settings` and `hotkeyStatus` must outlive the returned
    // source; every call reads their current values.
    return [&settings, &hotkeyStatus] {
        ClipboardService::Options options;
        options.spaceBetweenDictations = settings.spaceBetweenDictations();
        options.restoreClipboard = settings.restoreClipboard();
        options.chordRules = PasteChords::parseRules(settings.pasteChordRules());
        options.hotkeyObserved = hotkeyStatus.isTaken();
        return options;
    };
}

namespace {

QString chordText(const PasteTarget& window, const ClipboardService::Options& options)
{
    // The chord the rules pick for the target's class and instance, as a display name for the
    // notification text.
    return PasteChords::displayName(
        PasteChords::chordFor(window.windowClass, window.instanceName, options.chordRules));
}

} // namespace

// An empty OptionsSource is replaced by one that returns default Options, so m_options can always
// be called.
ClipboardService::ClipboardService(std::shared_ptr<PasteKeystroke> pasteKeystroke,
                                   std::shared_ptr<ClipboardWriter> clipboardWriter,
                                   std::shared_ptr<DesktopNotifications> notifications, OptionsSource options)
    : m_pasteKeystroke(std::move(pasteKeystroke)), m_clipboardWriter(std::move(clipboardWriter)),
      m_notifications(std::move(notifications)),
      m_options(options ? std::move(options) : [] { return Options{}; }), m_restoreTimer(new QTimer(this))
{
    m_restoreTimer->setSingleShot(true);
    connect(m_restoreTimer, &QTimer::timeout, this, &ClipboardService::restoreNow);
    // The QPointer guard covers a fetch reported after this service is gone; the destructor also
    // clears the handler.
    m_clipboardWriter->setFetchedHandler([self = QPointer<ClipboardService>(this)] {
        // The first fetch after the chord is the target's: it gets a moment for the rest of its
        // transfer, then the earlier contents come back.
        if (self && self->m_restoreTimer->isActive() && !self->m_fetchedSincePost) {
            self->m_fetchedSincePost = true;
            self->m_restoreTimer->start(restoreGrace);
        }
    });
}

ClipboardService::~ClipboardService()
{
    m_clipboardWriter->setFetchedHandler(nullptr);
}

QString ClipboardService::leadingCharacters(const QString& text, int count)
{
    // Cuts at grapheme boundaries, so no surrogate pair or combining sequence is split. Text with
    // fewer than `count` graphemes hits -1 and comes back whole.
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

bool ClipboardService::needsSpaceBetween(const QString& previous, const QString& next)
{
    if (previous.isEmpty() || next.isEmpty())
        return false;
    const QChar last = previous.back();
    // "Hallo." followed by "Wie geht's" needs a space. "Hallo " ends in a space and "Hallo (" in
    // an opening mark, so neither gets one, and a next text starting with "," or " " gets none
    // either.
    if (!last.isLetterOrNumber() && !isSentenceMark(last) && !isClosingMark(last))
        return false;
    const QChar first = next.front();
    return !first.isSpace() && !isSentenceMark(first) && !isClosingMark(first);
}

void ClipboardService::rememberTarget()
{
    m_target = m_pasteKeystroke->focusedWindow();
    // A dictation started from one of Quillo's own windows (the panel) is meant for the window
    // that gets the focus back when that closes, whichever it is. Only X11 window ids can be
    // compared with Qt's; on Wayland Qt numbers its windows itself, and the platform leaves
    // Quillo's own windows out by their app id.
    if (QGuiApplication::platformName() != QStringLiteral("xcb"))
        return;
    // The handle() check keeps winId() from creating a native window for a top-level window that
    // has none. A match with one of Quillo's own windows replaces the target with a default
    // PasteTarget.
    for (const QWindow* window : QGuiApplication::topLevelWindows())
        if (m_target->isKnown() && window->handle() && window->winId() == m_target->windowId)
            m_target = PasteTarget{};
}

void ClipboardService::copyToClipboard(const QString& text)
{
    const Options options = m_options();
    // A restore still waiting belongs to a paste this copy replaces; what was there before that
    // paste is what comes back after this one.
    m_restoreTimer->stop();
    // With restoring off, any contents still saved are forgotten, so nothing comes back after this
    // paste.
    if (!options.restoreClipboard) {
        m_saved.reset();
    } else if (!m_saved) {
        m_saved = m_clipboardWriter->contents();
        // A missing result means nothing will be restored for this paste; the warning names the
        // writer.
        if (!m_saved)
            Log::warning(LogCategory::paste(),
                         QStringLiteral("⚠️ Zwischenablage kann nicht wiederhergestellt werden (%1)")
                             .arg(m_clipboardWriter->name()));
    }

    QString offered = text;
    const PasteTarget target = m_target ? *m_target : m_pasteKeystroke->focusedWindow();
    // Where the desktop cannot tell windows apart (both ids 0), the time alone decides.
    if (options.spaceBetweenDictations && m_lastClock.isValid() &&
        m_lastClock.elapsed() < options.spacingWindow.count() && target.windowId == m_lastWindow &&
        needsSpaceBetween(m_lastText, text))
        offered.prepend(QLatin1Char(' '));
    // Kept for postKeystroke, so delivered records the text with its added space as the next
    // comparison's previous text.
    m_copied = offered;

    // A failed set is only logged; the paste still goes ahead with whatever the clipboard holds.
    if (!m_clipboardWriter->setText(offered))
        Log::warning(
            LogCategory::paste(),
            QStringLiteral("⚠️ Zwischenablage nicht gesetzt (%1)").arg(m_clipboardWriter->name()));
    // The debug preview is the first 50 graphemes, with "..." appended even to shorter text.
    Log::dictated(LogCategory::paste(), LogLine::copiedToClipboard, offered,
                  leadingCharacters(offered, 50) + QStringLiteral("..."));
}

void ClipboardService::paste()
{
    // The chord goes out only after the keystroke's settle time, so the target reads the new
    // contents.
    QTimer::singleShot(m_pasteKeystroke->clipboardSettleTime(), Qt::PreciseTimer, this,
                       &ClipboardService::postKeystroke);
}

void ClipboardService::postKeystroke()
{
    const Options options = m_options();
    // The target is consumed here, so the next dictation starts without one unless rememberTarget
    // runs again.
    const std::optional<PasteTarget> target = std::exchange(m_target, std::nullopt);
    const PasteTarget focused = m_pasteKeystroke->focusedWindow();
    // Only a known target is compared. When the focus has moved, no key is sent, and the
    // notification names the target's title when it has one.
    if (target && target->isKnown() && focused.windowId != target->windowId) {
        Log::warning(LogCategory::paste(),
                     QStringLiteral("⚠️ Fokus hat gewechselt - Text bleibt in der Zwischenablage"));
        dropSavedContents();
        const QString chord = chordText(*target, options);
        notifyNotPasted(target->title.isEmpty()
                            ? qtTrId("notification.notPasted.focusMovedUnnamed").arg(chord)
                            : qtTrId("notification.notPasted.focusMoved").arg(target->title, chord));
        return;
    }

    PasteKeystroke::Request request;
    request.chord = PasteChords::chordFor(focused.windowClass, focused.instanceName, options.chordRules);
    request.waitForFreeKeyboard = options.hotkeyObserved;
    // Only chords other than Ctrl+V are logged here, together with the window class that chose
    // them.
    if (request.chord != PasteChord::CtrlV)
        Log::info(LogCategory::paste(),
                  QStringLiteral("⌨️ Einfügen mit %1 (Fensterklasse %2)")
                      .arg(PasteChords::displayName(request.chord), focused.windowClass));
    const QString text = m_copied;
    // Numbers each post. delivered arms the restore only for the newest one, so a late callback
    // from an earlier paste cannot restore the clipboard under a newer paste.
    const quint64 generation = ++m_generation;
    // Everything the callback needs is captured by value, because it may run after this method has
    // returned.
    m_pasteKeystroke->post(
        request, [self = QPointer<ClipboardService>(this), focused, text, generation, sent = request.chord,
                  chord = PasteChords::displayName(request.chord)](PasteKeystroke::Outcome outcome) {
            if (outcome == PasteKeystroke::Outcome::KeyboardBusy) {
                Log::warning(
                    LogCategory::paste(),
                    QStringLiteral("⚠️ Tastatur von einem anderen Programm belegt - nicht eingefügt"));
                if (self) {
                    self->dropSavedContents();
                    self->notifyNotPasted(qtTrId("notification.notPasted.keyboardBusy").arg(chord));
                }
                return;
            }
            // Said as sent only once the chord is out: where no key could be sent, the text waits
            // on the clipboard.
            if (outcome == PasteKeystroke::Outcome::Unavailable) {
                Log::warning(LogCategory::paste(), LogLine::pasteNotSent);
                if (self)
                    self->dropSavedContents();
                return;
            }
            // Logged even when the service is gone; only the per-instance work needs `self`.
            Log::info(LogCategory::paste(), LogLine::pasteSentWith(PasteChords::logKeys(sent)));
            if (self)
                self->delivered(focused, text, generation);
        });
}

void ClipboardService::delivered(const PasteTarget& target, const QString& text, quint64 generation)
{
    // Recorded for every delivery, whatever its generation, since spacing depends only on the last
    // text that went out.
    m_lastWindow = target.windowId;
    m_lastText = text;
    m_lastClock.start();
    // Resetting m_fetchedSincePost lets the target's first fetch shorten the wait to restoreGrace;
    // without any fetch, restoreTimeout applies.
    if (m_saved && generation == m_generation) {
        m_fetchedSincePost = false;
        m_restoreTimer->start(restoreTimeout);
    }
}

void ClipboardService::restoreNow()
{
    if (!m_saved)
        return;
    // Only a successful restore is logged; the saved contents are dropped in either case.
    if (m_clipboardWriter->restore(*m_saved))
        Log::info(LogCategory::paste(),
                  QStringLiteral("📋 Vorheriger Inhalt der Zwischenablage wiederhergestellt"));
    m_saved.reset();
}

void ClipboardService::dropSavedContents()
{
    // The text stays where the user can paste it by hand.
    m_restoreTimer->stop();
    m_saved.reset();
}

void ClipboardService::notifyNotPasted(const QString& body)
{
    m_notifications->notify(QStringLiteral("notPasted"), qtTrId("notification.notPasted.title"), body);
    // The signal carries the same body as the desktop notification.
    emit notPasted(body);
}
