/*
 * Owns and reads the Wayland clipboard and primary selection through the wlr data-control
 * protocol. create() binds the manager at version 2 or lower and makes a device for the seat.
 * Device events record offers from other clients with their MIME types, and the slots
 * m_clipboardOffer and m_primaryOffer follow whichever offer is currently selected. setText() and
 * restore() create sources kept in m_sources together with their formats, and the compositor's
 * send events are answered from them. contents() first does a roundtrip and then reads each
 * current offer through a pipe. Every read shares one deadline and one byte budget.
 */
#include "platform/linux/wayland/DataControlClipboard.h"

#include "core/UniqueFd.h"
#include "platform/linux/wayland/WaylandConnection.h"
#include "wayland/protocols/wlr-data-control-unstable-v1-client.h"

#include <wayland-client.h>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <thread>
#include <unistd.h>

namespace {

// Each source offers all of these types with the same UTF-8 bytes, so readers asking for any
// common text type get the text.
constexpr const char* kMimeTypes[] = {"text/plain;charset=utf-8", "UTF8_STRING", "text/plain", "TEXT",
                                      "STRING"};

// Writes the whole text and closes the descriptor. A slow reader must not stall the main thread,
// so large texts are written on a thread of their own.
void writeAndClose(UniqueFd fd, QByteArray bytes)
{
    auto write = [fd = std::move(fd), bytes]() mutable {
        // write() may take only part of the data, so the loop continues from the offset reached;
        // an interrupted call is retried.
        qsizetype done = 0;
        while (done < bytes.size()) {
            const ssize_t n = ::write(fd.get(), bytes.constData() + done, size_t(bytes.size() - done));
            if (n < 0 && errno == EINTR)
                continue;
            // Any other error, or a write of zero bytes, abandons the rest; the descriptor is
            // still closed below.
            if (n <= 0)
                break;
            done += n;
        }
        // Closing is what tells the reader the data has ended.
        fd.reset();
    };
    // A pipe takes 64 KiB without blocking.
    if (bytes.size() <= 16 * 1024)
        write();
    else
        std::thread(std::move(write)).detach();
}

// Types that X11 programs list beside their data (through Xwayland) but that are requests about
// the selection, not its contents.
bool isSelectionRequest(const QString& mimeType)
{
    // Names of the X11 selection protocol that Xwayland passes on as if they were types; reading
    // them would not yield clipboard data.
    static const QStringList requests = {QStringLiteral("TARGETS"), QStringLiteral("MULTIPLE"),
                                         QStringLiteral("TIMESTAMP"), QStringLiteral("SAVE_TARGETS"),
                                         QStringLiteral("DELETE")};
    return requests.contains(mimeType);
}

// Reads `fd` to its end, until `deadline`, taking at most `budget` bytes from it. False when the
// writer did not finish in time or wrote more than the budget.
bool readAll(int fd, std::chrono::steady_clock::time_point deadline, qsizetype& budget, QByteArray& bytes)
{
    char buffer[64 * 1024];
    for (;;) {
        // The remaining time is recomputed on every pass, so the whole read never waits past the
        // deadline, however many chunks arrive.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0)
            return false;
        pollfd ready = {fd, POLLIN, 0};
        const int polled = ::poll(&ready, 1, int(left.count()));
        if (polled < 0 && errno == EINTR)
            continue;
        // Zero ready descriptors means poll's timeout ran out: the writer was too slow.
        if (polled <= 0)
            return false;
        const ssize_t n = ::read(fd, buffer, sizeof(buffer));
        if (n < 0 && (errno == EINTR || errno == EAGAIN))
            continue;
        if (n < 0)
            return false;
        // End of file: the writer closed its end, so the data is complete.
        if (n == 0)
            return true;
        // The budget is shared across calls by reference. With 100000 left, a 65536-byte chunk
        // leaves 34464, and a following 40000-byte chunk makes the read fail.
        if (n > budget)
            return false;
        budget -= n;
        bytes.append(buffer, n);
    }
}

} // namespace

