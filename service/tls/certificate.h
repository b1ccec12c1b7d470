// The service's own TLS identity: an EC P-256 key and a self-signed certificate for
// 127.0.0.1 and localhost, created once in the data folder. The host pins exactly it.
#pragma once

#include <gio/gio.h>

#include <string>

#include "glib_ptr.h"
#include "result.h"

namespace qv::svc {

struct TlsIdentity {
    std::string certificate_path;  // absolute
    std::string key_path;
    GObjectPtr<GTlsCertificate> certificate;
    bool created = false;  // true when this start made them
};

// Loads DIR/cert.pem and DIR/key.pem, creating both when either is missing.
Result<TlsIdentity> ensure_tls_identity(const std::string& data_dir);

// Writes a new key and certificate (valid `days` days from now).
Status create_tls_identity(const std::string& certificate_path, const std::string& key_path, int days = 3650);

}  // namespace qv::svc
