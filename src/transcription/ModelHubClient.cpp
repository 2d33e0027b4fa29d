/*
 * Fetches one model variant's weights from the hub into the model store, resuming and verifying
 * them. download() first asks describeRemoteFile for the download address, SHA-256 and size using
 * HEAD requests with manual redirects. It then decides from the info file whether the part file
 * may be continued, checks free space, and lets fetchBody append the body to the part.
 * sha256OfFile checks the result before a rename moves it into the variant folder and the marker
 * is written. Every network wait runs a local event loop through waitForReply, which polls the
 * shared cancellation flag.
 */
#include "transcription/ModelHubClient.h"

#include "core/Log.h"
#include "core/LogCategories.h"
#include "transcription/ModelStore.h"
#include "transcription/ModelStoreLayout.h"

#include <QCryptographicHash>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRegularExpression>
#include <QSaveFile>
#include <QSet>
#include <QStorageInfo>
#include <QTimer>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>

namespace {

using Kind = Error::Kind;

// Each redirect chain, both the HEAD chain and the GET chain, follows at most this many hops; the
// next redirect fails with RedirectRefused.
constexpr int kMaxRedirects = 5;
// Used as the transfer timeout of the HEAD requests: Qt aborts a request once no bytes move for
// this long.
constexpr int kHeadTimeoutMs = 30000;
// Transfer timeout of the body request, so a stalled download fails after a minute without data
// rather than hanging.
constexpr int kStallTimeoutMs = 60000;
// A cancellation is noticed within about this many milliseconds while a reply is pending.
constexpr int kCancelPollMs = 50;
// 4 << 20 is 4 MiB per read when hashing; the cancellation flag is checked between reads.
constexpr qint64 kHashChunk = 4 << 20;

// Texts for the user. They go through the translation table when it has them.
QString text(const char* id, const char* english)
{
    // qtTrId returns the id itself when the table has no entry, and that case is how a missing
    // translation is detected.
    const QString translated = qtTrId(id);
    // Falls back to the built-in English text.
    return translated == QLatin1String(id) ? QString::fromUtf8(english) : translated;
}

// Every error carries a user text and a technical detail for the log.
Error failure(Kind kind, QString message, QString detail)
{
    return Error(kind, std::move(message), std::move(detail));
}

// The detail is the fixed word "cancelled", so the log can tell a cancellation apart from a real
// failure.
Error cancelledFailure()
{
    return failure(Kind::Cancelled, text("download.error.cancelled", "The download was cancelled."),
                   QStringLiteral("cancelled"));
}

Error diskFullFailure(const QString& detail)
{
    return failure(Kind::DiskFull,
                   text("download.error.diskFull", "Not enough free disk space to download the model."),
                   detail);
}

// A null flag means the load cannot be cancelled.
bool isCancelled(const std::shared_ptr<CancellationFlag>& flag)
{
    return flag && flag->load();
}

// The hub reports the SHA-256 of large files as the entity tag of the linked file, quoted and
// sometimes marked weak.
QString sha256FromEtag(QString etag)
{
    // Example: W/"AB…" (64 hex digits) loses the W/ and the quotes and comes back lowercased,
    // which is the form sha256OfFile produces.
    etag = etag.trimmed();
    if (etag.startsWith(QLatin1String("W/")))
        etag = etag.mid(2);
    if (etag.size() >= 2 && etag.startsWith(QLatin1Char('"')) && etag.endsWith(QLatin1Char('"')))
        etag = etag.mid(1, etag.size() - 2);
    static const QRegularExpression sha256(QStringLiteral("^[0-9a-fA-F]{64}$"));
    // Anything else, such as a short or non-hex tag, yields an empty text, and download() turns
    // that into NoChecksum.
    return sha256.match(etag).hasMatch() ? etag.toLower() : QString();
}

// Waits for `reply` to finish while aborting it when the load is cancelled.
void waitForReply(QNetworkReply* reply, const std::shared_ptr<CancellationFlag>& cancellation,
                  bool& cancelled)
{
    // Runs a nested event loop on the calling thread, so the reply's signals are delivered here
    // even on a worker thread without its own loop.
    QEventLoop loop;
    QTimer poll;
    poll.setInterval(kCancelPollMs);
    // The timer's context is the reply, so the poll stops when the reply is destroyed; abort()
    // makes the reply emit finished, which ends the loop.
    QObject::connect(&poll, &QTimer::timeout, reply, [&] {
        if (isCancelled(cancellation) && !reply->isFinished()) {
            cancelled = true;
            reply->abort();
        }
    });
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    poll.start();
    // A reply can finish before the loop starts, and then finished has already fired and exec()
    // would never return.
    if (!reply->isFinished())
        loop.exec();
}

// Every hub request uses manual redirects, so each hop can be checked by checkRedirect before it
// is followed.
QNetworkRequest hubRequest(const QUrl& url, QNetworkRequest::RedirectPolicy policy, int timeoutMs)
{
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, policy);
    // Ranges and checksums refer to the stored bytes, so no transfer compression.
    request.setRawHeader("Accept-Encoding", "identity");
    request.setHeader(QNetworkRequest::UserAgentHeader, QStringLiteral("Quillo/1"));
    // timeoutMs bounds the time without transferred bytes, not the whole transfer.
    request.setTransferTimeout(timeoutMs);
    return request;
}

