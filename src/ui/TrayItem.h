#pragma once

#include "dictation/DictationCommands.h"
#include "dictation/RecordingState.h"
#include "ui/TrayIconImage.h"

#include <QObject>
#include <QPointer>
#include <QRect>

#include <memory>
#include <optional>

class DesktopProbe;
class QAction;
class QMenu;
class QSystemTrayIcon;
class TrayPanel;

// The tray item: the icon drawn from the recording state (TrayIconImage), a left click that opens
// the panel (TrayPanel) as a popup beside the icon, and a context menu with the same actions for
// desktops that only show menus. Without any system tray the panel opens as a small normal window
// instead, so the application stays usable. Main thread.
class TrayItem : public QObject
{
    Q_OBJECT
public:
    TrayItem(RecordingState* state, DictationCommands* commands, QObject* parent = nullptr);
    ~TrayItem() override;

    // Shows the icon; where the desktop has no tray, also the panel as a window, unless
    // `showWindow` is false (another window is in front and the panel waits for it).
    void start(bool showWindow = true);

    // Asks the tray's colours for the icon (none: the palette's).
    void setDesktopProbe(std::shared_ptr<const DesktopProbe> probe);

    bool usesTray() const { return m_usesTray; }
    QSystemTrayIcon* trayIcon() const { return m_tray; }
    TrayPanel* panel() const { return m_panel; }
    QMenu* contextMenu() const { return m_menu; }
    QAction* startStopAction() const { return m_startStop; }
    QAction* pasteLastAction() const { return m_pasteLast; }

    // Opens the panel beside the tray icon (or as a window without a tray); a second call while it
    // is open closes the popup.
    void togglePanel();
    void showPanel();

    // Where the panel of `size` goes beside the tray icon (or the cursor, when the tray reports no
    // icon geometry): always entirely inside `area`, the available area of the icon's screen.
    static QRect panelGeometry(const QRect& icon, const QPoint& cursor, const QRect& area, const QSize& size);

    std::optional<TrayIconImage::Look> iconLook() const { return m_look; }

signals:
    void historyRequested();
    void settingsRequested();
    void quitRequested();
    void panelAppeared();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void updateIcon(bool recolour = false);
    void placePanel();
    void updateMenu();
    void makePanel(bool asPopup);

    QPointer<RecordingState> m_state;
    QPointer<DictationCommands> m_commands;
    std::shared_ptr<const DesktopProbe> m_probe;
    QSystemTrayIcon* m_tray = nullptr;
    QMenu* m_menu = nullptr;
    QAction* m_startStop = nullptr;
    QAction* m_cancel = nullptr;
    QAction* m_pasteLast = nullptr;
    std::optional<TrayIconImage::Look> m_look;
    TrayPanel* m_panel = nullptr;
    bool m_usesTray = false;
};
