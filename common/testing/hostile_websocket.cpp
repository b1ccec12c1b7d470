/*
 * Builds raw WebSocket frames and the broken byte sequences for each Violation, and exchanges them
 * over blocking OpenSSL connections on loopback. TlsLink owns one socket and its SSL object;
 * connect and accept do the TLS handshake and return null when it fails, and destruction frees
 * both without a TLS close. hostile_tick_client plays a misbehaving client in a single blocking
 * call. HostileServer plays a misbehaving server on a background thread: it upgrades one
 * connection, sets m_upgraded, then blocks on m_go until misbehave() before sending its violation,
 * and finish() joins that thread.
 */
#include "hostile_websocket.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <openssl/sha.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstring>

namespace qv::testing {
namespace {

// Appended to the client's key before hashing; the base64 SHA-1 of the pair is the value a server
// sends back in Sec-WebSocket-Accept.
constexpr std::string_view kAcceptSuffix = "258EAFA5-E914-47DA-95CA-C5AB0DC85B11";

// 16 random bytes encode to 24 base64 characters plus a terminating NUL, which fits the 32-byte
// buffer; the text is used as Sec-WebSocket-Key.
std::string random_key() {
    unsigned char raw[16];
    RAND_bytes(raw, sizeof raw);
    unsigned char text[32] = {};
    EVP_EncodeBlock(text, raw, sizeof raw);
    return reinterpret_cast<char*>(text);
}

// The 20-byte SHA-1 digest encodes to 28 characters plus NUL, also within the 32-byte buffer.
std::string accept_value(const std::string& key) {
    const std::string joined = key + std::string(kAcceptSuffix);
    unsigned char digest[SHA_DIGEST_LENGTH];
    SHA1(reinterpret_cast<const unsigned char*>(joined.data()), joined.size(), digest);
    unsigned char text[32] = {};
    EVP_EncodeBlock(text, digest, sizeof digest);
    return reinterpret_cast<char*>(text);
}

// Searching for CRLF plus the name means the request line never matches and a header is found only
// at the start of a line. Only the search copy is lowercased, and tolower keeps its length, so
// positions found there index the original head and the value keeps its case. The value runs from
// after any spaces to the next CRLF, or to the end of the head if none follows; empty when the
// header is absent.
std::string header_value(const std::string& head, const std::string& name) {
    // Case-insensitive look-up of one header line; enough for the requests libsoup writes.
    std::string lower = head;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    std::string wanted = "\r\n" + name + ":";
    for (char& c : wanted) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const size_t at = lower.find(wanted);
    if (at == std::string::npos) return {};
    size_t start = at + wanted.size();
    while (start < head.size() && head[start] == ' ') ++start;
    const size_t end = head.find("\r\n", start);
    return head.substr(start, end - start);
}

// Zero or a negative pause returns at once.
void pause_for(int ms) {
    if (ms > 0) std::this_thread::sleep_for(std::chrono::milliseconds(ms));
}

// A peer that vanishes turns our next write into SIGPIPE; a failed write is what the tests want.
void ignore_broken_pipes() {
    // The initialiser of a function-local static runs once per process, so the handler is set on
    // the first link only.
    static const bool done = [] {
        signal(SIGPIPE, SIG_IGN);
        return true;
    }();
    (void)done;
}

// One client context for every connect, made on first use with certificate verification off and
// never freed.
SSL_CTX* client_context() {
    static SSL_CTX* context = [] {
        SSL_CTX* made = SSL_CTX_new(TLS_client_method());
        SSL_CTX_set_verify(made, SSL_VERIFY_NONE, nullptr);
        return made;
    }();
    return context;
}

}  // namespace

// The trailing "?" is reached only for a value outside the enumerators listed.
const char* violation_name(Violation violation) {
    switch (violation) {
        case Violation::BadCloseCode:
            return "bad close code";
        case Violation::OversizedPing:
            return "oversized ping";
        case Violation::WrongMasking:
            return "wrong masking";
        case Violation::ReservedBit:
            return "reserved bit";
        case Violation::ReservedOpcode:
            return "reserved opcode";
        case Violation::DropMidFrame:
            return "drop mid-frame";
    }
    return "?";
}

// A 200-byte unmasked text frame comes out as 0x81, 0x7E, 0x00, 0xC8, then the payload: one length
// byte below 126, the marker 126 plus two bytes below 65536, otherwise 127 plus eight bytes, all
// big-endian.
std::string websocket_frame(uint8_t opcode, std::string_view payload, FrameShape shape) {
    std::string frame;
    // FIN is bit 0x80, the three reserved bits land at 0x70, the opcode in the low nibble; fin
    // with rsv 4 and opcode 1 gives 0xC1.
    frame.push_back(static_cast<char>((shape.fin ? 0x80 : 0) | ((shape.rsv & 7) << 4) | (opcode & 0x0f)));
    const uint8_t mask_bit = shape.masked ? 0x80 : 0;
    const uint64_t size = payload.size();
    if (size < 126) {
        frame.push_back(static_cast<char>(mask_bit | size));
    } else if (size < 65536) {
        frame.push_back(static_cast<char>(mask_bit | 126));
        for (int shift = 8; shift >= 0; shift -= 8) frame.push_back(static_cast<char>((size >> shift) & 0xff));
    } else {
        frame.push_back(static_cast<char>(mask_bit | 127));
        for (int shift = 56; shift >= 0; shift -= 8) frame.push_back(static_cast<char>((size >> shift) & 0xff));
    }
    if (!shape.masked) return frame.append(payload);
    unsigned char mask[4];
    RAND_bytes(mask, sizeof mask);
    frame.append(reinterpret_cast<char*>(mask), sizeof mask);
    // Each payload byte is XORed with mask byte i % 4, the key having been written straight after
    // the length.
    for (size_t i = 0; i < payload.size(); ++i) frame.push_back(static_cast<char>(payload[i] ^ mask[i % 4]));
    return frame;
}

// `client` picks the masking a well-behaved sender of that side would use, so only the named
// violation is wrong; WrongMasking inverts it.
std::string violation_bytes(Violation violation, bool client) {
    switch (violation) {
        case Violation::BadCloseCode:
            return websocket_frame(0x8, std::string("\x03\xe7", 2), {.masked = client});
        case Violation::OversizedPing:
            return websocket_frame(0x9, std::string(200, 'p'), {.masked = client});
        case Violation::WrongMasking:
            return websocket_frame(0x1, "{}", {.masked = !client});
        case Violation::ReservedBit:
            return websocket_frame(0x1, "{}", {.masked = client, .rsv = 4});
        case Violation::ReservedOpcode:
            return websocket_frame(0x3, "{}", {.masked = client});
        case Violation::DropMidFrame: {
            // A client frame here has a 2-byte head, a 2-byte length and a 4-byte mask, 4008 bytes
            // in all, so the first 2004 bytes carry the full header and only part of the payload.
            const std::string whole = websocket_frame(0x1, std::string(4000, 'h'), {.masked = client});
            return whole.substr(0, whole.size() / 2);
        }
    }
    return {};
}

// SSL_free runs before close because the SSL object still refers to the descriptor; no
// SSL_shutdown is sent.
TlsLink::~TlsLink() {
    SSL_free(m_ssl);
    ::close(m_fd);
}

// Null when the TCP connect or the TLS handshake fails; once the TlsLink exists it owns the fd and
// SSL, so the handshake-failure return frees both through the destructor.
std::unique_ptr<TlsLink> TlsLink::connect(int port) {
    ignore_broken_pipes();
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return nullptr;
    }
    SSL* ssl = SSL_new(client_context());
    SSL_set_fd(ssl, fd);
    // Sets the server name sent in the TLS hello.
    SSL_set_tlsext_host_name(ssl, "127.0.0.1");
    std::unique_ptr<TlsLink> link(new TlsLink(fd, ssl));
    if (SSL_connect(ssl) != 1) return nullptr;
    return link;
}