// Only 404 gets its own kind; every other status becomes HttpError with the number in the text.
Error httpFailure(int status, const QUrl& url)
{
    const QString detail = QStringLiteral("HTTP %1 for %2").arg(status).arg(url.toString());
    if (status == 404) {
        return failure(
            Kind::NotFound,
            text("download.error.notFound", "The model file was not found on the server (HTTP 404)."),
            detail);
    }
    return failure(Kind::HttpError,
                   text("download.error.http", "The server refused the download (HTTP %1).").arg(status),
                   detail);
}

// The detail keeps both Qt's message and the numeric error code.
Error networkFailure(const QNetworkReply* reply)
{
    return failure(Kind::Network,
                   text("download.error.network",
                        "Could not reach the model server. Check the internet connection and try again."),
                   QStringLiteral("%1 (%2)").arg(reply->errorString()).arg(int(reply->error())));
}

Error tooManyRedirects(const QUrl& url)
{
    return failure(
        Kind::RedirectRefused, text("download.error.redirects", "The model server redirected too often."),
        QStringLiteral("more than %1 redirects, last to %2").arg(kMaxRedirects).arg(url.toString()));
}

bool isLoopback(const QUrl& url)
{
    const QString host = url.host();
    return host.compare(QLatin1String("localhost"), Qt::CaseInsensitive) == 0 ||
           QHostAddress(host).isLoopback();
}

// Plain HTTP lets anyone on the way swap the file and the checksum that vouches for it, so it is
// used only on this machine, or where the user allowed it explicitly.
std::optional<Error> checkPlainHttp(const QUrl& url)
{
    // https and any other scheme pass here; only plain http is judged.
    if (url.scheme() != QLatin1String("http"))
        return std::nullopt;
    if (isLoopback(url)) {
        // Downloads of different variants may run on several threads at once, so the
        // once-per-origin log set is guarded by a mutex.
        static std::mutex mutex;
        static QSet<QString> logged;
        // The origin keeps scheme, host and port, so each local server is logged once per process
        // and not once per file.
        const QString origin =
            url.adjusted(QUrl::RemovePath | QUrl::RemoveQuery | QUrl::RemoveFragment).toString();
        const std::lock_guard lock(mutex);
        if (!logged.contains(origin)) {
            logged.insert(origin);
            Log::warning(LogCategory::models(),
                         QStringLiteral("⚠️ Modellserver ohne Verschlüsselung (lokale Adresse): ") +
                             origin);
        }
        return std::nullopt;
    }
    // The environment switch must be exactly "1"; any other value refuses the address.
    if (qEnvironmentVariable("QUILLO_ALLOW_INSECURE_ENDPOINT") == QLatin1String("1"))
        return std::nullopt;
    return failure(Kind::InsecureEndpoint,
                   text("download.error.insecureEndpoint",
                        "The model server address uses unencrypted HTTP. Use an HTTPS address, or set "
                        "QUILLO_ALLOW_INSECURE_ENDPOINT=1 to allow it."),
                   QStringLiteral("plain HTTP to %1 refused").arg(url.toString()));
}

