// The chain of clipboard writers beyond setText: reading the contents, putting them back through
// the writer that took the last text, and telling of fetches from any writer.
#include "platform/ClipboardChain.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

// Test writer: setText records the text and reports success only when takes is true, contents
// returns the fixed held value, restore records every call and succeeds, and the fetched handler
// is exposed so the test can call it.
class RecordingWriter final : public ClipboardWriter
{
public:
    RecordingWriter(QString name, bool takes, std::optional<ClipboardContents> held)
        : m_name(std::move(name)), m_takes(takes), m_held(std::move(held))
    {
    }

    QString name() const override { return m_name; }
    bool setText(const QString& text) override
    {
        if (m_takes)
            texts << text;
        return m_takes;
    }
    void setFetchedHandler(std::function<void()> handler) override { fetched = std::move(handler); }
    std::optional<ClipboardContents> contents() const override { return m_held; }
    bool restore(const ClipboardContents& contents) override
    {
        restored.append(contents);
        return true;
    }

    QStringList texts;
    QList<ClipboardContents> restored;
    std::function<void()> fetched;

private:
    QString m_name;
    bool m_takes;
    std::optional<ClipboardContents> m_held;
};

ClipboardContents holding(const char* text)
{
    ClipboardContents contents;
    contents.clipboard = {{QStringLiteral("text/plain"), QByteArray(text)}};
    return contents;
}

TEST(ClipboardChainTest, ContentsAreTheFirstWritersAndGoBackThroughTheWriterThatTookTheText)
{
    // In each row the second writer always takes text and holds different contents, so seeing its
    // contents or a restore on it would show that the chain asked the wrong writer.
    const struct
    {
        const char* name;
        bool firstTakes;
        std::optional<ClipboardContents> firstHolds;
        int restoredBy; // 0: the first writer, 1: the second
    } cases[] = {
        {"the first takes the text", true, holding("vorher"), 0},
        {"the first refuses, the second takes it", false, holding("vorher"), 1},
        // The second's view (Qt's without focus) may be stale: it is not asked.
        {"the first cannot read", true, std::nullopt, 0},
    };
    for (const auto& row : cases) {
        SCOPED_TRACE(row.name);
        auto first =
            std::make_shared<RecordingWriter>(QStringLiteral("eins"), row.firstTakes, row.firstHolds);
        auto second = std::make_shared<RecordingWriter>(QStringLiteral("zwei"), true, holding("veraltet"));
        ClipboardChain chain({first, second});

        // The contents come from the first writer only, even when it has none.
        const std::optional<ClipboardContents> saved = chain.contents();
        ASSERT_EQ(saved.has_value(), row.firstHolds.has_value());
        if (saved) {
            EXPECT_EQ(saved->clipboard, row.firstHolds->clipboard);
        }

        ASSERT_TRUE(chain.setText(QStringLiteral("diktiert")));
        EXPECT_TRUE(chain.restore(holding("vorher")));
        // The writer whose setText returned true must get the restore, and the other writer must
        // not.
        RecordingWriter* restorer = row.restoredBy == 0 ? first.get() : second.get();
        RecordingWriter* other = row.restoredBy == 0 ? second.get() : first.get();
        ASSERT_EQ(restorer->restored.size(), 1);
        EXPECT_EQ(restorer->restored.first().clipboard, holding("vorher").clipboard);
        EXPECT_TRUE(other->restored.isEmpty());
    }
}

// With no writer taking the text, restore fails and no writer is asked to restore.
TEST(ClipboardChainTest, NothingIsRestoredWhenNoWriterTookTheText)
{
    auto only = std::make_shared<RecordingWriter>(QStringLiteral("eins"), false, holding("vorher"));
    ClipboardChain chain({only});
    EXPECT_FALSE(chain.setText(QStringLiteral("diktiert")));
    EXPECT_FALSE(chain.restore(holding("vorher")));
    EXPECT_TRUE(only->restored.isEmpty());
}

// The chain hands a handler to every writer, whether or not it takes text; each call reaches the
// test's counter, and clearing the handler also clears it in the writers.
TEST(ClipboardChainTest, FetchesFromAnyWriterReachTheHandler)
{
    auto first = std::make_shared<RecordingWriter>(QStringLiteral("eins"), false, std::nullopt);
    auto second = std::make_shared<RecordingWriter>(QStringLiteral("zwei"), true, std::nullopt);
    ClipboardChain chain({first, second});
    int fetches = 0;
    chain.setFetchedHandler([&] { ++fetches; });
    for (RecordingWriter* writer : {first.get(), second.get()}) {
        ASSERT_TRUE(writer->fetched);
        writer->fetched();
    }
    EXPECT_EQ(fetches, 2);
    chain.setFetchedHandler(nullptr);
    EXPECT_FALSE(second->fetched);
}

} // namespace
