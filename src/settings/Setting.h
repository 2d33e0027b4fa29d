#pragma once

#include "settings/SettingKey.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QVariantMap>

#include <optional>

// The change signal of one setting; Setting<T> is the typed value behind it.
class SettingSignal : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;

signals:
    // The value was set to a different one through this object.
    void changed();
};

// One entry of the key table as a typed property of the settings object: value() reads the stored
// value (the key's default when it is missing or cannot be read, a number brought into the key's
// range), set() stores a value, saves the file and signals a change. Main thread only.
//
// Defined for the value types of the key table: bool, qint64, float, QString, QByteArray and
// QVariantMap.
template <typename T> class Setting : public SettingSignal
{
public:
    explicit Setting(const SettingKey<T>& key, QObject* parent = nullptr) : SettingSignal(parent), m_key(key)
    {
    }

    const SettingKey<T>& key() const { return m_key; }

    // The stored value, or the key's default.
    T value() const;
    // The stored value; nothing when it is missing or cannot be read.
    std::optional<T> stored() const;
    // Stores `value` and saves; changed() when it differs from what value() gave before.
    void set(const T& value);
    // Removes the stored value, so that the default stands for it again, and saves.
    void reset();

private:
    const SettingKey<T> m_key;
};

extern template class Setting<bool>;
extern template class Setting<qint64>;
extern template class Setting<float>;
extern template class Setting<QString>;
extern template class Setting<QByteArray>;
extern template class Setting<QVariantMap>;