// Whether a transfer may continue from `from` to the redirect target `to`: only to web addresses,
// never from an encrypted connection to an unencrypted one.
std::optional<Error> checkRedirect(const QUrl& from, const QUrl& to)
{
    // The scheme check runs first, so a redirect to another scheme never reaches the https-to-http
    // check.
    const QString scheme = to.scheme();
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https")) {
        return failure(
            Kind::RedirectRefused,
            text("download.error.redirectScheme",
                 "The model server redirected the download to an address that is not a web address."),
            QStringLiteral("redirect from %1 to %2 refused").arg(from.toString(), to.toString()));
    }
    if (from.scheme() == QLatin1String("https") && scheme == QLatin1String("http")) {
        return failure(Kind::RedirectRefused,
                       text("download.error.redirectInsecure",
                            "The model server redirected the download from an encrypted to an unencrypted "
                            "connection."),
                       QStringLiteral("redirect from %1 to %2 refused").arg(from.toString(), to.toString()));
    }
    // A redirect to http that keeps the connection plain is still held to the loopback or
    // environment rule.
    return checkPlainHttp(to);
}

// A size of -1 means the server declared none.
struct RemoteFile
{
    QUrl downloadUrl;
    QString sha256;
    qint64 size = -1;
};

// The saved description of the version the part file holds.
struct PartialInfo
{
    QString sha256;
    qint64 size = -1;
};

// A missing, unreadable or non-JSON info file, or one without a text sha256, gives nullopt, and
// download() then starts over.
std::optional<PartialInfo> readPartialInfo(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return std::nullopt;
    const QJsonObject object = QJsonDocument::fromJson(file.readAll()).object();
    if (!object.value(QLatin1String("sha256")).isString())
        return std::nullopt;
    return PartialInfo{object.value(QLatin1String("sha256")).toString(),
                       static_cast<qint64>(object.value(QLatin1String("size")).toDouble(-1))};
}

// QSaveFile writes to a temporary file and replaces the old info only on commit, so a crash never
// leaves half an info file.
bool writePartialInfo(const QString& path, const RemoteFile& remote)
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    QJsonObject object;
    object.insert(QLatin1String("sha256"), remote.sha256);
    object.insert(QLatin1String("size"), double(remote.size));
    object.insert(QLatin1String("url"), remote.downloadUrl.toString());
    file.write(QJsonDocument(object).toJson(QJsonDocument::Compact));
    return file.commit();
}

// Asks the hub where the file lives and what it is (checksum and size), without fetching it.
// The hub answers a large file with a redirect to its content store and puts the checksum and size
// on that redirect; other redirects (a renamed repository) are followed.
std::variant<RemoteFile, Error> describeRemoteFile(QNetworkAccessManager& network, QUrl url,
                                                   const std::shared_ptr<CancellationFlag>& cancellation)
{
    // hop runs from 0 to kMaxRedirects, so at most that many redirects are followed; a redirect
    // answered on the last hop ends the loop with tooManyRedirects.
    for (int hop = 0; hop <= kMaxRedirects; ++hop) {
        std::unique_ptr<QNetworkReply> reply(
            network.head(hubRequest(url, QNetworkRequest::ManualRedirectPolicy, kHeadTimeoutMs)));
        bool cancelled = false;
        waitForReply(reply.get(), cancellation, cancelled);
        // Cancellation is checked before the status, since an aborted reply has no usable answer.
        if (cancelled)
            return cancelledFailure();

        const QVariant statusAttribute = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        // No status attribute means no HTTP response arrived at all, such as a DNS or TLS failure.
        if (!statusAttribute.isValid())
            return networkFailure(reply.get());
        const int status = statusAttribute.toInt();
        const QByteArray linkedEtag = reply->rawHeader("X-Linked-Etag");
        const QByteArray linkedSize = reply->rawHeader("X-Linked-Size");

        if (status >= 300 && status < 400) {
            const QByteArray location = reply->rawHeader("Location");
            // A redirect without a target cannot be followed and is reported under its own status.
            if (location.isEmpty())
                return httpFailure(status, url);
            // Location may be relative; resolving it against the current address gives the
            // absolute target.
            const QUrl target = url.resolved(QUrl::fromEncoded(location));
            if (auto refused = checkRedirect(url, target))
                return *refused;
            // A redirect that carries the linked tag is the hop to the content store: its target
            // is the download address, and the file is not fetched here.
            if (!linkedEtag.isEmpty()) {
                RemoteFile remote;
                remote.downloadUrl = target;
                remote.sha256 = sha256FromEtag(QString::fromLatin1(linkedEtag));
                remote.size = linkedSize.isEmpty() ? -1 : linkedSize.toLongLong();
                return remote;
            }
            url = target;
            continue;
        }
        // 4xx and 5xx fail here; 1xx and 2xx describe the file at the current address.
        if (status >= 400)
            return httpFailure(status, url);

        RemoteFile remote;
        remote.downloadUrl = url;
        remote.sha256 =
            sha256FromEtag(QString::fromLatin1(linkedEtag.isEmpty() ? reply->rawHeader("ETag") : linkedEtag));
        bool ok = false;
        remote.size =
            (linkedSize.isEmpty() ? reply->rawHeader("Content-Length") : linkedSize).toLongLong(&ok);
        // A size that does not parse is treated as undeclared.
        if (!ok)
            remote.size = -1;
        return remote;
    }
    return tooManyRedirects(url);
}

