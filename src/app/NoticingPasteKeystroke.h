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
    void post(std::function<void(bool posted)> posted) override;

    // The notice in the user's language.
    static QString noticeTitle();
    static QString noticeText();

signals:
    // The first post of this session that sent nothing; never again after that.
    void nothingSent();

private:
    std::shared_ptr<PasteKeystroke> m_keystroke;
    bool m_told = false;
};
