// The hub client against a real HTTP server on 127.0.0.1 with the hub's redirect, checksum and
// range behaviour, and with failures injected by the server.
#include "transcription/ModelHubClient.h"
#include "support/LogCapture.h"
#include "transcription/HubServer.h"
#include "transcription/ModelStore.h"
#include "transcription/ModelStoreLayout.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QNetworkInterface>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

// The variant name and the file name that fileNameForVariant gives for it. The fixture serves its
// bytes under kFile, so the client's request for kVariant finds them.
const QString kVariant = QStringLiteral("openai_whisper-tiny");
const QString kFile = QStringLiteral("ggml-tiny.bin");

using Kind = Error::Kind;

// Each test gets its own HubServer process and its own temporary download base, so stored files
// and request logs never carry over between tests. The options let a subclass start the server
// with TLS.
class ModelHubClientTest : public ::testing::Test
{
protected:
    // m_server is declared first, so it is built from the options before m_base; the default
    // options give plain http on 127.0.0.1.
    explicit ModelHubClientTest(const HubServer::Options& options = {}) : m_server(options) {}

    // A failed ASSERT here ends the test before its body runs. When the server could not start,
    // the message prints startError.
    void SetUp() override
    {
        ASSERT_TRUE(m_server.isRunning()) << m_server.startError().toStdString();
        ASSERT_TRUE(m_base.isValid());
        // These are 400 KiB of seeded bytes; the drop and slow tests compare the kept part against
        // this same 400 * 1024. m_sha is the lower-case hex SHA-256 that addFile returns, and
        // every successful download must reproduce it.
        m_sha = m_server.addFile(kFile, syntheticBytes(400 * 1024, 7));
    }

    // The scenario goes into the endpoint and picks the failure the server injects. A fresh flag
    // starts false, so only a test that sets it cancels the download.
    ModelHubClient::Request request(const QString& scenario)
    {
        ModelHubClient::Request r;
        r.variant = kVariant;
        r.downloadBase = m_base.path();
        r.endpoint = m_server.endpoint(scenario);
        r.cancellation = std::make_shared<CancellationFlag>(false);
        return r;
    }

    // These helpers build a layout over m_base and compute the paths the client is expected to
    // write. The tests then inspect the disk directly instead of going through the client.
    ModelStoreLayout layout() const { return ModelStoreLayout(m_base.path()); }
    QString variantFolder() const { return layout().variantDirectory(kVariant); }
    QString weights() const { return layout().weightsPath(kVariant); }
    QString marker() const { return layout().markerPath(kVariant); }
    QString partPath() const { return layout().partialDownloadPath(kVariant); }

    HubServer m_server;
    QTemporaryDir m_base;
    QString m_sha;
};

// This test needs no fixture and no server. Unknown names and a path-like name map to an empty
// file name, which UnknownVariantsAreRefusedWithoutARequest relies on.
TEST(ModelHubClientNames, VariantsMapToTheRepositoryFilesAtTheEndpoint)
{
    EXPECT_EQ(ModelHubClient::fileNameForVariant("openai_whisper-tiny"), "ggml-tiny.bin");
    EXPECT_EQ(ModelHubClient::fileNameForVariant("openai_whisper-base"), "ggml-base.bin");
    EXPECT_EQ(ModelHubClient::fileNameForVariant("openai_whisper-small"), "ggml-small.bin");
    EXPECT_EQ(ModelHubClient::fileNameForVariant("openai_whisper-medium"), "ggml-medium.bin");
    EXPECT_EQ(ModelHubClient::fileNameForVariant("openai_whisper-large-v3"), "ggml-large-v3.bin");
    EXPECT_EQ(ModelHubClient::fileNameForVariant("openai_whisper-large-v3-turbo"), "ggml-large-v3-turbo.bin");
    EXPECT_TRUE(ModelHubClient::fileNameForVariant("openai_whisper-huge").isEmpty());
    EXPECT_TRUE(ModelHubClient::fileNameForVariant("../ggml-tiny.bin").isEmpty());

    // The endpoint's trailing slash is not doubled: the endpoint, the repository, "resolve/main"
    // and the file are joined with single slashes.
    EXPECT_EQ(
        ModelHubClient::resolveUrl("http://127.0.0.1:9/mirror/", "ggerganov/whisper.cpp", "ggml-base.bin")
            .toString(),
        "http://127.0.0.1:9/mirror/ggerganov/whisper.cpp/resolve/main/ggml-base.bin");

    // HF_ENDPOINT overrides the default while it is set. Unsetting it again keeps later tests on
    // the default and shows that the fallback is an https address.
    qputenv("HF_ENDPOINT", "http://127.0.0.1:1/x");
    EXPECT_EQ(ModelHubClient::defaultEndpoint(), "http://127.0.0.1:1/x");
    qunsetenv("HF_ENDPOINT");
    EXPECT_TRUE(ModelHubClient::defaultEndpoint().startsWith("https://"));
}

