#pragma once

#include "platform/ClipboardWriter.h"

#include <QByteArray>
#include <QStringList>

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>

class WaylandConnection;
struct zwlr_data_control_manager_v1;
struct zwlr_data_control_device_v1;
struct zwlr_data_control_source_v1;
struct zwlr_data_control_offer_v1;

// ClipboardWriter through the wlroots data-control protocol (Sway, Hyprland, KWin and other
// wlroots-based compositors): sets the seat's selection without keyboard focus. The text is
// offered as text/plain;charset=utf-8, UTF8_STRING, text/plain, TEXT and STRING, and also as the
// primary selection where the compositor's version has it. Each selection is served until another
// client replaces it.
//
// It also reads both selections, every type their owner offers, so that what the user had copied
// can be put back after a paste.
class DataControlClipboard final : public ClipboardWriter
{
public:
    // The longest contents() waits for the owners of the selections to hand over all their data.
    static constexpr std::chrono::milliseconds readTimeout{2000};
    // More than this (all types of both selections together) is not read: nothing is restored.
    static constexpr qsizetype readLimit = 256 * 1024 * 1024;

    // Null when the compositor offers no data-control manager or no seat.
    static std::unique_ptr<DataControlClipboard> create(std::shared_ptr<WaylandConnection> connection);
    ~DataControlClipboard() override;

    QString name() const override;
    bool setText(const QString& text) override;
    void setFetchedHandler(std::function<void()> handler) override;
    // One round trip to the compositor, then a transfer per type from each selection's owner.
    // Nothing when a selection offers types of which none could be read in time.
    std::optional<ClipboardContents> contents() const override;
    bool restore(const ClipboardContents& contents) override;

    // Reads a selection that another connection of this process owns (Qt's, after a Quillo
    // window copied): a transfer would wait for this very thread, which serves that connection.
    // Answers nothing when this process does not own the selection (`primary`: the primary one).
    using LocalOwner = std::function<std::optional<ClipboardContents::Formats>(bool primary)>;
    void setLocalOwner(LocalOwner owner) { m_localOwner = std::move(owner); }

    // The data-control version bound (2 and later also set the primary selection).
    uint32_t version() const { return m_version; }

    // Whether one of our sources is still the clipboard's (for tests).
    bool ownsSelection() const { return m_clipboard != nullptr; }

private:
    struct Source
    {
        ClipboardContents::Formats formats;
        bool dictated = false; // offers the text of setText(), not restored contents
    };

    DataControlClipboard(std::shared_ptr<WaylandConnection> connection, zwlr_data_control_manager_v1* manager,
                         uint32_t version);
    zwlr_data_control_source_v1* offer(ClipboardContents::Formats formats, bool dictated);
    // Makes `source` (null: nothing) the clipboard's or the primary selection's, in place of ours.
    void select(bool primary, zwlr_data_control_source_v1* source);
    void send(zwlr_data_control_source_v1* source, const char* mimeType, int32_t fd);
    void cancelled(zwlr_data_control_source_v1* source);
    void offered(zwlr_data_control_offer_v1* offer);
    void selected(zwlr_data_control_offer_v1*& slot, zwlr_data_control_offer_v1* offer);
    void dropOffer(zwlr_data_control_offer_v1* offer);
    std::optional<ClipboardContents::Formats> read(zwlr_data_control_offer_v1* offer,
                                                   std::chrono::steady_clock::time_point deadline,
                                                   qsizetype& budget) const;

    std::shared_ptr<WaylandConnection> m_connection;
    zwlr_data_control_manager_v1* m_manager = nullptr;
    zwlr_data_control_device_v1* m_device = nullptr;
    uint32_t m_version = 0;
    std::function<void()> m_fetched;
    LocalOwner m_localOwner;

    // Our sources, until cancelled; the clipboard's and the primary selection's current one.
    std::map<zwlr_data_control_source_v1*, Source> m_sources;
    zwlr_data_control_source_v1* m_clipboard = nullptr;
    zwlr_data_control_source_v1* m_primary = nullptr;

    // What the compositor offers: each offer with its types, and the selections' current offers.
    std::map<zwlr_data_control_offer_v1*, QStringList> m_offers;
    zwlr_data_control_offer_v1* m_clipboardOffer = nullptr;
    zwlr_data_control_offer_v1* m_primaryOffer = nullptr;
};