std::unique_ptr<DataControlClipboard>
DataControlClipboard::create(std::shared_ptr<WaylandConnection> connection)
{
    // Without a seat there is no device to ask for, so the clipboard is not offered at all.
    if (!connection || !connection->seat())
        return nullptr;
    uint32_t version = 0;
    auto* manager = static_cast<zwlr_data_control_manager_v1*>(
        connection->bind(&zwlr_data_control_manager_v1_interface, 2, &version));
    if (!manager)
        return nullptr;
    // A reader that goes away mid-transfer must not end the process.
    std::signal(SIGPIPE, SIG_IGN);
    return std::unique_ptr<DataControlClipboard>(
        new DataControlClipboard(std::move(connection), manager, version));
}

DataControlClipboard::DataControlClipboard(std::shared_ptr<WaylandConnection> connection,
                                           zwlr_data_control_manager_v1* manager, uint32_t version)
    : m_connection(std::move(connection)), m_manager(manager), m_version(version)
{
    // The entries must follow the protocol's event order: data_offer, selection, finished,
    // primary_selection.
    static const zwlr_data_control_device_v1_listener listener = {
        // data_offer: its types follow, then the selection it belongs to.
        [](void* data, zwlr_data_control_device_v1*, zwlr_data_control_offer_v1* offer) {
            static_cast<DataControlClipboard*>(data)->offered(offer);
        },
        // selection
        [](void* data, zwlr_data_control_device_v1*, zwlr_data_control_offer_v1* offer) {
            auto* self = static_cast<DataControlClipboard*>(data);
            // A null offer means the selection was cleared; selected() releases the previously
            // held offer unless the same one is announced again.
            self->selected(self->m_clipboardOffer, offer);
        },
        // finished
        [](void* data, zwlr_data_control_device_v1* device) {
            // The seat is gone; the device is inert.
            auto* self = static_cast<DataControlClipboard*>(data);
            self->selected(self->m_clipboardOffer, nullptr);
            self->selected(self->m_primaryOffer, nullptr);
            zwlr_data_control_device_v1_destroy(device);
            // Nulling the device makes setText(), contents() and restore() refuse from here on.
            self->m_device = nullptr;
        },
        // primary_selection
        [](void* data, zwlr_data_control_device_v1*, zwlr_data_control_offer_v1* offer) {
            auto* self = static_cast<DataControlClipboard*>(data);
            self->selected(self->m_primaryOffer, offer);
        },
    };
    // Events start arriving only after this request reaches the compositor, hence the flush.
    m_device = zwlr_data_control_manager_v1_get_data_device(m_manager, m_connection->seat());
    zwlr_data_control_device_v1_add_listener(m_device, &listener, this);
    m_connection->flush();
}

DataControlClipboard::~DataControlClipboard()
{
    // Own sources and the offers still tracked are destroyed before the device, and the manager
    // goes last.
    for (const auto& [source, contents] : m_sources)
        zwlr_data_control_source_v1_destroy(source);
    for (const auto& [offer, types] : m_offers)
        zwlr_data_control_offer_v1_destroy(offer);
    if (m_device)
        zwlr_data_control_device_v1_destroy(m_device);
    zwlr_data_control_manager_v1_destroy(m_manager);
    m_connection->flush();
}

QString DataControlClipboard::name() const
{
    return QStringLiteral("Wayland data-control v%1").arg(m_version);
}

bool DataControlClipboard::setText(const QString& text)
{
    // Fails up front when the connection is dead or the compositor has ended the device.
    if (!m_connection->isAlive() || !m_device)
        return false;
    ClipboardContents::Formats formats;
    for (const char* mimeType : kMimeTypes)
        formats.append({QString::fromLatin1(mimeType), text.toUtf8()});
    // A source serves one selection only, so the primary selection gets a second one.
    select(false, offer(formats, true));
    if (m_version >= ZWLR_DATA_CONTROL_DEVICE_V1_SET_PRIMARY_SELECTION_SINCE_VERSION)
        select(true, offer(formats, true));
    m_connection->flush();
    // Reports whether the connection survived the flush, so a broken connection counts as a
    // failure.
    return m_connection->isAlive();
}

void DataControlClipboard::setFetchedHandler(std::function<void()> handler)
{
    m_fetched = std::move(handler);
}