TEST_F(ModelHubClientTest, FollowsTheRedirectVerifiesAndWritesTheMarkerLast)
{
    QList<double> progress;
    auto r = request("ok");
    // The callback records every fraction reported. The checks below require at least one value, a
    // last value of exactly 1.0 and no decrease along the way.
    r.progress = [&](double p) { progress.append(p); };
    const auto outcome = ModelHubClient().download(r);
    ASSERT_TRUE(outcome) << outcome.error().detail().toStdString();

    EXPECT_EQ(sha256Of(weights()), m_sha);
    EXPECT_TRUE(QFileInfo::exists(marker()));
    EXPECT_FALSE(QFileInfo::exists(partPath()));
    EXPECT_EQ(ModelStore::installedWeightsPath(layout(), kVariant), weights());
    // The marker is written after the weights are in place.
    EXPECT_LE(QFileInfo(weights()).lastModified(), QFileInfo(marker()).lastModified());
    ASSERT_FALSE(progress.isEmpty());
    EXPECT_DOUBLE_EQ(progress.last(), 1.0);
    EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));

    // Exactly two requests are made: a HEAD on the hub's resolve path, then the fetch of the
    // redirect target, whose path carries the scenario and the checksum.
    const auto requests = m_server.requests();
    ASSERT_EQ(requests.size(), 2);
    EXPECT_EQ(requests[0]["method"].toString(), "HEAD");
    EXPECT_EQ(requests[0]["path"].toString(), "/ok/ggerganov/whisper.cpp/resolve/main/ggml-tiny.bin");
    EXPECT_EQ(requests[1]["path"].toString(), "/cdn/ok/" + m_sha + "/ggml-tiny.bin");

    // A variant that is whole is not fetched again.
    m_server.clearRequests();
    EXPECT_TRUE(ModelHubClient().download(request("ok")));
    // Not even the HEAD is sent, so a variant with its marker in place is recognised from the disk
    // alone, before any network access.
    EXPECT_TRUE(m_server.requests().isEmpty());
}

TEST_F(ModelHubClientTest, ServesWithoutRedirectWhenTheEtagIsTheChecksum)
{
    // The weights still have to match m_sha. As the test name says, the checksum comes from the
    // ETag of a direct answer rather than from a redirect.
    const auto outcome = ModelHubClient().download(request("nolinked"));
    ASSERT_TRUE(outcome) << outcome.error().detail().toStdString();
    EXPECT_EQ(sha256Of(weights()), m_sha);
    EXPECT_TRUE(QFileInfo::exists(marker()));
}

