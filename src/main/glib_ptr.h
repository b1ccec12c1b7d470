// RAII for GLib handles: adopt takes over a reference, borrow adds one. Platform-neutral (GLib and
// GIO only), so the libsoup bridges outside platform/gtk use the same wrappers.
#pragma once

#include <glib-object.h>

#include <memory>
#include <utility>

namespace qv {

// Holds at most one reference: copying adds one, moving takes it over and leaves the source empty,
// and destruction drops it.
template <typename T>
class GObjectPtr {
public:
    GObjectPtr() = default;
    static GObjectPtr adopt(T* ptr) { return GObjectPtr(ptr); }
    // Borrowing null gives an empty pointer instead of calling g_object_ref on null.
    static GObjectPtr borrow(T* ptr) { return GObjectPtr(ptr ? static_cast<T*>(g_object_ref(ptr)) : nullptr); }

    GObjectPtr(const GObjectPtr& other) : m_ptr(other.m_ptr ? static_cast<T*>(g_object_ref(other.m_ptr)) : nullptr) {}
    GObjectPtr(GObjectPtr&& other) noexcept : m_ptr(std::exchange(other.m_ptr, nullptr)) {}
    // Takes its argument by value (copy or move) and swaps, so the old reference is released when
    // `other` dies; self-assignment is harmless.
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

private:
    // Private, so callers must say whether a raw pointer is adopted or borrowed.
    explicit GObjectPtr(T* ptr) : m_ptr(ptr) {}
    T* m_ptr = nullptr;
};

struct GFreeDeleter {
    void operator()(void* ptr) const { g_free(ptr); }
};
using GCharPtr = std::unique_ptr<gchar, GFreeDeleter>;

struct GErrorDeleter {
    void operator()(GError* error) const { g_error_free(error); }
};
using GErrorPtr = std::unique_ptr<GError, GErrorDeleter>;

struct GBytesDeleter {
    void operator()(GBytes* bytes) const { g_bytes_unref(bytes); }
};
using GBytesPtr = std::unique_ptr<GBytes, GBytesDeleter>;

// A signal handler that is disconnected when its owner dies.
class SignalConnection {
public:
    SignalConnection() = default;
    // The weak ref lets `forget` clear `m_instance` if the object is finalized first, so the later
    // disconnect does nothing instead of touching a freed object; `instance` must be a GObject.
    SignalConnection(gpointer instance, gulong id) : m_instance(instance), m_id(id) {
        g_object_weak_ref(G_OBJECT(m_instance), &SignalConnection::forget, this);
    }
    // Not copyable or movable: the weak ref is registered with this object's address, which must
    // not change.
    SignalConnection(const SignalConnection&) = delete;
    SignalConnection& operator=(const SignalConnection&) = delete;
    ~SignalConnection() { disconnect(); }

    void disconnect() {
        if (!m_instance) return;
        // The weak ref is removed before the handler is disconnected, while `m_instance` is known
        // to be alive.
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
