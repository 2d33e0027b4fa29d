/*
 * Converts QVariant values read from settings into bool, integer, float, string or data. Each
 * converter accepts the native type or its text form. It returns nothing for other types, for
 * partial parses, for non-finite floats and for integers out of range. fromFloat is the writing
 * counterpart for floats.
 */
#include "settings/StoredValue.h"

#include <charconv>
#include <cmath>
#include <limits>

std::optional<QString> StoredValue::toString(const QVariant& value)
{
    if (value.typeId() != QMetaType::QString)
        return std::nullopt;
    return value.toString();
}

std::optional<float> StoredValue::toFloat(const QVariant& value)
{
    bool ok = false;
    float number = 0;
    switch (value.typeId()) {
    case QMetaType::Float:
    case QMetaType::Double:
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
        number = value.toFloat(&ok);
        break;
    case QMetaType::QString: {
        // Trimmed because from_chars accepts no surrounding spaces. Example: " 0.6 " parses to
        // 0.6f, while "0.6x" stops before the end and reads as nothing. Characters outside Latin-1
        // become '?' and fail the parse.
        const QByteArray text = value.toString().trimmed().toLatin1();
        const char* end = text.constData() + text.size();
        const auto [parsedUpTo, error] = std::from_chars(text.constData(), end, number);
        ok = error == std::errc() && parsedUpTo == end;
        break;
    }
    default:
        return std::nullopt;
    }
    // Rejects NaN and infinity from either path, for example the text "inf".
    if (!ok || !std::isfinite(number))
        return std::nullopt;
    return number;
}

QString StoredValue::fromFloat(float value)
{
    char buffer[64];
    const auto [end, error] = std::to_chars(buffer, buffer + sizeof buffer, value);
    // A conversion error yields an empty string.
    return QString::fromLatin1(buffer, error == std::errc() ? end - buffer : 0);
}

std::optional<bool> StoredValue::toBool(const QVariant& value)
{
    switch (value.typeId()) {
    case QMetaType::Bool:
        return value.toBool();
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
    case QMetaType::ULongLong:
        // Only 0 and 1 pass; 2 reads as nothing.
        if (value.toULongLong() > 1)
            return std::nullopt;
        return value.toULongLong() == 1;
    default:
        break;
    }
    if (value.typeId() != QMetaType::QString)
        return std::nullopt;
    // Example: "TRUE " becomes true, and "yes" reads as nothing.
    const QString text = value.toString().trimmed().toLower();
    if (text == QLatin1String("true") || text == QLatin1String("1"))
        return true;
    if (text == QLatin1String("false") || text == QLatin1String("0"))
        return false;
    return std::nullopt;
}

std::optional<qint64> StoredValue::toInteger(const QVariant& value)
{
    bool ok = false;
    switch (value.typeId()) {
    case QMetaType::Int:
    case QMetaType::LongLong:
    case QMetaType::UInt:
        return value.toLongLong();
    case QMetaType::ULongLong: {
        const qulonglong number = value.toULongLong();
        // Values above the qint64 maximum are refused instead of wrapped.
        if (number > qulonglong(std::numeric_limits<qint64>::max()))
            return std::nullopt;
        return qint64(number);
    }
    case QMetaType::Float:
    case QMetaType::Double: {
        const double number = value.toDouble();
        // -2^63 is allowed, but 2^63 is not because it exceeds the qint64 maximum. 5.0 gives 5 and
        // 5.5 gives nothing. NaN fails the trunc comparison and is refused.
        if (std::trunc(number) != number || number < -0x1p63 || number >= 0x1p63)
            return std::nullopt;
        return qint64(number);
    }
    case QMetaType::QString: {
        // Base-10 parsing fails for "5x", "5.5" and values that overflow qint64.
        const qint64 number = value.toString().trimmed().toLongLong(&ok);
        if (!ok)
            return std::nullopt;
        return number;
    }
    default:
        return std::nullopt;
    }
}

std::optional<QByteArray> StoredValue::toData(const QVariant& value)
{
    if (value.typeId() == QMetaType::QByteArray)
        return value.toByteArray();
    if (value.typeId() == QMetaType::QString)
        return value.toString().toUtf8();
    return std::nullopt;
}
