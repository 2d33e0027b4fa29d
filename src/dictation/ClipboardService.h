#pragma once

#include "dictation/RecordingCollaborators.h"

#include <QObject>
#include <QString>

#include <chrono>
#include <memory>

class ClipboardWriter;
class PasteKeystroke;

// Hands a recognised text to the user: puts it on the clipboard (and on the primary selection, so
// a middle click or Shift+Insert pastes it too) and, 50 ms later, pastes it into the focused window
// with Ctrl+V. This process stays the owner of both selections, so the paste finds the text. The
// previous clipboard contents are replaced, not restored. Main thread.
class ClipboardService final : public QObject, public ClipboardInterface
{
    Q_OBJECT

public:
    static constexpr std::chrono::milliseconds pasteDelay{50};

    // Uses the installed platform's clipboard writer and paste keystroke (the writer also when
    // only the keystroke is given).
    ClipboardService();
    explicit ClipboardService(std::shared_ptr<PasteKeystroke> pasteKeystroke,
                              std::shared_ptr<ClipboardWriter> clipboardWriter = nullptr);
    ~ClipboardService() override;

    void copyToClipboard(const QString& text) override;
    void paste() override;

    // Posts the paste chord now (paste() calls it after the delay).
    void postKeystroke();

    // The first `count` user-perceived characters of `text`.
    static QString leadingCharacters(const QString& text, int count);

private:
    std::shared_ptr<PasteKeystroke> m_pasteKeystroke;
    std::shared_ptr<ClipboardWriter> m_clipboardWriter;
};
