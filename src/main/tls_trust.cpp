#include "tls_trust.h"

namespace qv {

Result<GObjectPtr<GTlsDatabase>> make_service_trust(const std::string& pinned_cert) {
    GTlsBackend* backend = g_tls_backend_get_default();
    if (!g_tls_backend_supports_tls(backend)) return fail("TLS is not available (glib-networking missing)");
    if (pinned_cert.empty()) {
        auto system = GObjectPtr<GTlsDatabase>::adopt(g_tls_backend_get_default_database(backend));
        if (!system) return fail("the system certificate store is not available");
        return system;
    }
    // A relative path would give a database that silently refuses everything.
    if (!g_path_is_absolute(pinned_cert.c_str())) return fail("the pinned certificate path must be absolute");
    GError* error = nullptr;
    // Read it once as a certificate first, for a clear message when the file is missing or not PEM.
    auto certificate = GObjectPtr<GTlsCertificate>::adopt(g_tls_certificate_new_from_file(pinned_cert.c_str(), &error));
    if (!certificate) {
        const GErrorPtr owned(error);
        return fail("cannot read the pinned certificate " + pinned_cert + ": " + owned->message);
    }
    auto database = GObjectPtr<GTlsDatabase>::adopt(g_tls_file_database_new(pinned_cert.c_str(), &error));
    if (!database) {
        const GErrorPtr owned(error);
        return fail("cannot use the pinned certificate " + pinned_cert + ": " + owned->message);
    }
    return database;
}

void install_default_trust(GTlsDatabase* database) {
    g_tls_backend_set_default_database(g_tls_backend_get_default(), database);
}

}  // namespace qv