// Fetches the body of `remote` into `partPath`, continuing after `offset` bytes already there.
// Returns the number of bytes the part file holds afterwards, or the failure; a body that would
// take the part past `limit` bytes is broken off with `overLimit` set.
std::variant<qint64, Error> fetchBody(QNetworkAccessManager& network, const RemoteFile& remote,
                                      const QString& partPath, qint64 offset, qint64 limit,
                                      const ModelHubClient::Request& request, bool& overLimit)
{
    // Append puts every write after the bytes already there; Unbuffered sends each write to the
    // file, so a failed write reports its errno at once.
    QFile part(partPath);
    if (!part.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Unbuffered)) {
        return failure(
            Kind::FileSystem,
            text("download.error.write", "The model could not be saved: %1").arg(part.errorString()),
            part.errorString());
    }

    // Redirects of the content store are followed here, checked like those of the hub.
    QUrl url = remote.downloadUrl;
    std::unique_ptr<QNetworkReply> reply;
    qint64 written = offset;
    // Set by the readyRead handler to break off the transfer; after waitForReply it takes priority
    // over the status.
    std::optional<Error> stop;
    for (int hop = 0;; ++hop) {
        QNetworkRequest get = hubRequest(url, QNetworkRequest::ManualRedirectPolicy, kStallTimeoutMs);
        // Example: offset 1000 sends "Range: bytes=1000-", asking for everything from byte 1000
        // on.
        if (offset > 0)
            get.setRawHeader("Range", QByteArray("bytes=") + QByteArray::number(offset) + '-');
        // Each hop makes a new reply; reset destroys the previous one together with its
        // connections.
        reply.reset(network.get(get));
        bool started = false;

        // Decides on the first body bytes whether the server continues the part or starts over.
        const auto start = [&]() -> bool {
            // Later chunks only repeat the earlier decision.
            if (started)
                return !stop;
            started = true;
            const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
            if (status >= 400) {
                stop = httpFailure(status, reply->url());
            } else if (status == 206) {
                const QString range = QString::fromLatin1(reply->rawHeader("Content-Range"));
                static const QRegularExpression pattern(QStringLiteral("^bytes (\\d+)-"));
                const auto match = pattern.match(range);
                if (!match.hasMatch() || match.captured(1).toLongLong() != offset) {
                    stop = failure(
                        Kind::HttpError,
                        text("download.error.range", "The model server sent an unexpected part of the file."),
                        QStringLiteral("Content-Range '%1' for offset %2").arg(range).arg(offset));
                }
            } else if (offset > 0) {
                // The server ignored the range and sends the whole file.
                part.resize(0);
                // After the truncation, appending starts at byte 0 and the count follows it.
                written = 0;
            }
            // Aborting ends waitForReply early; the error in stop is what gets returned.
            if (stop)
                reply->abort();
            return !stop;
        };

        // The handler's context is the reply, so it dies with the reply at the next hop.
        QObject::connect(reply.get(), &QNetworkReply::readyRead, reply.get(), [&] {
            const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
            if (status >= 300 && status < 400) {
                // Redirect bodies are drained so they are neither written nor counted.
                reply->readAll(); // the body of a redirect is not the file
                return;
            }
            if (!start())
                return;
            const QByteArray chunk = reply->readAll();
            // An empty read leaves the decision made by start() in place and writes nothing.
            if (chunk.isEmpty())
                return;
            // Example: a limit of 100, 90 bytes written and a 20-byte chunk make 110, so the
            // transfer stops before the chunk is written.
            if (written + chunk.size() > limit) {
                // Tells download() to delete the part and info, since bytes past the declared size
                // cannot belong to the file.
                overLimit = true;
                stop = failure(
                    Kind::HttpError,
                    text("download.error.tooLarge",
                         "The model server sent more data than the model can have."),
                    QStringLiteral("more than %1 bytes (declared size %2)").arg(limit).arg(remote.size));
                reply->abort();
                return;
            }
            // errno is cleared so a short write is blamed on a full disk or quota only when the
            // write itself set ENOSPC or EDQUOT.
            errno = 0;
            const qint64 count = part.write(chunk);
            if (count != chunk.size()) {
                const int error = errno;
                if (error == ENOSPC || error == EDQUOT)
                    stop = diskFullFailure(QString::fromLocal8Bit(std::strerror(error)));
                else
                    stop = failure(Kind::FileSystem,
                                   text("download.error.write", "The model could not be saved: %1")
                                       .arg(part.errorString()),
                                   part.errorString());
                reply->abort();
                return;
            }
            written += count;
            // Progress is reported only when a size is known: written divided by the declared
            // size, counting the resumed bytes.
            if (request.progress && remote.size > 0)
                request.progress(double(written) / double(remote.size));
        });

        bool cancelled = false;
        waitForReply(reply.get(), request.cancellation, cancelled);
        // A cancellation is reported ahead of any error set while aborting.
        if (cancelled)
            return cancelledFailure();
        if (stop)
            return *stop;

        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        const QByteArray location = reply->rawHeader("Location");
        // A reply that is not a redirect, or a redirect without Location, ends the hop loop; the
        // checks after the loop judge it.
        if (status < 300 || status >= 400 || location.isEmpty())
            break;
        const QUrl target = url.resolved(QUrl::fromEncoded(location));
        // This check runs before checkRedirect, so the over-limit error names the refused target.
        if (hop == kMaxRedirects)
            return tooManyRedirects(target);
        if (auto refused = checkRedirect(url, target))
            return *refused;
        url = target;
    }
    // Closed before the checks, so the part on disk is complete for hashing or a later resume.
    part.close();

    const QVariant statusAttribute = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    // Catches error statuses whose body never arrived (start() never ran) and redirects without a
    // target.
    if (statusAttribute.isValid() && statusAttribute.toInt() >= 300)
        return httpFailure(statusAttribute.toInt(), reply->url());
    // Fewer bytes than the declared size count as a break even when Qt reports no error.
    if (reply->error() != QNetworkReply::NoError || (remote.size >= 0 && written < remote.size)) {
        // Neither bytes nor a status means no response ever came, which is reported as a network
        // failure; otherwise the part is kept for a resume.
        if (written == offset && !statusAttribute.isValid())
            return networkFailure(reply.get());
        return failure(Kind::ConnectionDropped,
                       text("download.error.dropped",
                            "The connection broke off during the download. Try again to continue it."),
                       QStringLiteral("%1 after %2 of %3 bytes")
                           .arg(reply->errorString())
                           .arg(written)
                           .arg(remote.size));
    }
    // The total bytes in the part, resumed bytes included.
    return written;
}