std::unique_ptr<TlsLink> TlsLink::accept(int listener, SSL_CTX* context) {
    ignore_broken_pipes();
    const int fd = ::accept(listener, nullptr, nullptr);
    if (fd < 0) return nullptr;
    SSL* ssl = SSL_new(context);
    SSL_set_fd(ssl, fd);
    std::unique_ptr<TlsLink> link(new TlsLink(fd, ssl));
    if (SSL_accept(ssl) != 1) return nullptr;
    return link;
}

bool TlsLink::write(std::string_view bytes) {
    while (!bytes.empty()) {
        // Each SSL_write gets at most 1,048,576 bytes so the size fits its int argument; a partial
        // write advances the view and loops, and any non-positive return reports failure.
        const int written = SSL_write(m_ssl, bytes.data(), static_cast<int>(std::min<size_t>(bytes.size(), 1 << 20)));
        if (written <= 0) return false;
        bytes.remove_prefix(static_cast<size_t>(written));
    }
    return true;
}

std::string TlsLink::read_head() {
    std::string head;
    char byte = 0;
    // Reading one byte at a time leaves every byte after the blank line in the TLS stream for
    // later reads; a head still unfinished after 16,384 bytes also yields an empty string.
    while (head.size() < 16384 && SSL_read(m_ssl, &byte, 1) == 1) {
        head.push_back(byte);
        if (head.ends_with("\r\n\r\n")) return head;
    }
    return {};
}

