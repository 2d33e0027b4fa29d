/*
 * Shows a warning icon, a message and a button that starts the recorder, whenever the hotkey
 * status reports the stored combination as taken. The constructor builds the row, connects the
 * status's changed signal and the settings' hotkeyConfigChanged to sync(), and runs sync() once so
 * the first state is right. sync() rereads the config, recomputes the conflict, updates the text
 * and the visibility, and emits conflictChanged only when the boolean flips.
 */
#include "ui/HotkeyConflictWarning.h"

#include "dictation/HotkeyStatus.h"
#include "settings/Settings.h"
#include "ui/HotkeyRecorderButton.h"
#include "ui/HotkeyText.h"
#include "ui/Icons.h"
#include "ui/Theme.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

HotkeyConflictWarning::HotkeyConflictWarning(HotkeyStatus& status, Settings& settings,
                                             HotkeyRecorderButton* recorder, QWidget* parent)
    : QWidget(parent), m_status(status), m_settings(settings), m_recorder(recorder)
{
    setObjectName(QStringLiteral("hotkeyConflictWarning"));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    auto* icon = new QLabel(this);
    icon->setPixmap(
        Icons::icon(QStringLiteral("exclamationmark.triangle.fill"), Theme::orange()).pixmap(QSize(14, 14)));
    layout->addWidget(icon, 0, Qt::AlignTop);

    auto* column = new QVBoxLayout;
    column->setSpacing(6);
    m_message = new QLabel(this);
    m_message->setObjectName(QStringLiteral("hotkeyConflictMessage"));
    m_message->setWordWrap(true);
    // Plain text, so a key name with markup characters in it is shown as written.
    m_message->setTextFormat(Qt::PlainText);
    m_message->setFont(Theme::scaledFont(0.9));
    column->addWidget(m_message);
    m_record = new QPushButton(qtTrId("hotkey.conflict.recordAnother"), this);
    m_record->setObjectName(QStringLiteral("recordAnotherHotkey"));
    // Not an auto-default button, so Enter pressed in a surrounding dialog does not trigger it.
    m_record->setAutoDefault(false);
    m_record->setCursor(Qt::PointingHandCursor);
    // The recorder may be null. Focus is given even when it was already recording, so the next
    // press reaches it.
    connect(m_record, &QPushButton::clicked, this, [this] {
        if (!m_recorder)
            return;
        if (!m_recorder->isRecording())
            m_recorder->beginRecording();
        m_recorder->setFocus();
    });
    column->addWidget(m_record, 0, Qt::AlignLeft);
    layout->addLayout(column, 1);

    connect(&m_status, &HotkeyStatus::changed, this, &HotkeyConflictWarning::sync);
    connect(&m_settings, &Settings::hotkeyConfigChanged, this, &HotkeyConflictWarning::sync);
    sync();
}

void HotkeyConflictWarning::sync()
{
    const HotkeyConfig config = m_settings.hotkeyConfig();
    const bool conflict = m_status.isTaken(config);
    //: %1 is the key combination, e.g. Alt+Space.
    m_message->setText(qtTrId("hotkey.conflict.warning").arg(HotkeyText::forDisplay(config)));
    // A widget without a parent would open as its own top-level window when shown, so it is only
    // shown once embedded.
    if (!conflict)
        hide();
    else if (parentWidget())
        show();
    // m_conflict starts false, so the constructor's first sync emits only if a conflict already
    // exists.
    if (conflict == m_conflict)
        return;
    m_conflict = conflict;
    emit conflictChanged(conflict);
}
