#pragma once

#include "core/Result.h"

#include <QString>

// The private folder recordings are written to: `$XDG_RUNTIME_DIR/quillo`, or, only on a system
// without a runtime directory, `quillo-<uid>` in the temporary directory. The folder belongs to
// this user and has mode 0700; recordings in it are named by an upper-case UUID with ".wav".
class RecordingFolder
{
public:
    explicit RecordingFolder(QString path) : m_path(std::move(path)) {}

    // The folder for this process's environment.
    static RecordingFolder forEnvironment();
    // The folder for a runtime directory (empty when there is none) and a temporary directory.
    // A runtime directory that is not an existing absolute directory counts as none.
    static RecordingFolder choose(const QString& runtimeDirectory, const QString& temporaryDirectory);

    const QString& path() const { return m_path; }

    // Creates the folder with mode 0700, or accepts an existing one that is a real directory (not
    // a symbolic link) owned by this user, tightening its mode to 0700. Fails with
    // recordingFolderUnusable, whose detail is "Der Aufnahmeordner <path> ist nicht nutzbar:
    // <reason>", the reason being notAFolder, foreignOwner or the system's error text.
    Result<> prepare() const;
    static inline const QString notAFolder = QStringLiteral("ein Verweis oder eine Datei, kein Ordner");
    static inline const QString foreignOwner = QStringLiteral("er gehört einem anderen Benutzer");

    // Removes the recordings an earlier run left behind: regular files named as recordings are,
    // directly in the folder. Nothing else is touched. Returns how many went.
    int removeLeftovers() const;

    // A new recording's file name.
    static QString newRecordingName();
    static bool isRecordingName(const QString& fileName);

private:
    QString m_path;
};
