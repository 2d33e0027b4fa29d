#pragma once

#include "core/Result.h"
#include "transcription/EngineConfig.h"

#include <QString>
#include <QUrl>

#include <functional>
#include <memory>
#include <optional>

// Fetches the weights of one model variant from the model hub into the model store.
//
// A variant maps to one file of the hub repository ("openai_whisper-base" -> "ggml-base.bin"),
// fetched from {endpoint}/{repository}/resolve/main/{file}; the endpoint is HF_ENDPOINT when set.
// Redirects are followed to http(s) addresses only, never from https to http, at most five hops.
// Plain http reaches loopback addresses (logged once per server) and, only when the environment
// sets QUILLO_ALLOW_INSECURE_ENDPOINT=1, other machines: over plain http the checksum comes from
// the same unauthenticated server as the bytes.
// The files go where ModelStoreLayout puts them below the request's download base. The bytes go to
// the variant's partial download (with a small info file that names the version being fetched), so
// a dropped transfer resumes with a range request next time.
// The finished file is checked against the SHA-256 the hub reports, then moved into the variant
// folder, and the marker "AudioEncoder.mlmodelc" is written last: a variant is never counted as
// downloaded unless its file is whole. An existing file is replaced atomically, so a loaded model
// and the files on disk stay intact when a refresh fails.
//
// download() blocks while it runs its own event loop: call it on a worker thread (never the main
// thread). It is safe to run downloads of different variants at once.
class ModelHubClient
{
public:
    struct Request
    {
        QString variant;      // e.g. "openai_whisper-base"
        QString downloadBase; // the models directory
        QString repository;   // empty: defaultRepository()
        QString endpoint;     // empty: defaultEndpoint()
        bool replaceExisting = false;
        std::shared_ptr<CancellationFlag> cancellation;
        std::function<void(double)> progress; // 0..1, on the calling thread
    };

    static QString defaultRepository();                        // "ggerganov/whisper.cpp"
    static QString defaultEndpoint();                          // HF_ENDPOINT, else the public hub
    static QString fileNameForVariant(const QString& variant); // empty for unknown variants
    static QUrl resolveUrl(const QString& endpoint, const QString& repository, const QString& fileName);

    // Free bytes on the file system holding `path`; replaceable for tests of a full disk.
    void setFreeSpaceProbe(std::function<qint64(const QString& path)> probe);

    // Fails with unknownModel, notFound (HTTP 404), httpError (another status, or a part of the file
    // the request did not ask for), network (no connection, or it broke before the body began),
    // connectionDropped (the body stopped part-way; the part is kept for a resume), noChecksum,
    // checksumMismatch, diskFull, fileSystem, cancelled, redirectRefused or insecureEndpoint. The
    // user text is a plain sentence; the detail names the status, address or system error.
    Result<> download(const Request& request);

private:
    std::function<qint64(const QString&)> m_freeSpaceProbe;
};
