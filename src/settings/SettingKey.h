#pragma once

#include <QString>
#include <QtGlobal>

// One entry of the settings table: the key as stored in the settings file, the type of its value,
// the default that stands for a missing or unreadable value, and what reading accepts. Numbers
// outside minimum..maximum (the range the settings window offers) are brought into it; a text or
// data value longer than maxSize (characters or bytes) is refused like one that does not parse.
template <typename T> struct SettingKey
{
    const char* name;
    T defaultValue{};
    T minimum{};
    T maximum{};
    qsizetype maxSize = 0;

    QString key() const { return QString::fromLatin1(name); }
};
