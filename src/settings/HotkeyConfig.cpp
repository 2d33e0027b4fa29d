/*
 * Converts a hotkey between its stored JSON text and its in-memory fields, and renders it for
 * display. fromJson parses with Qt's JSON reader and passes both members through the two integer
 * checks below. toJson builds the text by hand so that the same integers come back on the next
 * read. displayString puts the modifier symbols before keyName, which falls back to the numeric
 * code for keys it does not list.
 */
#include "settings/HotkeyConfig.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QStringList>

#include <cmath>
#include <limits>

namespace {
// JSON numbers arrive as doubles or, when they fit, as 64-bit integers. Only whole numbers are
// integers here; 49.0 counts, 49.5 and "49" do not.
std::optional<std::int64_t> signedInteger(const QJsonValue& value)
{
    if (!value.isDouble())
        return std::nullopt;
    // toInteger returns this fallback whenever the double is not an exact 64-bit integer, so the
    // fallback alone cannot tell a failure from a stored minimum value.
    const qint64 sentinel = std::numeric_limits<qint64>::min();
    const qint64 integer = value.toInteger(sentinel);
    if (integer == sentinel && value.toDouble() != double(sentinel))
        return std::nullopt;
    return integer;
}

std::optional<std::uint64_t> unsignedInteger(const QJsonValue& value)
{
    if (!value.isDouble())
        return std::nullopt;
    // Values within the signed range are settled here; a negative one such as -1 fails instead of
    // wrapping to a huge unsigned number.
    if (const std::optional<std::int64_t> integer = signedInteger(value)) {
        if (*integer < 0)
            return std::nullopt;
        return std::uint64_t(*integer);
    }
    // Above the signed range only doubles remain; 2^64 and beyond do not fit.
    const double number = value.toDouble();
    // Doubles reach here only when signedInteger rejected them. 1e19 is whole and lies between
    // 2^63 and 2^64, so it converts; a fraction, anything below 2^63, and 2^64 itself all fail.
    if (std::trunc(number) != number || number < 0x1p63 || number >= 0x1p64)
        return std::nullopt;
    return std::uint64_t(number);
}
} // namespace

QByteArray HotkeyConfig::toJson() const
{
    // Written by hand so that every 64-bit value comes out exactly (a JSON library would pass
    // large ones through a double).
    return "{\"keyCode\":" + QByteArray::number(qint64(keyCode)) +
           ",\"modifiers\":" + QByteArray::number(quint64(modifiers)) + '}';
}

std::optional<HotkeyConfig> HotkeyConfig::fromJson(const QByteArray& json)
{
    QJsonParseError error;
    const QJsonDocument document = QJsonDocument::fromJson(json, &error);
    // A parse error and valid JSON that is an array or a scalar both end here.
    if (error.error != QJsonParseError::NoError || !document.isObject())
        return std::nullopt;
    const QJsonObject object = document.object();
    const std::optional<std::int64_t> keyCode = signedInteger(object.value(QLatin1String("keyCode")));
    const std::optional<std::uint64_t> modifiers = unsignedInteger(object.value(QLatin1String("modifiers")));
    if (!keyCode || !modifiers)
        return std::nullopt;
    return HotkeyConfig{*keyCode, *modifiers};
}

QString HotkeyConfig::displayString() const
{
    QStringList parts;
    // The checks run in display order, not bit order, and test each flag alone, so bits outside
    // the four flags add nothing to the text.
    if (modifiers & superModifier)
        parts << QStringLiteral("⌘");
    if (modifiers & altModifier)
        parts << QStringLiteral("⌥");
    if (modifiers & controlModifier)
        parts << QStringLiteral("⌃");
    if (modifiers & shiftModifier)
        parts << QStringLiteral("⇧");
    parts << keyName(keyCode);
    return parts.join(QLatin1Char(' '));
}

QString HotkeyConfig::keyName(std::int64_t keyCode)
{
    switch (keyCode) {
    case 0:
        return QStringLiteral("A");
    case 1:
        return QStringLiteral("S");
    case 2:
        return QStringLiteral("D");
    case 3:
        return QStringLiteral("F");
    case 4:
        return QStringLiteral("H");
    case 5:
        return QStringLiteral("G");
    case 6:
        return QStringLiteral("Z");
    case 7:
        return QStringLiteral("X");
    case 8:
        return QStringLiteral("C");
    case 9:
        return QStringLiteral("V");
    case 11:
        return QStringLiteral("B");
    case 12:
        return QStringLiteral("Q");
    case 13:
        return QStringLiteral("W");
    case 14:
        return QStringLiteral("E");
    case 15:
        return QStringLiteral("R");
    case 16:
        return QStringLiteral("Y");
    case 17:
        return QStringLiteral("T");
    case 31:
        return QStringLiteral("O");
    case 32:
        return QStringLiteral("U");
    case 34:
        return QStringLiteral("I");
    case 35:
        return QStringLiteral("P");
    case 36:
        return QStringLiteral("Return");
    case 37:
        return QStringLiteral("L");
    case 38:
        return QStringLiteral("J");
    case 40:
        return QStringLiteral("K");
    case 45:
        return QStringLiteral("N");
    case 46:
        return QStringLiteral("M");
    case 48:
        return QStringLiteral("Tab");
    case 49:
        return QStringLiteral("Space");
    case 51:
        return QStringLiteral("Delete");
    case 53:
        return QStringLiteral("Escape");
    default:
        // Unlisted codes, negatives included, read as the number itself, e.g. 10 gives "Key 10"
        // and -1 gives "Key -1".
        return QStringLiteral("Key ") + QString::number(qint64(keyCode));
    }
}
