#pragma once

#include "dictation/RecordingCollaborators.h"
#include "platform/ClipboardWriter.h"
#include "platform/PasteChord.h"
#include "platform/PasteKeystroke.h"

#include <QElapsedTimer>
#include <QObject>
#include <QString>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

class Settings;
class DesktopNotifications;
class HotkeyStatus;
class QTimer;

// Hands a recognised text to the user: puts it on the clipboard (and on the primary selection, so
// a middle click or Shift+Insert pastes it too) and, once the clipboard has settled (the paste
// keystroke's clipboardSettleTime(): none on X11, 50 ms elsewhere), pastes it into the focused window
// with the chord that window takes (Ctrl+V, or a terminal's Ctrl+Shift+V or Shift+Insert, chosen
// by its window class). This process stays the owner of both selections, so the paste finds the
// text.
//
// The window that had the focus when the dictation began is its target: when another window has
// the focus at paste time, nothing is pasted and a notification says the text is on the clipboard.
// While the hotkey is only observed (another program owns it, typically the window manager, whose
// menu it opens), the paste first waits for the keyboard to be free and pastes nothing, with a
// notification, when it stays taken.
//
// A dictation pasted into the same window within a minute of the previous one starts with a space
// when the previous one ended in a word or a sentence mark. With restoring on, the clipboard's
// earlier contents (every format) come back once the paste has been delivered: after the target
// has fetched the text, or after a bounded wait where no fetch can be seen. Main thread.
class ClipboardService final : public QObject, public ClipboardInterface
{
    Q_OBJECT

public:
    // After the target's first fetch, the time it gets for the rest of its transfer.
    static constexpr std::chrono::milliseconds restoreGrace{300};
    // The longest a restore waits for the target's fetch before it restores anyway.
    static constexpr std::chrono::milliseconds restoreTimeout{2000};

    struct Options
    {
        bool spaceBetweenDictations = true;
        bool restoreClipboard = false;
        QList<PasteChords::Rule> chordRules; // the user's, before the built-in ones
        bool hotkeyObserved = false;         // another program owns the hotkey
        // How soon after the previous paste a dictation into the same window is spaced.
        std::chrono::milliseconds spacingWindow{60000};
    };
    using OptionsSource = std::function<Options()>;

    // The current options of `settings`, with the hotkey observed while `hotkeyStatus` says
    // another program owns it. Both outlive the source.
    static OptionsSource optionsOf(const Settings& settings, const HotkeyStatus& hotkeyStatus);

    // The three backends are required (the platform's; see PlatformServices); without options
    // the defaults.
    ClipboardService(std::shared_ptr<PasteKeystroke> pasteKeystroke,
                     std::shared_ptr<ClipboardWriter> clipboardWriter,
                     std::shared_ptr<DesktopNotifications> notifications, OptionsSource options = {});
    ~ClipboardService() override;

    void rememberTarget() override;
    void copyToClipboard(const QString& text) override;
    void paste() override;

    // Posts the paste chord now (paste() calls it once the clipboard has settled).
    void postKeystroke();

    // The first `count` user-perceived characters of `text`.
    static QString leadingCharacters(const QString& text, int count);

    // Whether `next`, pasted right after `previous`, needs a space in front: `previous` ends in a
    // letter, digit, sentence mark or closing bracket or quote, and `next` starts with none of
    // whitespace, sentence mark or closing bracket or quote.
    static bool needsSpaceBetween(const QString& previous, const QString& next);

signals:
    // The text was not pasted and stays on the clipboard; `reason` is the notification's text.
    void notPasted(const QString& reason);

private:
    void delivered(const PasteTarget& target, const QString& text, quint64 generation);
    void restoreNow();
    void dropSavedContents();
    void notifyNotPasted(const QString& body);

    std::shared_ptr<PasteKeystroke> m_pasteKeystroke;
    std::shared_ptr<ClipboardWriter> m_clipboardWriter;
    std::shared_ptr<DesktopNotifications> m_notifications;
    OptionsSource m_options;

    std::optional<PasteTarget> m_target; // the focus when the dictation began
    QString m_copied;                    // the text as it went onto the clipboard
    quint64 m_generation = 0;            // raised by every paste; an older one restores nothing

    // The last delivered paste, for the spacing of the next.
    quint64 m_lastWindow = 0;
    QString m_lastText;
    QElapsedTimer m_lastClock;

    // The clipboard before the first of the pastes not yet restored.
    std::optional<ClipboardContents> m_saved;
    bool m_fetchedSincePost = false;
    QTimer* m_restoreTimer = nullptr; // runs from a delivered paste until the restore
};
