// A body stream that hands out no more than its credit. The web view reads a scheme response as
// fast as the stream answers, whatever the page does with the data; without this, a page that
// stops reading a long stream would make the host pull the whole body into memory.
#pragma once

#include <gio/gio.h>

G_BEGIN_DECLS
#define QV_TYPE_CREDIT_STREAM (qv_credit_stream_get_type())
G_DECLARE_FINAL_TYPE(QvCreditStream, qv_credit_stream, QV, CREDIT_STREAM, GInputStream)
G_END_DECLS

// Reads `inner` (the upstream body) no further than `credit` bytes ahead of what was granted.
// Cancelling `cancellable` (the request's) ends the body; closing or dropping the stream before the
// end cancels it.
QvCreditStream* credit_stream_new(GInputStream* inner, GCancellable* cancellable, guint64 credit);

// The reader consumed `bytes` more: that much more may be read.
void credit_stream_grant(QvCreditStream* self, guint64 bytes);
