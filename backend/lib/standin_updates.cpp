/*
 * Serves the update endpoints from one stored offer and a map of installers, both guarded by one
 * mutex. handle() routes on the path segments; check() answers with plain JSON, while file
 * downloads and redirects write their own bytes through StandinHttpServer::streamAnswer. Size and
 * checksum in a check come from the installer the offer names, so offer and file are linked only
 * by that name. Digests are cached per name and must be dropped whenever the installer behind the
 * name changes.
 */
#include "standin_updates.h"

#include "standin_api.h"
#include "standin_http_server.h"

#include <openssl/evp.h>

#include <algorithm>
#include <cstdlib>
#include <memory>

namespace {

using Json = StandinUpdates::Json;

constexpr std::size_t kChunk = 64 * 1024;

// The replace handler turns invalid UTF-8 into U+FFFD; with the default handler dump() would throw
// on such text, for example a version string echoed from a request.
StandinReply updatesReply(int status, const Json& body) {
    return {status, body.dump(-1, ' ', false, Json::error_handler_t::replace), "application/json"};
}

StandinReply updatesDetail(int status, const std::string& text) {
    return updatesReply(status, Json{{"detail", text}});
}

const StandinReply kUpdatesMethodNotAllowed{405, R"({"detail":"Method Not Allowed"})", "application/json"};

// The SplitMix64 mixing step, relying on unsigned wrap-around. It keeps no state, so the word at
// any index can be computed without the ones before it.
std::uint64_t splitmix(std::uint64_t x) {
    x += 0x9E3779B97F4A7C15ULL;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ULL;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBULL;
    return x ^ (x >> 31);
}

// Bytes [offset, offset + count) of what `installer` sends whole.
void slice(const StandinUpdates::Installer& installer, std::uint64_t offset, std::size_t count,
           std::string& out) {
    // A generated size wins over content. Both branches append to `out`; string append throws when
    // offset lies past the end, so callers keep offset below size().
    if (installer.generatedSize > 0)
        StandinUpdates::generate(offset, count, out);
    else
        out.append(installer.content, static_cast<std::size_t>(offset), count);
}

// A script that leaves a note in the temporary folder: what the demo's "installer" does when
// the application hands over to it.
const char* const kDemoInstaller =
    "#!/bin/sh\n"
    "# Instalador de demostración de ZINTRA BRENCA 1.1.0\n"
    "note=\"${TMPDIR:-/tmp}/zintra_demo_installer_ran.txt\"\n"
    "echo \"Instalador de demostración iniciado: $(date)\" >> \"$note\"\n";

} // namespace

bool StandinUpdates::handles(const std::vector<std::string>& s) {
    return !s.empty() && s[0] == "updates";
}

// A known path with the wrong method gets 405, but a redirect path with another method than GET
// falls through to the final 404, as does an empty file name.
StandinReply StandinUpdates::handle(const RecordedRequest& request,
                                    const std::vector<std::string>& s, const std::string& method) {
    if (s.size() == 2 && s[1] == "health")
        return method == "GET" ? updatesReply(200, Json{{"status", "ok"}}) : kUpdatesMethodNotAllowed;
    if (s.size() == 2 && s[1] == "check")
        return method == "POST" ? check(request) : kUpdatesMethodNotAllowed;
    if (s.size() == 3 && s[1] == "files" && !s[2].empty())
        return request.method == "GET" ? serveFile(s[2]) : kUpdatesMethodNotAllowed;
    // /updates/redirect/<n>/<rest>: n hops, each answered 302 on its own connection, then
    // <rest> (a path below /updates, or an absolute address).
    if (s.size() >= 4 && s[1] == "redirect" && request.method == "GET") {
        // atoi yields 0 for text that is no number, which then counts as the last hop.
        const int hops = std::atoi(s[2].c_str());
        std::string rest;
        // Joins the remaining segments again; an empty segment restores the double slash of an
        // absolute address.
        for (std::size_t i = 3; i < s.size(); ++i)
            rest += (i > 3 ? "/" : "") + s[i];
        std::string location;
        // Each hop lowers the count in the path: redirect/3/files/a leads to redirect/2/files/a,
        // redirect/1/files/a and then /updates/files/a, three 302 answers in all.
        if (hops > 1)
            location = "/updates/redirect/" + std::to_string(hops - 1) + "/" + rest;
        else if (rest.rfind("http", 0) == 0)
            location = rest;
        else
            location = "/updates/" + rest;
        StandinHttpServer::streamAnswer("HTTP/1.1 302 Found\r\nLocation: " + location +
                                            "\r\nContent-Length: 0\r\nConnection: close\r\n\r\n",
                                        {});
        // The client gets the streamed head above; this reply only satisfies the return type and
        // carries the status to the caller.
        return {302, {}, "application/json"};
    }
    return {404, R"({"detail":"Not Found"})", "application/json"};
}

