// Which of the user's Sway bindings are Quillo's press and release: the commands as people write
// them in their configuration.
#include "platform/linux/SwayBindingsHook.h"
#include "platform/linux/SwayIpc.h"

#include <gtest/gtest.h>

#include <cstring>

// Each command is one binding's command as written in the configuration. Only two forms count: a
// program named exactly quillo, under any folder or after an env prefix, with --press or
// --release; and a gdbus call of the Press method. Other flags, other programs, names that merely
// end in quillo, and the empty command give NoRequest.
TEST(SwayBindingsHookTest, PressAndReleaseAreFoundInTheBindingsCommands)
{
    using Request = SwayBindingsHook::Request;
    const struct
    {
        const char* command;
        Request request;
    } cases[] = {
        {"exec quillo --press", Request::Press},
        {"exec quillo --release", Request::Release},
        {"exec /usr/local/bin/quillo --press", Request::Press},
        {"exec env DBUS_SESSION_BUS_ADDRESS=unix:path=/run/bus /tmp/x/quillo --release", Request::Release},
        {"exec gdbus call --session --dest org.quillo.Quillo --object-path /org/quillo/Quillo --method "
         "org.quillo.Quillo.Press",
         Request::Press},
        {"exec quillo --toggle", Request::NoRequest},
        {"exec quillo --cancel", Request::NoRequest},
        {"exec foot --press", Request::NoRequest},
        {"exec squillo --press", Request::NoRequest},
        {"nop quillo-other-key", Request::NoRequest},
        {"", Request::NoRequest},
    };
    // The streamed command names the failing case, since the cases have no names of their own.
    for (const auto& c : cases)
        EXPECT_EQ(SwayBindingsHook::requestOf(QString::fromUtf8(c.command)), c.request) << c.command;
}

TEST(SwayBindingsHookTest, MessagesAreFramedAsSwayReadsThem)
{
    // Frames a payload of 11 bytes as message type 2.
    const QByteArray message = SwayIpc::frame(2, QByteArrayLiteral("[\"binding\"]"));
    // The 14 header bytes are the 6 magic bytes plus two 32-bit numbers, followed by the payload.
    ASSERT_EQ(message.size(), 14 + 11);
    EXPECT_EQ(message.left(6), QByteArrayLiteral("i3-ipc"));
    quint32 header[2];
    // The two numbers are copied into native integers, so the comparisons hold in the host's byte
    // order.
    std::memcpy(header, message.constData() + 6, sizeof header);
    // The first number is the payload length (11), the second the message type (2).
    EXPECT_EQ(header[0], 11u);
    EXPECT_EQ(header[1], 2u);
    EXPECT_EQ(message.mid(14), QByteArrayLiteral("[\"binding\"]"));
}
