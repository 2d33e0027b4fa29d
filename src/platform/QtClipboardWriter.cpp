#include "platform/QtClipboardWriter.h"

#include <QClipboard>
#include <QGuiApplication>

QString QtClipboardWriter::name() const
{
    return QStringLiteral("Qt");
}

bool QtClipboardWriter::setText(const QString& text)
{
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (!clipboard)
        return false;
    clipboard->setText(text, QClipboard::Clipboard);
    if (clipboard->supportsSelection())
        clipboard->setText(text, QClipboard::Selection);
    return true;
}