TEST_F(ModelHubClientTest, HttpErrorsFailWithATextForTheUserAndLeaveNoMarker)
{
    struct Case
    {
        const char* scenario;
        Kind kind;
        const char* inMessage;
    };
    // A 404 from the hub maps to NotFound. A 500 from the hub or from the content store maps to
    // HttpError. Each user text must contain the status code.
    const Case cases[] = {
        {"404", Kind::NotFound, "404"},
        {"500", Kind::HttpError, "500"},
        {"cdn500", Kind::HttpError, "500"},
    };
    // All cases share one download base, so any weights or marker left by an earlier case would
    // also fail the later cases' checks.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.scenario);
        const auto outcome = ModelHubClient().download(request(c.scenario));
        ASSERT_FALSE(outcome);
        EXPECT_EQ(outcome.error().kind(), c.kind);
        EXPECT_TRUE(outcome.error().userText().contains(c.inMessage))
            << outcome.error().userText().toStdString();
        EXPECT_FALSE(QFileInfo::exists(marker()));
        EXPECT_FALSE(QFileInfo::exists(weights()));
    }

    // Nobody listening on the port.
    auto unreachable = request("ok");
    // A refused connection is classed Network, not HttpError, because no HTTP status ever arrived.
    unreachable.endpoint = QStringLiteral("http://127.0.0.1:1");
    const auto outcome = ModelHubClient().download(unreachable);
    ASSERT_FALSE(outcome);
    EXPECT_EQ(outcome.error().kind(), Kind::Network);
    EXPECT_FALSE(QFileInfo::exists(marker()));
}

TEST_F(ModelHubClientTest, ADroppedConnectionKeepsThePartAndTheNextDownloadResumesIt)
{
    // The first attempt must fail as ConnectionDropped and keep a part whose size is strictly
    // between zero and the full 400 KiB.
    const auto first = ModelHubClient().download(request("drop"));
    ASSERT_FALSE(first);
    EXPECT_EQ(first.error().kind(), Kind::ConnectionDropped) << first.error().detail().toStdString();
    EXPECT_FALSE(QFileInfo::exists(marker()));
    const qint64 kept = QFileInfo(partPath()).size();
    EXPECT_GT(kept, 0);
    EXPECT_LT(kept, 400 * 1024);

    // The log is cleared so that it holds only the second attempt. Its second request must resume
    // from the kept size: with 150000 bytes kept, the header reads "bytes=150000-".
    m_server.clearRequests();
    const auto second = ModelHubClient().download(request("drop"));
    ASSERT_TRUE(second) << second.error().detail().toStdString();
    EXPECT_EQ(sha256Of(weights()), m_sha);
    EXPECT_TRUE(QFileInfo::exists(marker()));

    const auto requests = m_server.requests();
    ASSERT_EQ(requests.size(), 2);
    EXPECT_EQ(requests[1]["range"].toString(), QStringLiteral("bytes=%1-").arg(kept));
}

TEST_F(ModelHubClientTest, AServerThatIgnoresTheRangeStartsThePartOver)
{
    // Under norange the resumed request is answered with the whole body. If the client appended
    // that body to the kept part, the SHA-256 checked below could not match.
    ASSERT_FALSE(ModelHubClient().download(request("drop+norange")));
    ASSERT_GT(QFileInfo(partPath()).size(), 0);
    const auto second = ModelHubClient().download(request("drop+norange"));
    ASSERT_TRUE(second) << second.error().detail().toStdString();
    EXPECT_EQ(sha256Of(weights()), m_sha);
}

TEST_F(ModelHubClientTest, APartOfAnotherVersionIsNotContinued)
{
    ASSERT_FALSE(ModelHubClient().download(request("drop")));
    ASSERT_GT(QFileInfo(partPath()).size(), 0);
    // The hub now has a different file under the same name.
    m_sha = m_server.addFile(kFile, syntheticBytes(300 * 1024, 8));
    m_server.clearRequests();
    const auto outcome = ModelHubClient().download(request("ok"));
    ASSERT_TRUE(outcome) << outcome.error().detail().toStdString();
    EXPECT_EQ(sha256Of(weights()), m_sha);
    EXPECT_TRUE(m_server.requests().last()["range"].isNull());
}

// The part is gone as well as the weights and the marker, so a later download cannot resume from
// bytes that failed verification.
TEST_F(ModelHubClientTest, AChecksumMismatchDiscardsTheBytesAndLeavesNoMarker)
{
    const auto outcome = ModelHubClient().download(request("badsum"));
    ASSERT_FALSE(outcome);
    EXPECT_EQ(outcome.error().kind(), Kind::ChecksumMismatch);
    EXPECT_FALSE(outcome.error().userText().isEmpty());
    EXPECT_FALSE(QFileInfo::exists(marker()));
    EXPECT_FALSE(QFileInfo::exists(weights()));
    EXPECT_FALSE(QFileInfo::exists(partPath()));
}

