#include "credit_stream.h"

#include <algorithm>
#include <utility>

#include "glib_ptr.h"
#include "http_bridge.h"
#include "main_loop.h"

struct _QvCreditStream {
    GInputStream parent_instance;
    GInputStream* inner;        // the upstream body (owned)
    GCancellable* cancellable;  // the request's; cancelling it ends the body (owned)
    gulong cancel_handler;
    guint64 credit;  // bytes that may still be handed out
    GTask* waiting;  // a read that waits for credit (owned)
    void* buffer;
    gsize count;
    GCancellable* caller_cancellable;  // of the read in progress (borrowed while it runs)
    gulong caller_handler;
    gboolean eof;  // the whole body was read
};

G_DEFINE_TYPE(QvCreditStream, qv_credit_stream, G_TYPE_INPUT_STREAM)

namespace {

void forward_cancel(GCancellable*, gpointer request_cancellable) {
    g_cancellable_cancel(G_CANCELLABLE(request_cancellable));
}

void unlink_caller(QvCreditStream* self) {
    if (self->caller_cancellable && self->caller_handler)
        g_cancellable_disconnect(self->caller_cancellable, self->caller_handler);
    self->caller_cancellable = nullptr;
    self->caller_handler = 0;
}

void on_inner_read(GObject* source, GAsyncResult* result, gpointer data) {
    const auto task = qv::GObjectPtr<GTask>::adopt(G_TASK(data));
    auto* self = QV_CREDIT_STREAM(g_task_get_source_object(task.get()));
    GError* error = nullptr;
    const gssize got = g_input_stream_read_finish(G_INPUT_STREAM(source), result, &error);
    unlink_caller(self);
    if (got < 0) {
        g_task_return_error(task.get(), error);
    } else {
        self->credit -= std::min<guint64>(self->credit, static_cast<guint64>(got));
        if (got == 0) self->eof = TRUE;
        g_task_return_int(task.get(), got);
    }
}

void start_inner_read(QvCreditStream* self, GTask* task) {
    const gsize count = static_cast<gsize>(std::min<guint64>(self->count, self->credit));
    g_input_stream_read_async(self->inner, self->buffer, count, g_task_get_priority(task), self->cancellable,
                              on_inner_read, task);
}

// Runs inside g_cancellable_cancel: the waiting read is answered from the main loop, not from here,
// so its callback never runs inside someone else's cancel call.
void on_request_cancelled(GCancellable*, gpointer data) {
    auto* self = QV_CREDIT_STREAM(data);
    if (!self->waiting) return;
    auto task = qv::GObjectPtr<GTask>::adopt(std::exchange(self->waiting, nullptr));
    unlink_caller(self);
    qv::run_later([task = std::move(task)] {
        g_task_return_new_error(task.get(), G_IO_ERROR, G_IO_ERROR_CANCELLED, "%s", qv::k_bridge_cancelled_error);
    });
}

void credit_read_async(GInputStream* stream, void* buffer, gsize count, int io_priority, GCancellable* cancellable,
                       GAsyncReadyCallback callback, gpointer user_data) {
    auto* self = QV_CREDIT_STREAM(stream);
    auto task = qv::GObjectPtr<GTask>::adopt(g_task_new(stream, cancellable, callback, user_data));
    g_task_set_priority(task.get(), io_priority);
    if (count == 0) return g_task_return_int(task.get(), 0);
    self->buffer = buffer;
    self->count = count;
    // The reader's own cancel (the page aborted the load) ends the whole request.
    if (cancellable) {
        self->caller_cancellable = cancellable;
        self->caller_handler =
            g_cancellable_connect(cancellable, G_CALLBACK(forward_cancel), self->cancellable, nullptr);
    }
    if (g_cancellable_is_cancelled(self->cancellable)) {
        unlink_caller(self);
        return g_task_return_new_error(task.get(), G_IO_ERROR, G_IO_ERROR_CANCELLED, "%s",
                                       qv::k_bridge_cancelled_error);
    }
    // The read holds its own reference until it is answered.
    if (self->credit == 0) {
        self->waiting = task.release();
        return;
    }
    start_inner_read(self, task.release());
}

gssize credit_read_finish(GInputStream*, GAsyncResult* result, GError** error) {
    return g_task_propagate_int(G_TASK(result), error);
}

gssize credit_read_sync(GInputStream*, void*, gsize, GCancellable*, GError** error) {
    g_set_error_literal(error, G_IO_ERROR, G_IO_ERROR_NOT_SUPPORTED, "the bridge body is read asynchronously");
    return -1;
}

// Closing early gives the connection up; after the end of the body it changes nothing.
gboolean credit_close_sync(GInputStream* stream, GCancellable*, GError**) {
    auto* self = QV_CREDIT_STREAM(stream);
    if (!self->eof) g_cancellable_cancel(self->cancellable);
    return TRUE;
}

void credit_close_async(GInputStream* stream, int, GCancellable* cancellable, GAsyncReadyCallback callback,
                        gpointer user_data) {
    auto* self = QV_CREDIT_STREAM(stream);
    if (!self->eof) g_cancellable_cancel(self->cancellable);
    const auto task = qv::GObjectPtr<GTask>::adopt(g_task_new(stream, cancellable, callback, user_data));
    g_task_return_boolean(task.get(), TRUE);
}

gboolean credit_close_finish(GInputStream*, GAsyncResult* result, GError** error) {
    return g_task_propagate_boolean(G_TASK(result), error);
}

}  // namespace