std::variant<QString, Error> sha256OfFile(const QString& path,
                                          const std::shared_ptr<CancellationFlag>& cancellation)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return failure(
            Kind::FileSystem,
            text("download.error.write", "The model could not be saved: %1").arg(file.errorString()),
            file.errorString());
    QCryptographicHash hash(QCryptographicHash::Sha256);
    // The cancellation flag is checked before each 4 MiB read, so hashing a large file can be
    // stopped.
    while (!file.atEnd()) {
        if (isCancelled(cancellation))
            return cancelledFailure();
        const QByteArray chunk = file.read(kHashChunk);
        // An empty read is an error only if the file reports one; otherwise atEnd ends the loop.
        if (chunk.isEmpty() && file.error() != QFileDevice::NoError)
            return failure(
                Kind::FileSystem,
                text("download.error.write", "The model could not be saved: %1").arg(file.errorString()),
                file.errorString());
        hash.addData(chunk);
    }
    // toHex gives lowercase digits, the same form as sha256FromEtag.
    return QString::fromLatin1(hash.result().toHex());
}

} // namespace

QString ModelHubClient::defaultRepository()
{
    return ModelStore::repositoryId();
}

QString ModelHubClient::defaultEndpoint()
{
    // A set but empty HF_ENDPOINT counts as unset.
    const QString configured = qEnvironmentVariable("HF_ENDPOINT");
    if (!configured.isEmpty())
        return configured;
    return QStringLiteral("https://huggingface.co");
}