TEST_F(ModelHubClientTest, ACancelDuringASlowBodyStopsTheTransferAndKeepsThePart)
{
    auto r = request("slow");
    // The timer can only fire if download processes this thread's events while it waits. The
    // lambda copies the shared pointer, so the flag stays valid however long the call runs.
    QTimer::singleShot(400, [flag = r.cancellation] { flag->store(true); });
    const auto outcome = ModelHubClient().download(r);
    ASSERT_FALSE(outcome);
    EXPECT_EQ(outcome.error().kind(), Kind::Cancelled);
    EXPECT_FALSE(QFileInfo::exists(marker()));
    const qint64 kept = QFileInfo(partPath()).size();
    EXPECT_GT(kept, 0);
    EXPECT_LT(kept, 400 * 1024);
}

TEST_F(ModelHubClientTest, AFullDiskFailsWithItsOwnMessageAndLeavesNoMarker)
{
    // Before the transfer: not enough free space for the file.
    ModelHubClient client;
    // The probe reports 1000 bytes free, far below the 400 KiB file. Exactly one request is
    // logged, so the space check comes after the size question and before any body is fetched.
    client.setFreeSpaceProbe([](const QString&) { return qint64(1000); });
    auto outcome = client.download(request("ok"));
    ASSERT_FALSE(outcome);
    EXPECT_EQ(outcome.error().kind(), Kind::DiskFull);
    EXPECT_FALSE(QFileInfo::exists(marker()));
    EXPECT_EQ(m_server.requests().size(), 1); // only the question for the file's size

    // During the transfer: the writes fail with ENOSPC (the part is /dev/full).
    ASSERT_TRUE(QFileInfo::exists("/dev/full"));
    // These steps prepare a resume. The info file states the current sha256 and size as JSON, so
    // the client treats the part as continuable, and the part path links to /dev/full, where every
    // write fails.
    ASSERT_TRUE(QDir().mkpath(QFileInfo(partPath()).path()));
    QFile info(layout().downloadInfoPath(kVariant));
    ASSERT_TRUE(info.open(QIODevice::WriteOnly));
    info.write(QStringLiteral("{\"sha256\":\"%1\",\"size\":%2}").arg(m_sha).arg(400 * 1024).toUtf8());
    info.close();
    ASSERT_TRUE(QFile::link("/dev/full", partPath()));
    outcome = ModelHubClient().download(request("ok"));
    ASSERT_FALSE(outcome);
    EXPECT_EQ(outcome.error().kind(), Kind::DiskFull) << outcome.error().detail().toStdString();
    EXPECT_FALSE(QFileInfo::exists(marker()));
    EXPECT_FALSE(QFileInfo::exists(weights()));
}

// A hub that declares no size is held to the bound of the largest model; endless bytes stop there
// and leave nothing behind.
TEST_F(ModelHubClientTest, AServerWithoutASizeStopsAtTheBoundAndLeavesNoFile)
{
    // The limit is 2 MiB. Against an endless body without a declared size, the client must stop
    // there with HttpError and a "more data" text. Unlike a dropped connection, it removes both
    // the part and the info file.
    ModelHubClient client;
    constexpr qint64 kLimit = 2 * 1024 * 1024;
    client.setUnsizedLimit(kLimit);
    const auto outcome = client.download(request("endless"));
    ASSERT_FALSE(outcome);
    EXPECT_EQ(outcome.error().kind(), Kind::HttpError) << outcome.error().detail().toStdString();
    EXPECT_TRUE(outcome.error().userText().contains(QStringLiteral("more data")))
        << outcome.error().userText().toStdString();
    EXPECT_FALSE(QFileInfo::exists(partPath()));
    EXPECT_FALSE(QFileInfo::exists(layout().downloadInfoPath(kVariant)));
    EXPECT_FALSE(QFileInfo::exists(weights()));
    EXPECT_FALSE(QFileInfo::exists(marker()));
}