static void qv_credit_stream_dispose(GObject* object) {
    auto* self = QV_CREDIT_STREAM(object);
    if (self->cancellable) {
        g_cancellable_disconnect(self->cancellable, self->cancel_handler);
        self->cancel_handler = 0;
        // Whoever held the body let go of it before its end: the request is over, and its
        // connection cannot be reused. A body read to its end leaves the connection to libsoup's
        // pool (cancelling it too would cost every request a new TLS connection).
        if (!self->eof) g_cancellable_cancel(self->cancellable);
    }
    if (self->inner) {
        // Dropping libsoup's body stream unclosed would keep its connection busy for good (neither
        // reused nor closed); closing it after a cancel gives the connection up.
        g_input_stream_close_async(
            self->inner, G_PRIORITY_DEFAULT, self->cancellable,
            [](GObject* inner, GAsyncResult* result, gpointer) {
                g_input_stream_close_finish(G_INPUT_STREAM(inner), result, nullptr);
            },
            nullptr);
        g_clear_object(&self->inner);
    }
    g_clear_object(&self->cancellable);
    G_OBJECT_CLASS(qv_credit_stream_parent_class)->dispose(object);
}

static void qv_credit_stream_class_init(QvCreditStreamClass* klass) {
    G_OBJECT_CLASS(klass)->dispose = qv_credit_stream_dispose;
    GInputStreamClass* stream = G_INPUT_STREAM_CLASS(klass);
    stream->read_fn = credit_read_sync;
    stream->read_async = credit_read_async;
    stream->read_finish = credit_read_finish;
    stream->close_fn = credit_close_sync;
    stream->close_async = credit_close_async;
    stream->close_finish = credit_close_finish;
}

static void qv_credit_stream_init(QvCreditStream*) {}

QvCreditStream* credit_stream_new(GInputStream* inner, GCancellable* cancellable, guint64 credit) {
    auto* self = QV_CREDIT_STREAM(g_object_new(QV_TYPE_CREDIT_STREAM, nullptr));
    self->inner = G_INPUT_STREAM(g_object_ref(inner));
    self->cancellable = G_CANCELLABLE(g_object_ref(cancellable));
    self->credit = credit;
    self->cancel_handler = g_cancellable_connect(cancellable, G_CALLBACK(on_request_cancelled), self, nullptr);
    return self;
}

void credit_stream_grant(QvCreditStream* self, guint64 bytes) {
    self->credit = bytes > G_MAXUINT64 - self->credit ? G_MAXUINT64 : self->credit + bytes;
    if (self->waiting && self->credit > 0) start_inner_read(self, std::exchange(self->waiting, nullptr));
}