StandinReply StandinUpdates::check(const RecordedRequest& request) {
    // With exceptions turned off, malformed JSON comes back as a discarded value, which the next
    // test catches.
    Json body = Json::parse(request.body, nullptr, false);
    // The order matters: each contains() runs before operator[], which would otherwise insert a
    // null member, and each type test runs before the get() that relies on it. A build of 2.0 or
    // "2" is refused.
    if (body.is_discarded() || !body.is_object() || !body.contains("current_version") ||
        !body["current_version"].is_string() || !body.contains("current_build") ||
        !body["current_build"].is_number_integer() || !body.contains("platform") ||
        !body["platform"].is_string())
        return updatesDetail(422, "Se requieren current_version, current_build y platform");
    const std::string current = body["current_version"].get<std::string>();
    const std::int64_t build = body["current_build"].get<std::int64_t>();

    // Held to the end, since the digest cache is written below. The first check of a large
    // installer therefore blocks other calls while it is hashed.
    std::unique_lock lock(m_mutex);
    Json answer = Json::object();
    // Only build numbers decide, not version strings. With build 2 on offer, a client at build 1
    // is told to update and one at build 2 is not.
    if (!m_offer || m_offer->buildNumber <= build) {
        answer["update_available"] = false;
        answer["current_version"] = current;
        answer["latest_version"] = nullptr;
        answer["message"] = "Ya tienes la versión más reciente";
        return updatesReply(200, answer);
    }
    const Offer offer = *m_offer;
    const auto installer = m_installers.find(offer.fileName);
    // A checksum set in the offer is published as it stands, even if it differs from the file's
    // real digest.
    std::optional<std::string> checksum = offer.checksum;
    if (!checksum && installer != m_installers.end()) {
        // operator[] adds an empty entry for a new name, and empty means not computed yet.
        auto& digest = m_digests[offer.fileName];
        if (digest.empty())
            digest = sha256Hex(installer->second);
        checksum = "sha256:" + digest;
    }
    Json latest = Json::object();
    latest["version"] = offer.version;
    latest["build_number"] = offer.buildNumber;
    latest["release_date"] = offer.releaseDate;
    if (offer.downloadUrl) {
        latest["download_url"] = *offer.downloadUrl;
    } else {
        // Echoing the Host header sends the client back to the address and port it already
        // reached.
        const std::string host = request.header("Host").value_or("127.0.0.1");
        latest["download_url"] = "http://" + host + "/updates/files/" + offer.fileName;
    }
    // This is the full size, even when cutAfter will end the download early.
    if (offer.publishSize && installer != m_installers.end())
        latest["file_size"] = installer->second.size();
    else
        latest["file_size"] = nullptr;
    if (offer.publishChecksum && checksum)
        latest["checksum"] = *checksum;
    else
        latest["checksum"] = nullptr;
    latest["is_mandatory"] = offer.isMandatory;
    latest["changelog"] = offer.changelog;
    answer["update_available"] = true;
    answer["current_version"] = current;
    answer["latest_version"] = latest;
    answer["message"] = "Hay una nueva versión disponible";
    return updatesReply(200, answer);
}

StandinReply StandinUpdates::serveFile(const std::string& name) {
    Installer installer;
    {
        std::lock_guard lock(m_mutex);
        const auto it = m_installers.find(name);
        if (it == m_installers.end())
            return updatesDetail(404, "Archivo no encontrado");
        // Copied so that streaming runs without the lock, and replacing or removing the installer
        // does not disturb a download under way.
        installer = it->second;
    }
    const std::uint64_t total = installer.size();
    std::string head = "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\n";
    if (installer.sendLength)
        head += "Content-Length: " + std::to_string(total) + "\r\n";
    head += "Connection: close\r\n\r\n";
    // A cutAfter beyond the size has no effect. With 1000 bytes and a cutAfter of 300, the head
    // announces 1000 but only 300 are sent.
    const std::uint64_t end = std::min(total, installer.cutAfter.value_or(total));
    // std::function may copy the lambda; shared pointers let the copies advance one offset and
    // keep the installer alive without duplicating its bytes.
    auto shared = std::make_shared<Installer>(std::move(installer));
    auto offset = std::make_shared<std::uint64_t>(0);
    StandinHttpServer::streamAnswer(
        std::move(head),
        [shared, offset, end](std::string& chunk) {
            if (*offset >= end)
                return false;
            // The last chunk is shorter: 150000 bytes go out as 65536, 65536 and 18928.
            const auto count = static_cast<std::size_t>(std::min<std::uint64_t>(kChunk, end - *offset));
            slice(*shared, *offset, count, chunk);
            *offset += count;
            return true;
        },
        shared->chunkInterval);
    return {200, {}, "application/octet-stream"};
}