TEST_F(ModelHubClientTest, ARefreshReplacesTheFileOnlyWhenTheNewOneIsWhole)
{
    ASSERT_TRUE(ModelHubClient().download(request("ok")));
    const QString oldSha = m_sha;
    // The hub now serves 500 KiB of different bytes. Each refresh below sets replaceExisting, so
    // the installed variant does not short-circuit the download.
    m_sha = m_server.addFile(kFile, syntheticBytes(500 * 1024, 9));

    auto refresh = request("badsum");
    refresh.replaceExisting = true;
    // A refresh that fails, by checksum here and by a dropped connection next, leaves the old
    // weights and their marker exactly as they were.
    ASSERT_FALSE(ModelHubClient().download(refresh));
    EXPECT_EQ(sha256Of(weights()), oldSha);
    EXPECT_TRUE(QFileInfo::exists(marker()));

    refresh.endpoint = m_server.endpoint("drop");
    ASSERT_FALSE(ModelHubClient().download(refresh));
    EXPECT_EQ(sha256Of(weights()), oldSha);
    EXPECT_TRUE(QFileInfo::exists(marker()));

    // An engine that has the old file open keeps reading the old bytes after the replacement.
    QFile open(weights());
    // The file is opened before the replacement. Reading offset 0 afterwards still yields the old
    // first 64 bytes, which holds only if the new weights take the path as a different file rather
    // than being written into the old one.
    ASSERT_TRUE(open.open(QIODevice::ReadOnly));
    const QByteArray headBefore = open.read(64);
    refresh.endpoint = m_server.endpoint("ok");
    ASSERT_TRUE(ModelHubClient().download(refresh));
    EXPECT_EQ(sha256Of(weights()), m_sha);
    EXPECT_TRUE(QFileInfo::exists(marker()));
    open.seek(0);
    EXPECT_EQ(open.read(64), headBefore);
}

// Each redirect is a chance for the server (or anyone between) to send the download elsewhere.
TEST_F(ModelHubClientTest, RedirectsGoOnlyToWebAddressesAndAtMostFiveHops)
{
    // maxRequests is an upper bound on the server's log. More requests would mean the client
    // followed a refused redirect or went past the fifth hop.
    struct Case
    {
        const char* scenario;
        int maxRequests;
    };
    const Case cases[] = {
        {"tofile", 1},  // the hub's answer points at a local file
        {"cdnfile", 2}, // the content store does
        {"loop", 6},    // the hub redirects to itself: the first request and five hops
        {"cdnloop", 7}, // the content store does: the hub's answer, the first fetch and five hops
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.scenario);
        m_server.clearRequests();
        const auto outcome = ModelHubClient().download(request(c.scenario));
        ASSERT_FALSE(outcome);
        EXPECT_EQ(outcome.error().kind(), Kind::RedirectRefused) << outcome.error().detail().toStdString();
        EXPECT_FALSE(outcome.error().userText().isEmpty());
        EXPECT_FALSE(QFileInfo::exists(weights()));
        EXPECT_FALSE(QFileInfo::exists(marker()));
        EXPECT_LE(m_server.requests().size(), c.maxRequests);
    }
}