std::optional<ClipboardContents> DataControlClipboard::contents() const
{
    // The selections as they are now, not as the last events we happened to read said.
    if (!m_device || !m_connection->roundtrip() || !m_device)
        return std::nullopt;
    // One deadline and one budget cover both selections and every type within them.
    const auto deadline = std::chrono::steady_clock::now() + readTimeout;
    qsizetype budget = readLimit;
    const auto current = [&](bool primary, zwlr_data_control_source_v1* own,
                             zwlr_data_control_offer_v1* offer) -> std::optional<ClipboardContents::Formats> {
        if (own)
            return m_sources.at(own).formats; // our own data: reading it would wait for ourselves
        // A local owner that answers for this selection takes precedence over reading the
        // compositor's offer.
        if (m_localOwner)
            if (std::optional<ClipboardContents::Formats> local = m_localOwner(primary))
                return local;
        if (!offer)
            return ClipboardContents::Formats{};
        return read(offer, deadline, budget);
    };
    ClipboardContents contents;
    const std::optional<ClipboardContents::Formats> clipboard = current(false, m_clipboard, m_clipboardOffer);
    // Either selection failing makes the whole result nullopt, so callers never get one selection
    // without the other.
    if (!clipboard)
        return std::nullopt;
    contents.clipboard = *clipboard;
    // The primary selection is only read when the bound version supports it; otherwise
    // contents.selection keeps its default.
    if (m_version >= ZWLR_DATA_CONTROL_DEVICE_V1_SET_PRIMARY_SELECTION_SINCE_VERSION) {
        const std::optional<ClipboardContents::Formats> primary = current(true, m_primary, m_primaryOffer);
        if (!primary)
            return std::nullopt;
        contents.selection = *primary;
    }
    return contents;
}

std::optional<ClipboardContents::Formats>
DataControlClipboard::read(zwlr_data_control_offer_v1* offer, std::chrono::steady_clock::time_point deadline,
                           qsizetype& budget) const
{
    const auto types = m_offers.find(offer);
    if (types == m_offers.end())
        return ClipboardContents::Formats{};
    ClipboardContents::Formats formats;
    bool offersData = false;
    for (const QString& mimeType : types->second) {
        if (isSelectionRequest(mimeType))
            continue;
        offersData = true;
        int fds[2];
        // A pipe that cannot be created fails the whole read, including types already read.
        if (::pipe2(fds, O_CLOEXEC) != 0)
            return std::nullopt;
        const UniqueFd readEnd(fds[0]);
        UniqueFd writeEnd(fds[1]);
        // The compositor passes the write end on to the owner of the selection, which writes into
        // it.
        zwlr_data_control_offer_v1_receive(offer, mimeType.toUtf8().constData(), writeEnd.get());
        m_connection->flush();
        // The owner writes into its own copy of the descriptor; ours must go for the end to show.
        writeEnd.reset();
        QByteArray bytes;
        const bool complete = readAll(readEnd.get(), deadline, budget, bytes);
        // An incomplete type is left out: putting back a part would be worse than leaving it.
        if (complete)
            formats.append({mimeType, bytes});
    }
    // Data types were offered but none could be read in full: a failure. An offer that lists only
    // selection-request types returns empty formats.
    if (offersData && formats.isEmpty())
        return std::nullopt;
    return formats;
}

bool DataControlClipboard::restore(const ClipboardContents& contents)
{
    // Learn of every program that copied meanwhile: its newer contents stay.
    if (!m_device || !m_connection->roundtrip() || !m_device)
        return false;
    // True only if at least one selection was put back.
    bool restored = false;
    const auto put = [&](bool primary, zwlr_data_control_source_v1* own,
                         const ClipboardContents::Formats& formats) {
        // Only a selection still held by a dictated source is replaced; if another program copied
        // since then, cancelled() has already removed our source and the newer contents stay.
        if (!own || !m_sources.at(own).dictated)
            return;
        // Empty saved formats clear the selection instead of offering a source with no types;
        // restored sources are not dictated, so reads of them do not call the fetched handler.
        select(primary, formats.isEmpty() ? nullptr : offer(formats, false));
        restored = true;
    };
    put(false, m_clipboard, contents.clipboard);
    if (m_version >= ZWLR_DATA_CONTROL_DEVICE_V1_SET_PRIMARY_SELECTION_SINCE_VERSION)
        put(true, m_primary, contents.selection);
    m_connection->flush();
    // Like setText(), a dead connection turns success into false.
    return restored && m_connection->isAlive();
}

