/*
 * Offers text on the clipboard, and on the primary selection where Qt supports one, through offer
 * objects that call a shared handler each time their data is read. The handler lives in a heap
 * cell shared by the writer and every offer, so the destructor can clear it while Qt still holds
 * offers. Guarded pointers to the latest offers let restore() put saved contents back only where
 * our text is still current.
 */
#include "platform/QtClipboardWriter.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

#include <memory>

namespace {

// The offered text, telling whenever Qt hands its data to another program.
class OfferedText final : public QMimeData
{
public:
    explicit OfferedText(std::shared_ptr<std::function<void()>> fetched) : m_fetched(std::move(fetched)) {}

protected:
    // Runs on every read of a format, so one paste may call the handler more than once; formatsOf
    // reading our own offer through data() in this process calls it too.
    QVariant retrieveData(const QString& mimeType, QMetaType type) const override
    {
        if (m_fetched && *m_fetched)
            (*m_fetched)();
        return QMimeData::retrieveData(mimeType, type);
    }

private:
    std::shared_ptr<std::function<void()>> m_fetched;
};

// Copies the bytes of every format; null data gives an empty list.
ClipboardContents::Formats formatsOf(const QMimeData* data)
{
    ClipboardContents::Formats formats;
    if (!data)
        return formats;
    for (const QString& format : data->formats())
        formats.append({format, data->data(format)});
    return formats;
}

// The new object has no owner until restore passes it to setMimeData.
QMimeData* mimeDataOf(const ClipboardContents::Formats& formats)
{
    auto* data = new QMimeData;
    for (const auto& [format, bytes] : formats)
        data->setData(format, bytes);
    return data;
}

} // namespace

QtClipboardWriter::QtClipboardWriter() : m_fetched(std::make_shared<std::function<void()>>()) {}

QtClipboardWriter::~QtClipboardWriter()
{
    // Data still on the clipboard outlives this writer; it must not call into a dead handler.
    *m_fetched = nullptr;
}

QString QtClipboardWriter::name() const
{
    return QStringLiteral("Qt");
}

bool QtClipboardWriter::setText(const QString& text)
{
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (!clipboard)
        return false;
    // QClipboard takes ownership and deletes the offer when it is replaced or another program
    // takes the selection; the QPointer members then become null.
    auto* data = new OfferedText(m_fetched);
    data->setText(text);
    clipboard->setMimeData(data, QClipboard::Clipboard);
    m_offeredClipboard = data;
    // Without selection support only the clipboard is set, and contents() leaves the selection
    // empty.
    if (clipboard->supportsSelection()) {
        auto* selection = new OfferedText(m_fetched);
        selection->setText(text);
        clipboard->setMimeData(selection, QClipboard::Selection);
        m_offeredSelection = selection;
    }
    return true;
}

void QtClipboardWriter::setFetchedHandler(std::function<void()> handler)
{
    *m_fetched = std::move(handler);
}

std::optional<ClipboardContents> QtClipboardWriter::contents() const
{
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (!clipboard)
        return std::nullopt;
    ClipboardContents contents;
    contents.clipboard = formatsOf(clipboard->mimeData(QClipboard::Clipboard));
    if (clipboard->supportsSelection())
        contents.selection = formatsOf(clipboard->mimeData(QClipboard::Selection));
    return contents;
}

std::optional<ClipboardContents::Formats> QtClipboardWriter::ownedFormats(bool primary)
{
    QClipboard* clipboard = QGuiApplication::clipboard();
    // Nothing while another program owns the mode, so this never waits for another program to
    // answer.
    if (!clipboard || !(primary ? clipboard->ownsSelection() : clipboard->ownsClipboard()))
        return std::nullopt;
    return formatsOf(clipboard->mimeData(primary ? QClipboard::Selection : QClipboard::Clipboard));
}

bool QtClipboardWriter::restore(const ClipboardContents& contents)
{
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (!clipboard)
        return false;
    bool restored = false;
    // A mode is restored only while our latest offer is still its data; anything copied since, by
    // the user or another program, is left in place.
    const auto put = [&](QClipboard::Mode mode, const QPointer<QMimeData>& offered,
                         const ClipboardContents::Formats& formats) {
        // Qt deletes our data as soon as another program takes the selection.
        if (!offered || clipboard->mimeData(mode) != offered.data())
            return;
        // Empty saved formats mean the mode was empty before, so it is cleared rather than set to
        // data without formats.
        if (formats.isEmpty())
            clipboard->clear(mode);
        else
            clipboard->setMimeData(mimeDataOf(formats), mode);
        restored = true;
    };
    put(QClipboard::Clipboard, m_offeredClipboard, contents.clipboard);
    if (clipboard->supportsSelection())
        put(QClipboard::Selection, m_offeredSelection, contents.selection);
    // True when at least one mode was put back.
    return restored;
}
