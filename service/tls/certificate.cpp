#include "tls/certificate.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <sys/stat.h>

#include <cstdio>
#include <memory>

#include "core/crypto.h"

namespace qv::svc {
namespace {

struct KeyDeleter {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct CertDeleter {
    void operator()(X509* cert) const { X509_free(cert); }
};
struct ExtDeleter {
    void operator()(X509_EXTENSION* ext) const { X509_EXTENSION_free(ext); }
};
struct FileCloser {
    void operator()(FILE* file) const { std::fclose(file); }
};

// Parses the extension from its text form and appends it at the end of the list. The context names
// the certificate as both subject and issuer; the "hash" subject key identifier reads the public
// key from it, so extensions must be added after X509_set_pubkey.
Status add_extension(X509* cert, int nid, const char* value) {
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, cert, cert, nullptr, nullptr, 0);
    std::unique_ptr<X509_EXTENSION, ExtDeleter> ext(X509V3_EXT_conf_nid(nullptr, &ctx, nid, value));
    // Fails, naming the value, if the parser rejects the text or the append fails.
    if (!ext || X509_add_ext(cert, ext.get(), -1) != 1)
        return fail(std::string("certificate extension failed: ") + value);
    return Ok{};
}

}  // namespace

Status create_tls_identity(const std::string& certificate_path, const std::string& key_path, int days) {
    std::unique_ptr<EVP_PKEY, KeyDeleter> key(EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256"));
    if (!key) return fail("key generation failed");
    std::unique_ptr<X509, CertDeleter> cert(X509_new());
    if (!cert) return fail("certificate allocation failed");
    X509_set_version(cert.get(), 2);  // v3
    // 16 random bytes give a 128-bit serial.
    auto serial = random_bytes(16);
    if (!serial) return serial.error();
    (*serial)[0] = static_cast<char>((*serial)[0] & 0x7F);  // a positive serial
    // BN_bin2bn reads the bytes big-endian, so clearing the top bit of the first byte is what
    // keeps the integer positive.
    BIGNUM* serial_number =
        BN_bin2bn(reinterpret_cast<const unsigned char*>(serial->data()), static_cast<int>(serial->size()), nullptr);
    BN_to_ASN1_INTEGER(serial_number, X509_get_serialNumber(cert.get()));
    BN_free(serial_number);
    // Validity starts one hour before now, which gives slack to a peer whose clock runs slightly
    // behind.
    X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
    // The product is computed as long; the default of 3650 days gives 315360000 seconds.
    X509_gmtime_adj(X509_getm_notAfter(cert.get()), static_cast<long>(days) * 86400);
    X509_set_pubkey(cert.get(), key.get());
    X509_NAME* name = X509_get_subject_name(cert.get());
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("127.0.0.1"), -1, -1,
                               0);
    X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("RI Duda demo service"),
                               -1, -1, 0);
    // Issuer equals subject and the certificate is signed with its own key, which is what makes it
    // self-signed.
    X509_set_issuer_name(cert.get(), name);
    // CA:FALSE: a pinned CA certificate would also vouch for anything signed by this key.
    for (auto [nid, value] :
         {std::pair{NID_subject_alt_name, "DNS:localhost,IP:127.0.0.1"},
          std::pair{NID_basic_constraints, "critical,CA:FALSE"}, std::pair{NID_key_usage, "critical,digitalSignature"},
          std::pair{NID_ext_key_usage, "serverAuth"}, std::pair{NID_subject_key_identifier, "hash"}}) {
        // Returns at the first failing extension; nothing has been written to disk yet.
        if (auto status = add_extension(cert.get(), nid, value); !status) return status;
    }
    // X509_sign returns the signature size, so 0 means failure.
    if (X509_sign(cert.get(), key.get(), EVP_sha256()) == 0) return fail("certificate signing failed");

    {
        // The key is private to the user running the service.
        const mode_t previous = umask(077);
        std::unique_ptr<FILE, FileCloser> key_file(std::fopen(key_path.c_str(), "w"));
        umask(previous);
        if (!key_file) return fail("cannot write " + key_path);
        if (PEM_write_PrivateKey(key_file.get(), key.get(), nullptr, nullptr, 0, nullptr, nullptr) != 1) {
            return fail("cannot write key " + key_path);
        }
    }
    // The key file was closed when the block ended, before this write. If the certificate cannot
    // be written, the key file is left behind, and the next ensure_tls_identity creates both files
    // again because one is missing.
    std::unique_ptr<FILE, FileCloser> cert_file(std::fopen(certificate_path.c_str(), "w"));
    if (!cert_file) return fail("cannot write " + certificate_path);
    if (PEM_write_X509(cert_file.get(), cert.get()) != 1) return fail("cannot write certificate " + certificate_path);
    return Ok{};
}

Result<TlsIdentity> ensure_tls_identity(const std::string& data_dir) {
    TlsIdentity identity;
    // A relative data folder is resolved against the current directory, so both stored paths are
    // absolute.
    GCharPtr absolute(g_canonicalize_filename(data_dir.c_str(), nullptr));
    identity.certificate_path = std::string(absolute.get()) + "/cert.pem";
    identity.key_path = std::string(absolute.get()) + "/key.pem";
    // If either file is missing, a new pair is written over both paths, so an old key is never
    // paired with a new certificate.
    if (!g_file_test(identity.certificate_path.c_str(), G_FILE_TEST_EXISTS) ||
        !g_file_test(identity.key_path.c_str(), G_FILE_TEST_EXISTS)) {
        if (auto status = create_tls_identity(identity.certificate_path, identity.key_path); !status) {
            return status.error();
        }
        identity.created = true;
    }
    GErrorPtr error;
    GTlsCertificate* certificate =
        g_tls_certificate_new_from_files(identity.certificate_path.c_str(), identity.key_path.c_str(), error.out());
    if (!certificate) return fail(std::string("cannot load certificate: ") + error.message());
    // adopt takes over the reference that was returned, without adding another.
    identity.certificate = GObjectPtr<GTlsCertificate>::adopt(certificate);
    return identity;
}

}  // namespace qv::svc