// Passing nullopt withdraws the offer; the installers stay available for download.
void StandinUpdates::setOffer(std::optional<Offer> offer) {
    std::lock_guard lock(m_mutex);
    m_offer = std::move(offer);
}

std::optional<StandinUpdates::Offer> StandinUpdates::offer() const {
    std::lock_guard lock(m_mutex);
    return m_offer;
}

void StandinUpdates::addInstaller(const std::string& name, Installer installer) {
    std::lock_guard lock(m_mutex);
    m_installers[name] = std::move(installer);
    // Without this, checks would go on publishing the digest of the replaced file.
    m_digests.erase(name);
}

// The offer stays; its checks then report a null size, and a null checksum unless the offer sets
// one itself.
void StandinUpdates::removeInstallers() {
    std::lock_guard lock(m_mutex);
    m_installers.clear();
    m_digests.clear();
}

void StandinUpdates::addDemoRelease() {
    Installer installer;
    installer.content = kDemoInstaller;
    // Padded to 4 MiB and sent in paced chunks, so the download dialog shows its progress for
    // a few seconds.
    const std::string padding = "# " + std::string(77, '-') + "\n";
    // Each padding line is an 80-byte shell comment, so the script still runs. The loop stops
    // before passing 4 MiB, leaving the file at most 79 bytes short.
    while (installer.content.size() + padding.size() <= 4u * 1024 * 1024)
        installer.content += padding;
    // The file makes 64 chunks, so the pauses add up to about 2.6 seconds.
    installer.chunkInterval = std::chrono::milliseconds(40);
    // Added before the offer, so no check sees this offer without its file. Both calls lock the
    // mutex themselves, so it must not be held here.
    addInstaller("ZintraBrencaSetup-1.1.0.exe", installer);
    Offer offer;
    offer.version = "1.1.0";
    offer.buildNumber = 2;
    offer.releaseDate = "2026-04-01";
    offer.fileName = "ZintraBrencaSetup-1.1.0.exe";
    offer.changelog = {"Actualización automática desde el panel principal",
                       "Descarga verificada del instalador"};
    setOffer(offer);
}

void StandinUpdates::clear() {
    std::lock_guard lock(m_mutex);
    m_offer.reset();
    m_installers.clear();
    m_digests.clear();
}

// Each byte depends only on its position, so downloads in 64 KiB chunks and hashing in 1 MiB
// pieces see the same content.
void StandinUpdates::generate(std::uint64_t offset, std::size_t count, std::string& out) {
    const std::size_t start = out.size();
    out.resize(start + count);
    // Taken after the resize, which may move the buffer.
    char* dst = out.data() + start;
    std::uint64_t position = offset;
    const std::uint64_t stop = offset + count;
    while (position < stop) {
        const std::uint64_t word = splitmix(position / 8);
        const auto within = static_cast<unsigned>(position % 8);
        // Stops at the end of the 8-byte word or of the range. Offset 6 with count 5 takes bytes 6
        // and 7 of word 0, then three bytes of word 1.
        const auto take = static_cast<std::size_t>(std::min<std::uint64_t>(8 - within, stop - position));
        // Shifting takes the lowest byte first, whatever the byte order of the machine.
        for (std::size_t i = 0; i < take; ++i)
            *dst++ = static_cast<char>((word >> (8 * (within + i))) & 0xFF);
        position += take;
    }
}

std::string StandinUpdates::sha256Hex(const Installer& installer) {
    std::unique_ptr<EVP_MD_CTX, decltype(&EVP_MD_CTX_free)> context(EVP_MD_CTX_new(),
                                                                    &EVP_MD_CTX_free);
    EVP_DigestInit_ex(context.get(), EVP_sha256(), nullptr);
    std::string chunk;
    // Advances by what slice() delivered, so the chunk must be emptied on each pass. Only one
    // piece of up to 1 MiB is held at a time.
    for (std::uint64_t offset = 0; offset < installer.size(); offset += chunk.size()) {
        chunk.clear();
        slice(installer, offset,
              static_cast<std::size_t>(std::min<std::uint64_t>(1 << 20, installer.size() - offset)),
              chunk);
        EVP_DigestUpdate(context.get(), chunk.data(), chunk.size());
    }
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_DigestFinal_ex(context.get(), digest, &length);
    static const char hex[] = "0123456789abcdef";
    std::string text;
    // SHA-256 gives 32 bytes, hence 64 digits, high half first: 0xA7 becomes "a7".
    for (unsigned int i = 0; i < length; ++i) {
        text += hex[digest[i] >> 4];
        text += hex[digest[i] & 0x0F];
    }
    return text;
}
