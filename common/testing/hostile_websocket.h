// Test support: WebSocket peers that break the protocol on purpose, over real TLS on loopback.
// Blocking OpenSSL on plain sockets, so a peer can misbehave in ways libsoup never would (unmasked
// client frames, masked server frames, reserved bits and opcodes, bad close codes, half a frame).
#pragma once

#include <openssl/ssl.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <thread>

namespace qv::testing {

enum class Violation {
    BadCloseCode,    // a close frame with code 999
    OversizedPing,   // a ping with a 200-byte payload (control frames carry at most 125)
    WrongMasking,    // a client frame without a mask, a server frame with one
    ReservedBit,     // RSV1 set with no extension agreed
    ReservedOpcode,  // opcode 3
    DropMidFrame,    // half a frame, then the connection is dropped
};
inline constexpr Violation kAllViolations[] = {Violation::BadCloseCode,   Violation::OversizedPing,
                                               Violation::WrongMasking,   Violation::ReservedBit,
                                               Violation::ReservedOpcode, Violation::DropMidFrame};
const char* violation_name(Violation violation);

struct FrameShape {
    bool fin = true;
    bool masked = true;
    uint8_t rsv = 0;  // the three reserved bits, 0–7
};
std::string websocket_frame(uint8_t opcode, std::string_view payload, FrameShape shape = {});

// The offending bytes a peer sends for `violation`; `client` decides which masking is wrong.
std::string violation_bytes(Violation violation, bool client);

// One TLS connection over a blocking socket. Dropping it closes the socket without a TLS close.
class TlsLink {
public:
    ~TlsLink();
    TlsLink(const TlsLink&) = delete;
    TlsLink& operator=(const TlsLink&) = delete;

    static std::unique_ptr<TlsLink> connect(int port);  // no certificate check
    static std::unique_ptr<TlsLink> accept(int listener, SSL_CTX* context);

    bool write(std::string_view bytes);
    // Reads up to the blank line that ends an HTTP head; empty when the peer went away first.
    std::string read_head();

private:
    TlsLink(int fd, SSL* ssl) : m_fd(fd), m_ssl(ssl) {}
    int m_fd;
    SSL* m_ssl;
};

// A client of the demo service's tick socket: upgrades with `origin`, sends `queued_pings` pings whose
// pong replies are 60,000 characters long, then the violation, waits `pause_ms` without reading and
// drops the connection. False when the upgrade was refused or the connection failed.
bool hostile_tick_client(int port, const std::string& origin, Violation violation, int queued_pings, int pause_ms);

// A WebSocket server on 127.0.0.1 that answers one upgrade at a time and then, once `misbehave()` is
// called, sends the violation, waits `pause_ms` without reading and drops the connection.
class HostileServer {
public:
    HostileServer(const std::string& certificate_file, const std::string& key_file);
    ~HostileServer();
    HostileServer(const HostileServer&) = delete;
    HostileServer& operator=(const HostileServer&) = delete;

    int port() const { return m_port; }
    // Serves the next connection with `violation`; returns at once.
    void serve(Violation violation, int pause_ms);
    // Lets the served connection misbehave (the client has queued what it wanted).
    void misbehave();
    // True once the served connection was upgraded.
    bool upgraded() const { return m_upgraded.load(); }
    // Waits for the served connection to end.
    void finish();

private:
    SSL_CTX* m_context = nullptr;
    int m_listener = -1;
    int m_port = 0;
    std::thread m_thread;
    std::atomic<bool> m_upgraded{false};
    std::atomic<bool> m_go{false};
};

}  // namespace qv::testing
