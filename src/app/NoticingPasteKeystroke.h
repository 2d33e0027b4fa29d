#pragma once

#include "platform/PasteKeystroke.h"

#include <QObject>
#include <QString>

#include <memory>

// The platform's paste keystroke, noticing when it could send nothing: the text then stays on the
// clipboard only, and the user has to be told so, once per session rather than on every
// dictation. Main thread.
class NoticingPasteKeystroke final : public QObject, public PasteKeystroke
{
    Q_OBJECT

public:
    explicit NoticingPasteKeystroke(std::shared_ptr<PasteKeystroke> keystroke, QObject* parent = nullptr);

    bool isAvailable() const override;
    PasteTarget focusedWindow() const override;
    void post(const Request& request, std::function<void(Outcome)> done) override;
    std::chrono::milliseconds clipboardSettleTime() const override
    {
        return m_keystroke->clipboardSettleTime();
    }

    // The notice in the user's language.
    static QString noticeTitle();
    static QString noticeText();

signals:
    // The first post of this session that could send nothing (no keystroke possible here); never
    // again after that. A paste given up for a busy keyboard is told about by its caller.
    void nothingSent();

private:
    std::shared_ptr<PasteKeystroke> m_keystroke;
    bool m_told = false;
};
