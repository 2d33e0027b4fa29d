/*
 * Searches a fixed list of sound settings programs in order and starts the first whose executable
 * is found on the system search path, as a detached process. Both public functions search afresh
 * on every call, so a program installed while the application runs is found the next time.
 */
#include "ui/SystemSettingsLinks.h"

#include <QProcess>
#include <QStandardPaths>
#include <QStringList>

namespace {

struct Program
{
    const char* executable;
    // openMicrophoneSettings() tests the first character, so an empty string, never a null
    // pointer, means no argument.
    const char* argument;  // may be empty
};

// Sound settings of the common desktops, then the stand-alone PulseAudio mixer.
constexpr Program kSoundSettings[] = {
    {"gnome-control-center", "sound"}, {"systemsettings", "kcm_pulseaudio"}, {"mate-volume-control", ""},
    {"pavucontrol-qt", ""},               {"pavucontrol", ""},
};

const Program* findProgram()
{
    // The array order is the priority: with both pavucontrol-qt and pavucontrol installed,
    // pavucontrol-qt is started.
    for (const Program& p : kSoundSettings) {
        if (!QStandardPaths::findExecutable(QString::fromLatin1(p.executable)).isEmpty())
            return &p;
    }
    return nullptr;
}

} // namespace

namespace SystemSettingsLinks {

bool hasMicrophoneSettings()
{
    return findProgram() != nullptr;
}

bool openMicrophoneSettings()
{
    const Program* program = findProgram();
    if (!program)
        return false;
    QStringList args;
    if (*program->argument)
        args << QString::fromLatin1(program->argument);
    // Returns false when the process cannot be started; a started program keeps running
    // independently of this application.
    return QProcess::startDetached(QString::fromLatin1(program->executable), args);
}

} // namespace SystemSettingsLinks
