#pragma once

#include "recorded_request.h"

#include <chrono>
#include <cstdint>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

struct StandinReply;

// The self-update endpoints of the stand-in backend:
//   POST /updates/check         whether a build newer than "current_build" is offered
//   GET  /updates/health        {"status": "ok"}
//   GET  /updates/files/<name>  an installer file, streamed (any size), as configured
//   GET  /updates/redirect/<n>/<rest>  n redirects in a row, then /updates/<rest> (or <rest>
//                               itself when it is an absolute address)
// None of them asks for a token. Thread-safe like StandinApi.
class StandinUpdates {
public:
    using Json = nlohmann::ordered_json;

    // One installer file and how it is served.
    struct Installer {
        std::string content;            // the bytes, unless generatedSize is set
        std::uint64_t generatedSize = 0; // > 0: that many deterministic pseudo-random bytes
        bool sendLength = true;         // false: no Content-Length, the end is the close
        std::chrono::milliseconds chunkInterval{0}; // pause before each 64 KiB chunk
        // Announce the whole length but close after this many bytes.
        std::optional<std::uint64_t> cutAfter;

        std::uint64_t size() const { return generatedSize > 0 ? generatedSize : content.size(); }
    };

    // The version offered to clients with an older build.
    struct Offer {
        std::string version;
        std::int64_t buildNumber = 0;
        std::string releaseDate;
        std::string fileName; // served under /updates/files/<fileName>
        // Published digest; none: "sha256:" + the hex digest of the installer, when it exists.
        std::optional<std::string> checksum;
        bool publishChecksum = true;
        bool publishSize = true;
        bool isMandatory = false;
        std::vector<std::string> changelog;
        // Instead of the stand-in's own address: the "download_url" as given.
        std::optional<std::string> downloadUrl;
    };

    static bool handles(const std::vector<std::string>& segments);
    StandinReply handle(const RecordedRequest& request, const std::vector<std::string>& segments,
                        const std::string& method);

    void setOffer(std::optional<Offer> offer);
    std::optional<Offer> offer() const;
    void addInstaller(const std::string& name, Installer installer);
    void removeInstallers();

    // The demo release: version "1.1.0", build 2, a 4 MiB installer (a shell script) served in
    // paced chunks, that leaves a note in the temporary folder when it is started.
    void addDemoRelease();
    // No offer and no installers.
    void clear();

    // Lower-case hex SHA-256 of everything the installer would send whole.
    static std::string sha256Hex(const Installer& installer);
    // `count` bytes of a generated installer from `offset` on, appended to `out`.
    static void generate(std::uint64_t offset, std::size_t count, std::string& out);

private:
    StandinReply check(const RecordedRequest& request);
    StandinReply serveFile(const std::string& name);

    mutable std::mutex m_mutex;
    std::optional<Offer> m_offer;
    std::map<std::string, Installer> m_installers;
    std::map<std::string, std::string> m_digests; // by file name, computed once
};
