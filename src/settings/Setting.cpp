/*
 * Implements Setting<T> by passing every read, write and removal for its key to SettingsStore and
 * saving straight away. changed() is raised only when the effective value differs before and after
 * the write or removal.
 */
#include "settings/Setting.h"

#include "settings/SettingsStore.h"

#include <bit>

namespace {
// Floats compare by their bits, so that storing NaN again is no change.
template <typename T> bool same(const T& a, const T& b)
{
    if constexpr (std::is_same_v<T, float>)
        return std::bit_cast<quint32>(a) == std::bit_cast<quint32>(b);
    else
        return a == b;
}
} // namespace

template <typename T> T Setting<T>::value() const
{
    return SettingsStore::value(m_key);
}

template <typename T> std::optional<T> Setting<T>::stored() const
{
    return SettingsStore::read(m_key);
}

template <typename T> void Setting<T>::set(const T& value)
{
    const T before = this->value();
    SettingsStore::write(m_key, value);
    SettingsStore::save();
    if (!same(before, value))
        emit changed();
}

template <typename T> void Setting<T>::reset()
{
    const T before = value();
    SettingsStore::remove(m_key);
    SettingsStore::save();
    // The comparison is against value() after removal, which is the key default, so resetting a
    // stored value that equals the default emits nothing.
    if (!same(before, value()))
        emit changed();
}

template class Setting<bool>;
template class Setting<qint64>;
template class Setting<float>;
template class Setting<QString>;
template class Setting<QByteArray>;
template class Setting<QVariantMap>;
