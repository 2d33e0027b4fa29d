/*
 * Plain string helpers with no state besides the static marker list: joining segments, stripping
 * silence markers, counting and cutting by grapheme cluster, and float formatting.
 */
#include "transcription/TextCleanup.h"

#include <QTextBoundaryFinder>

#include <charconv>
#include <cmath>

const QStringList& TextCleanup::artifactMarkers()
{
    // "[BLANK_AUDIO]" must come before the bare "BLANK_AUDIO"; in the other order, "[]" would be
    // left behind.
    static const QStringList markers{
        QStringLiteral("[BLANK_AUDIO]"), QStringLiteral("[BLANK AUDIO]"), QStringLiteral("BLANK_AUDIO"),
        QStringLiteral("[NO_SPEECH]"),   QStringLiteral("[SILENCE]"),
    };
    return markers;
}

QString TextCleanup::joinSegments(const QStringList& texts)
{
    // The engine's segments carry their own leading space (" Hello."): joined as they come, every
    // seam of a long dictation would hold two.
    QStringList parts;
    for (const QString& text : texts)
        if (const QString part = text.trimmed(); !part.isEmpty())
            parts.append(part);
    return parts.join(QLatin1Char(' '));
}

QString TextCleanup::removeArtifactMarkers(const QString& text)
{
    QString cleaned = text;
    for (const QString& marker : artifactMarkers())
        cleaned.replace(marker, QString(), Qt::CaseInsensitive);
    return cleaned.trimmed();
}

qsizetype TextCleanup::characterCount(const QString& text)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype count = 0;
    while (finder.toNextBoundary() != -1)
        ++count;
    return count;
}

QString TextCleanup::firstCharacters(const QString& text, qsizetype count)
{
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype seen = 0;
    qsizetype end = 0;
    // A count of zero or less leaves end at 0 and returns empty; a count past the last cluster
    // stops there and returns the whole text.
    while (seen < count) {
        const qsizetype next = finder.toNextBoundary();
        if (next == -1)
            break;
        end = next;
        ++seen;
    }
    return text.left(end);
}

QString TextCleanup::shortestDecimal(float value)
{
    if (!std::isfinite(value))
        return QString::number(double(value));
    char buffer[64];
    // Without a precision, to_chars writes the shortest form that reads back as the same float,
    // and fixed format avoids an exponent: 1.0f gives "1", which becomes "1.0" below.
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
    QString text = QString::fromLatin1(buffer, result.ptr - buffer);
    if (!text.contains(QLatin1Char('.')))
        text += QStringLiteral(".0");
    return text;
}
