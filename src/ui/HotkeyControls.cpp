/*
 * Builds the hotkey column. The recorder goes to the caller's parent, while this widget stacks the
 * conflict warning above the desktop shortcut view. Recording is offered unless the desktop
 * shortcut routes through the portal.
 */
#include "ui/HotkeyControls.h"

#include "platform/DesktopShortcut.h"
#include "ui/DesktopShortcutView.h"
#include "ui/HotkeyConflictWarning.h"
#include "ui/HotkeyRecorderButton.h"

#include <QVBoxLayout>

// Members are initialized in header declaration order, so m_recorder exists before the warning
// that receives it. settings, hotkeyStatus and desktopShortcut are dereferenced and must be set.
HotkeyControls::HotkeyControls(const Environment& environment, QWidget* recorderParent, QWidget* parent)
    : QWidget(parent),
      m_offersRecording(environment.desktopShortcut->route() != DesktopShortcut::Route::Portal),
      m_layout(new QVBoxLayout(this)),
      m_recorder(new HotkeyRecorderButton(environment.settings, environment.hotkeyRecording, recorderParent)),
      m_conflictWarning(
          new HotkeyConflictWarning(*environment.hotkeyStatus, *environment.settings, m_recorder, this)),
      m_desktopShortcutView(new DesktopShortcutView(*environment.desktopShortcut, *environment.settings,
                                                    environment.desktop, this))
{
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->addWidget(m_conflictWarning);
    m_layout->addWidget(m_desktopShortcutView);
}

void HotkeyControls::setSpacing(int spacing)
{
    m_layout->setSpacing(spacing);
}
