// RAII for GLib handles, shared by the host and the demo service: adopt takes over a reference,
// borrow adds one. GLib and GIO only, so code outside a platform folder uses the same wrappers.
#pragma once

#include <glib-object.h>
#include <glib.h>

#include <memory>
#include <utility>

namespace qv {

template <typename T>
class GObjectPtr {
public:
    GObjectPtr() = default;
    static GObjectPtr adopt(T* ptr) { return GObjectPtr(ptr); }
    static GObjectPtr borrow(T* ptr) { return GObjectPtr(ptr ? static_cast<T*>(g_object_ref(ptr)) : nullptr); }

    GObjectPtr(const GObjectPtr& other) : m_ptr(other.m_ptr ? static_cast<T*>(g_object_ref(other.m_ptr)) : nullptr) {}
    GObjectPtr(GObjectPtr&& other) noexcept : m_ptr(std::exchange(other.m_ptr, nullptr)) {}
    GObjectPtr& operator=(GObjectPtr other) noexcept {
        std::swap(m_ptr, other.m_ptr);
        return *this;
    }
    ~GObjectPtr() {
        if (m_ptr) g_object_unref(m_ptr);
    }

    T* get() const { return m_ptr; }
    explicit operator bool() const { return m_ptr != nullptr; }
    void reset() { *this = GObjectPtr(); }
    // Hands the reference to the caller.
    [[nodiscard]] T* release() { return std::exchange(m_ptr, nullptr); }

private:
    explicit GObjectPtr(T* ptr) : m_ptr(ptr) {}
    T* m_ptr = nullptr;
};

struct GFreeDeleter {
    void operator()(void* ptr) const { g_free(ptr); }
};
using GCharPtr = std::unique_ptr<gchar, GFreeDeleter>;

// Owns a GError: adopt one (`GErrorPtr owned(error)`) or pass `out()` where GLib fills one in.
class GErrorPtr {
public:
    GErrorPtr() = default;
    explicit GErrorPtr(GError* adopted) : m_error(adopted) {}
    GErrorPtr(GErrorPtr&& other) noexcept : m_error(std::exchange(other.m_error, nullptr)) {}
    GErrorPtr& operator=(GErrorPtr&& other) noexcept {
        std::swap(m_error, other.m_error);
        return *this;
    }
    GErrorPtr(const GErrorPtr&) = delete;
    GErrorPtr& operator=(const GErrorPtr&) = delete;
    ~GErrorPtr() { g_clear_error(&m_error); }

    GError** out() {
        g_clear_error(&m_error);
        return &m_error;
    }
    GError* get() const { return m_error; }
    GError* operator->() const { return m_error; }
    explicit operator bool() const { return m_error != nullptr; }
    const char* message() const { return m_error && m_error->message ? m_error->message : "unknown error"; }

private:
    GError* m_error = nullptr;
};

struct GBytesDeleter {
    void operator()(GBytes* bytes) const { g_bytes_unref(bytes); }
};
using GBytesPtr = std::unique_ptr<GBytes, GBytesDeleter>;

struct GUriDeleter {
    void operator()(GUri* uri) const { g_uri_unref(uri); }
};
using GUriPtr = std::unique_ptr<GUri, GUriDeleter>;

struct GMainLoopDeleter {
    void operator()(GMainLoop* loop) const { g_main_loop_unref(loop); }
};
using GMainLoopPtr = std::unique_ptr<GMainLoop, GMainLoopDeleter>;

struct GMainContextDeleter {
    void operator()(GMainContext* context) const { g_main_context_unref(context); }
};
using GMainContextPtr = std::unique_ptr<GMainContext, GMainContextDeleter>;

struct GSourceDeleter {
    void operator()(GSource* source) const {
        g_source_destroy(source);
        g_source_unref(source);
    }
};
// Destroying the owner removes the source from its context.
using GSourcePtr = std::unique_ptr<GSource, GSourceDeleter>;

// A signal handler that is disconnected when its owner dies.
class SignalConnection {
public:
    SignalConnection() = default;
    SignalConnection(gpointer instance, gulong id) : m_instance(instance), m_id(id) {
        g_object_weak_ref(G_OBJECT(m_instance), &SignalConnection::forget, this);
    }
    SignalConnection(const SignalConnection&) = delete;
    SignalConnection& operator=(const SignalConnection&) = delete;
    ~SignalConnection() { disconnect(); }

    void disconnect() {
        if (!m_instance) return;
        g_object_weak_unref(G_OBJECT(m_instance), &SignalConnection::forget, this);
        g_signal_handler_disconnect(m_instance, m_id);
        m_instance = nullptr;
    }

private:
    static void forget(gpointer self, GObject*) { static_cast<SignalConnection*>(self)->m_instance = nullptr; }
    gpointer m_instance = nullptr;
    gulong m_id = 0;
};

}  // namespace qv