bool hostile_tick_client(int port, const std::string& origin, Violation violation, int queued_pings, int pause_ms) {
    auto link = TlsLink::connect(port);
    if (!link) return false;
    const std::string request = "GET /api/v1/ws/ticks HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                                "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Key: " + random_key() +
                                "\r\nSec-WebSocket-Version: 13\r\nOrigin: " + origin + "\r\n\r\n";
    if (!link->write(request)) return false;
    const std::string head = link->read_head();
    // Any head containing " 101 " counts as an accepted upgrade; nothing else in it is checked.
    if (head.find(" 101 ") == std::string::npos) return false;
    // The JSON text is 60,027 characters, so its frame takes the two-byte length form.
    const std::string ping = R"({"ping":1,"client_mono":")" + std::string(60000, 'x') + R"("})";
    const std::string frame = websocket_frame(0x1, ping);
    for (int i = 0; i < queued_pings; ++i)
        if (!link->write(frame)) return true;  // the service may already have given up on us
    // The write result is not checked: the peer may already have closed.
    link->write(violation_bytes(violation, true));
    // The misbehaving peer stops reading and then vanishes: this pause is its behaviour, not a wait.
    pause_for(pause_ms);
    return true;
}

// The address is zeroed, so the port is 0 and the kernel picks a free one, which getsockname then
// reads back into m_port.
HostileServer::HostileServer(const std::string& certificate_file, const std::string& key_file) {
    m_context = SSL_CTX_new(TLS_server_method());
    SSL_CTX_use_certificate_file(m_context, certificate_file.c_str(), SSL_FILETYPE_PEM);
    SSL_CTX_use_PrivateKey_file(m_context, key_file.c_str(), SSL_FILETYPE_PEM);
    m_listener = ::socket(AF_INET, SOCK_STREAM, 0);
    const int yes = 1;
    setsockopt(m_listener, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(m_listener, reinterpret_cast<sockaddr*>(&address), sizeof address);
    ::listen(m_listener, 16);
    socklen_t size = sizeof address;
    getsockname(m_listener, reinterpret_cast<sockaddr*>(&address), &size);
    m_port = ntohs(address.sin_port);
}

// misbehave() wakes a thread waiting on m_go, shutdown makes a thread still blocked in accept
// return, and only then is the thread joined; reversing these steps could leave the join waiting.
HostileServer::~HostileServer() {
    misbehave();
    ::shutdown(m_listener, SHUT_RDWR);
    finish();
    ::close(m_listener);
    SSL_CTX_free(m_context);
}

// The previous thread is joined first, since assigning to a std::thread that is still joinable
// calls std::terminate; both flags are reset before the new thread can read them.
void HostileServer::serve(Violation violation, int pause_ms) {
    finish();
    m_upgraded = false;
    m_go = false;
    m_thread = std::thread([this, violation, pause_ms] {
        auto link = TlsLink::accept(m_listener, m_context);
        if (!link) return;
        const std::string head = link->read_head();
        const std::string key = header_value(head, "Sec-WebSocket-Key");
        if (key.empty()) return;
        link->write(
            "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
            "Sec-WebSocket-Accept: " +
            accept_value(key) + "\r\n\r\n");
        // Set only after the 101 answer was written, so upgraded() means the peer can already have
        // read it.
        m_upgraded = true;
        // Blocks while m_go is false; if misbehave() already ran, it returns at once.
        m_go.wait(false);
        link->write(violation_bytes(violation, false));
        // The link goes out of scope when the lambda ends, closing the socket without a TLS close.
        pause_for(pause_ms);  // the peer's own behaviour, as in hostile_tick_client
    });
}

// The store comes before the notify so the woken waiter rechecks and sees true.
void HostileServer::misbehave() {
    m_go = true;
    m_go.notify_all();
}

// Safe to call more than once: after the join the thread is no longer joinable.
void HostileServer::finish() {
    if (m_thread.joinable()) m_thread.join();
}

}  // namespace qv::testing