QString ModelHubClient::fileNameForVariant(const QString& variant)
{
    return ModelStoreLayout::weightsFileName(variant);
}

QUrl ModelHubClient::resolveUrl(const QString& endpoint, const QString& repository, const QString& fileName)
{
    QString base = endpoint;
    while (base.endsWith(QLatin1Char('/')))
        base.chop(1);
    return QUrl(base + QLatin1Char('/') + repository + QStringLiteral("/resolve/main/") + fileName);
}

void ModelHubClient::setFreeSpaceProbe(std::function<qint64(const QString&)> probe)
{
    // An empty probe makes download() ask QStorageInfo instead.
    m_freeSpaceProbe = std::move(probe);
}

void ModelHubClient::setUnsizedLimit(qint64 bytes)
{
    // The bound a body must stay within when the hub declares no size.
    m_unsizedLimit = bytes;
}

Result<> ModelHubClient::download(const Request& request)
{
    // An unknown variant fails before any file or network access.
    const QString fileName = fileNameForVariant(request.variant);
    if (fileName.isEmpty()) {
        return failure(Kind::UnknownModel,
                       text("download.error.unknownModel", "Unknown model \"%1\".").arg(request.variant),
                       QStringLiteral("no hub file for variant %1").arg(request.variant));
    }
    if (isCancelled(request.cancellation))
        return cancelledFailure();

    const ModelStoreLayout layout(request.downloadBase, request.repository);
    const QString& repository = layout.repository();
    const QString endpoint = request.endpoint.isEmpty() ? defaultEndpoint() : request.endpoint;
    const QString targetFolder = layout.variantDirectory(request.variant);
    const QString workFolder = layout.downloadMetadataDirectory(request.variant);
    const QString partPath = layout.partialDownloadPath(request.variant);
    const QString infoPath = layout.downloadInfoPath(request.variant);
    const QString targetPath = layout.weightsPath(request.variant);
    const QString markerPath = layout.markerPath(request.variant);

    // With the marker and the weights file both present, the call succeeds without any network
    // access unless a replacement was requested.
    if (!request.replaceExisting && QFileInfo::exists(markerPath) && QFileInfo(targetPath).isFile())
        return {};

    const QUrl resolveAt = resolveUrl(endpoint, repository, fileName);
    // The configured address is checked before any folder is created.
    if (auto refused = checkPlainHttp(resolveAt))
        return *refused;

    // The work folder holds the part and info files; it must exist before writePartialInfo runs.
    if (!QDir().mkpath(workFolder)) {
        return failure(Kind::FileSystem,
                       text("download.error.write", "The model could not be saved: %1").arg(workFolder),
                       QStringLiteral("cannot create %1").arg(workFolder));
    }

    // A local manager lives on this thread for the whole call, so its replies belong to the loops
    // in waitForReply.
    QNetworkAccessManager network;
    auto described = describeRemoteFile(network, resolveAt, request.cancellation);
    if (auto* problem = std::get_if<Error>(&described))
        return *problem;
    const RemoteFile remote = std::get<RemoteFile>(described);
    // Without a checksum the bytes could not be verified, so nothing is fetched.
    if (remote.sha256.isEmpty()) {
        return failure(
            Kind::NoChecksum,
            text("download.error.noChecksum",
                 "The model server did not report a checksum, so the download cannot be verified."),
            QStringLiteral("no SHA-256 in the hub's answer for %1").arg(remote.downloadUrl.toString()));
    }

    // Continue a part only if it belongs to the same version of the file.
    qint64 offset = 0;
    // A part is continued only if the info names the same checksum and the part is no larger than
    // the declared size; otherwise it is deleted and the info rewritten before any byte is
    // fetched.
    const std::optional<PartialInfo> previous = readPartialInfo(infoPath);
    const QFileInfo partInfo(partPath);
    if (previous && previous->sha256 == remote.sha256 && partInfo.exists() && !partInfo.isDir() &&
        (remote.size < 0 || partInfo.size() <= remote.size)) {
        // A part exactly as large as the declared size skips the fetch and goes straight to the
        // checksum check.
        offset = partInfo.size();
    } else {
        QFile::remove(partPath);
        if (!writePartialInfo(infoPath, remote))
            return failure(Kind::FileSystem,
                           text("download.error.write", "The model could not be saved: %1").arg(infoPath),
                           QStringLiteral("cannot write %1").arg(infoPath));
    }

    // An unknown size always fetches, from the offset if there is one.
    if (remote.size < 0 || offset < remote.size) {
        // Example: a declared size of 150 MB with 100 MB already there needs 50 MB; an unknown
        // size needs 0, so the space check cannot fail.
        const qint64 needed = remote.size >= 0 ? remote.size - offset : 0;
        const qint64 available =
            m_freeSpaceProbe ? m_freeSpaceProbe(workFolder) : QStorageInfo(workFolder).bytesAvailable();
        // A negative figure means free space is unknown, and the check is skipped.
        if (available >= 0 && needed > available)
            return diskFullFailure(
                QStringLiteral("%1 bytes needed, %2 available").arg(needed).arg(available));

        // A server that declares no size is still held to what a model can be; a server that
        // sends more than it declared or than that bound sends no model, and its bytes go.
        const qint64 limit = remote.size >= 0 ? remote.size : m_unsizedLimit;
        bool overLimit = false;
        // network is reused, so the body request runs on the same manager as the HEAD requests.
        auto fetched = fetchBody(network, remote, partPath, offset, limit, request, overLimit);
        // Removing the info as well means the next attempt starts over instead of resuming the
        // oversized part.
        if (overLimit) {
            QFile::remove(partPath);
            QFile::remove(infoPath);
        }
        if (auto* problem = std::get_if<Error>(&fetched))
            return *problem;
    }

    // The whole part is hashed, resumed bytes included, so a part spliced from two attempts is
    // checked as one file.
    auto digest = sha256OfFile(partPath, request.cancellation);
    if (auto* problem = std::get_if<Error>(&digest))
        return *problem;
    const qint64 finalSize = QFileInfo(partPath).size();
    // Both the checksum and, when declared, the size must match.
    if (std::get<QString>(digest) != remote.sha256 || (remote.size >= 0 && finalSize != remote.size)) {
        // The bytes are not the file the hub describes; never continue from them.
        QFile::remove(partPath);
        QFile::remove(infoPath);
        return failure(Kind::ChecksumMismatch,
                       text("download.error.checksum",
                            "The downloaded model is damaged (checksum mismatch). Please try again."),
                       QStringLiteral("SHA-256 %1, expected %2 (%3 bytes, expected %4)")
                           .arg(std::get<QString>(digest), remote.sha256)
                           .arg(finalSize)
                           .arg(remote.size));
    }

    // The last point where a cancellation stops the call before the target file changes.
    if (isCancelled(request.cancellation))
        return cancelledFailure();

    // rename() replaces an existing file in one step, so a refresh never leaves the variant
    // without a whole file, and an engine that maps the old file keeps reading it.
    if (!QDir().mkpath(targetFolder) || std::rename(QFile::encodeName(partPath).constData(),
                                                    QFile::encodeName(targetPath).constData()) != 0) {
        // errno still holds the cause from mkpath or rename, whichever failed.
        const QString reason = QString::fromLocal8Bit(std::strerror(errno));
        return failure(Kind::FileSystem,
                       text("download.error.write", "The model could not be saved: %1").arg(reason),
                       QStringLiteral("cannot move %1 to %2: %3").arg(partPath, targetPath, reason));
    }
    // The info is removed only after the move, so a failed move leaves the part resumable.
    QFile::remove(infoPath);

    // The marker is written after the weights and only if it is missing, so a refresh keeps the
    // marker it already has.
    if (!QFileInfo::exists(markerPath)) {
        // QSaveFile commits the marker in one step, so a half-written marker never exists.
        QSaveFile marker(markerPath);
        if (!marker.open(QIODevice::WriteOnly) ||
            marker.write(QStringLiteral("%1 sha256:%2\n").arg(fileName, remote.sha256).toUtf8()) < 0 ||
            !marker.commit()) {
            const QString reason = marker.errorString();
            return failure(Kind::FileSystem,
                           text("download.error.write", "The model could not be saved: %1").arg(reason),
                           QStringLiteral("cannot write %1: %2").arg(markerPath, reason));
        }
    }
    // Reported as 1.0 even when the part was already whole and no chunk was reported.
    if (request.progress)
        request.progress(1.0);
    return {};
}
