#pragma once

class DesktopProbe;
class QScreen;

// The screen that holds the active window as `probe` reports it (may be null), else the one under
// the cursor, else the primary one. Main thread.
QScreen* focusedScreen(const DesktopProbe* probe);