zwlr_data_control_source_v1* DataControlClipboard::offer(ClipboardContents::Formats formats, bool dictated)
{
    // The send and cancelled callbacks, in the protocol's event order.
    static const zwlr_data_control_source_v1_listener listener = {
        [](void* data, zwlr_data_control_source_v1* source, const char* mimeType, int32_t fd) {
            static_cast<DataControlClipboard*>(data)->send(source, mimeType, fd);
        },
        [](void* data, zwlr_data_control_source_v1* source) {
            static_cast<DataControlClipboard*>(data)->cancelled(source);
        },
    };
    zwlr_data_control_source_v1* source = zwlr_data_control_manager_v1_create_data_source(m_manager);
    zwlr_data_control_source_v1_add_listener(source, &listener, this);
    for (const auto& format : formats)
        zwlr_data_control_source_v1_offer(source, format.first.toUtf8().constData());
    // The formats are kept for send() to answer from; `dictated` decides whether reads call the
    // fetched handler.
    m_sources[source] = Source{std::move(formats), dictated};
    return source;
}

void DataControlClipboard::select(bool primary, zwlr_data_control_source_v1* source)
{
    // A reference to the member, so assigning `current` below updates m_primary or m_clipboard.
    zwlr_data_control_source_v1*& current = primary ? m_primary : m_clipboard;
    // The new source is set before the old one is destroyed; a null source clears the selection.
    if (primary)
        zwlr_data_control_device_v1_set_primary_selection(m_device, source);
    else
        zwlr_data_control_device_v1_set_selection(m_device, source);
    if (current) {
        m_sources.erase(current);
        zwlr_data_control_source_v1_destroy(current);
    }
    current = source;
}

void DataControlClipboard::send(zwlr_data_control_source_v1* source, const char* mimeType, int32_t fd)
{
    // Taking ownership at once closes the descriptor on every path, including an unknown source.
    UniqueFd target(fd);
    const auto found = m_sources.find(source);
    if (found == m_sources.end())
        return;
    const QString wanted = QString::fromUtf8(mimeType);
    QByteArray bytes;
    // A type the source never offered gets empty bytes, so the reader sees an empty, closed pipe.
    for (const auto& [type, data] : found->second.formats)
        if (type == wanted) {
            bytes = data;
            break;
        }
    writeAndClose(std::move(target), bytes);
    // Runs once for every read of a dictated source, so a reader that asks for several types calls
    // the handler several times.
    if (found->second.dictated && m_fetched)
        m_fetched();
}

void DataControlClipboard::cancelled(zwlr_data_control_source_v1* source)
{
    // Another client owns the selection now.
    if (source == m_clipboard)
        m_clipboard = nullptr;
    if (source == m_primary)
        m_primary = nullptr;
    m_sources.erase(source);
    zwlr_data_control_source_v1_destroy(source);
}

void DataControlClipboard::offered(zwlr_data_control_offer_v1* offer)
{
    static const zwlr_data_control_offer_v1_listener listener = {
        [](void* data, zwlr_data_control_offer_v1* offer, const char* mimeType) {
            auto* self = static_cast<DataControlClipboard*>(data);
            const auto found = self->m_offers.find(offer);
            if (found != self->m_offers.end())
                found->second.append(QString::fromUtf8(mimeType));
        },
    };
    // Registered before the listener is attached, so the type events that follow always find their
    // entry.
    m_offers[offer] = {};
    zwlr_data_control_offer_v1_add_listener(offer, &listener, this);
}

void DataControlClipboard::selected(zwlr_data_control_offer_v1*& slot, zwlr_data_control_offer_v1* offer)
{
    // The same offer announced again keeps its types, and a different one releases the offer held
    // so far.
    if (slot && slot != offer)
        dropOffer(slot);
    slot = offer;
}

void DataControlClipboard::dropOffer(zwlr_data_control_offer_v1* offer)
{
    // Only tracked offers are destroyed, so dropping the same offer a second time does nothing.
    if (m_offers.erase(offer) > 0)
        zwlr_data_control_offer_v1_destroy(offer);
}
