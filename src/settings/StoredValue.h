#pragma once

#include <QByteArray>
#include <QString>
#include <QVariant>

#include <optional>

// Reading settings values of a known type robustly. The native settings file keeps numbers and
// Booleans as text, so a value may come back as its own type or as a string; a value that is
// neither, or a string that does not parse completely, reads as nothing, and the caller keeps its
// default.
namespace StoredValue {

std::optional<QString> toString(const QVariant& value);

// Finite numbers only; "abc", "", "nan" and "inf" read as nothing. Text is parsed straight to a
// 32-bit float, so fromFloat() text reads back bit for bit.
std::optional<float> toFloat(const QVariant& value);

// The shortest text that reads back as exactly `value` ("0.6", not the 0.6000000238418579 of its
// double). Settings store floats in this form.
QString fromFloat(float value);

// Booleans, the numbers 1 and 0, and the texts "true"/"false" and "1"/"0" (case and surrounding
// spaces ignored).
std::optional<bool> toBool(const QVariant& value);

// Whole numbers in the signed 64-bit range; "5.5" and "5x" read as nothing, 5.0 reads as 5.
std::optional<qint64> toInteger(const QVariant& value);

// Data values (QByteArray); a string is taken as its UTF-8 bytes.
std::optional<QByteArray> toData(const QVariant& value);

} // namespace StoredValue