TEST_F(ModelHubClientTest, PlainHttpToAnotherMachineIsRefusedUnlessAllowed)
{
    // TEST-NET-3: nothing answers there, and nothing may be asked.
    auto remote = request("ok");
    remote.endpoint = QStringLiteral("http://203.0.113.7:8080/hub");
    const auto outcome = ModelHubClient().download(remote);
    ASSERT_FALSE(outcome);
    EXPECT_EQ(outcome.error().kind(), Kind::InsecureEndpoint);
    // The refusal text must name the variable that allows plain http, so the user learns how to
    // permit it.
    EXPECT_TRUE(outcome.error().userText().contains("QUILLO_ALLOW_INSECURE_ENDPOINT"))
        << outcome.error().userText().toStdString();
    // The base folder stays empty, so the endpoint is refused before any folder or file is
    // created.
    EXPECT_TRUE(QDir(m_base.path()).isEmpty());

    // With the explicit option a server on this machine's network address is used.
    QString address;
    // This picks the last non-loopback IPv4 address found. Without one, the second half of the
    // test is skipped.
    for (const QHostAddress& candidate : QNetworkInterface::allAddresses())
        if (candidate.protocol() == QAbstractSocket::IPv4Protocol && !candidate.isLoopback())
            address = candidate.toString();
    if (address.isEmpty())
        GTEST_SKIP() << "no network address besides loopback";
    HubServer lan({.tls = false, .bindAddress = QStringLiteral("0.0.0.0")});
    ASSERT_TRUE(lan.isRunning()) << lan.startError().toStdString();
    const QString sha = lan.addFile(kFile, syntheticBytes(64 * 1024, 11));
    remote.endpoint = lan.endpoint("ok", address);
    EXPECT_EQ(ModelHubClient().download(remote).error().kind(), Kind::InsecureEndpoint);
    qputenv("QUILLO_ALLOW_INSECURE_ENDPOINT", "1");
    const auto allowed = ModelHubClient().download(remote);
    // The variable is unset right after the call, so no later test runs with plain http allowed.
    qunsetenv("QUILLO_ALLOW_INSECURE_ENDPOINT");
    ASSERT_TRUE(allowed) << allowed.error().detail().toStdString();
    EXPECT_EQ(sha256Of(weights()), sha);
}

TEST_F(ModelHubClientTest, PlainHttpOnThisMachineIsUsedAndLoggedOnce)
{
    LogCapture log;
    // The expected line is the warning text followed by the endpoint with its path removed, that
    // is, the scheme, host and port.
    const QString line = QStringLiteral("⚠️ Modellserver ohne Verschlüsselung (lokale Adresse): ") +
                         QUrl(m_server.endpoint()).adjusted(QUrl::RemovePath).toString();
    auto r = request("ok");
    ASSERT_TRUE(ModelHubClient().download(r));
    r.replaceExisting = true;
    // The second download sets replaceExisting, so it really fetches again. Exactly one line
    // across two client objects means the warning is not repeated for each download.
    ASSERT_TRUE(ModelHubClient().download(r));
    EXPECT_EQ(log.lines().count(line), 1) << log.lines().join('\n').toStdString();
}

class ModelHubClientTlsTest : public ModelHubClientTest
{
protected:
    // The fixture starts the server over https. Its SetUp trusts the test certificate before the
    // base SetUp adds the file.
    ModelHubClientTlsTest() : ModelHubClientTest({.tls = true}) {}

    void SetUp() override
    {
        ASSERT_TRUE(HubServer::trustTestCertificate()) << "no TLS support in Qt";
        ModelHubClientTest::SetUp();
    }
};

TEST_F(ModelHubClientTlsTest, AnHttpsHubIsNeverLeftForPlainHttp)
{
    // The https server itself works, so a refusal below is the redirect's.
    const auto ok = ModelHubClient().download(request("ok"));
    ASSERT_TRUE(ok) << ok.error().detail().toStdString();
    // The marker and weights are removed so the downloads below are not skipped as already whole.
    QFile::remove(marker());
    QFile::remove(weights());

    // A redirect from https to http must be refused, whether the hub's answer gives it or the
    // content store's does.
    for (const char* scenario : {"tohttp", "cdntohttp"}) {
        SCOPED_TRACE(scenario);
        m_server.clearRequests();
        const auto outcome = ModelHubClient().download(request(scenario));
        ASSERT_FALSE(outcome);
        EXPECT_EQ(outcome.error().kind(), Kind::RedirectRefused) << outcome.error().detail().toStdString();
        EXPECT_FALSE(QFileInfo::exists(marker()));
        EXPECT_FALSE(QFileInfo::exists(weights()));
    }
}

TEST_F(ModelHubClientTest, UnknownVariantsAreRefusedWithoutARequest)
{
    auto r = request("ok");
    r.variant = QStringLiteral("../../etc");
    const auto outcome = ModelHubClient().download(r);
    ASSERT_FALSE(outcome);
    EXPECT_EQ(outcome.error().kind(), Kind::UnknownModel);
    // A path-like variant is refused as UnknownModel before any request reaches the server.
    EXPECT_TRUE(m_server.requests().isEmpty());
}

} // namespace
