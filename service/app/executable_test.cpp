// The executable as scripts use it: first stdout lines, a certificate to pin, restarts.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <fstream>
#include <sstream>

#include "testing/service_process.h"
#include "testing/test_service.h"

namespace qv::svc {
namespace {

using testing::ServiceProcess;

// The count is how many leading stdout lines to collect. Each test then asserts it got at least
// that many.
ServiceProcess start_service(const std::string& data_dir, size_t wanted) {
    return testing::start_service_process(data_dir, wanted);
}

// EXPECT rather than ASSERT, so a failed shutdown marks the test failed without skipping the
// remaining steps.
void stop_service(ServiceProcess& running) { EXPECT_TRUE(testing::stop_service_process(running)); }

// Reads the whole file into a string. A missing file gives an empty string.
std::string read_file(const std::string& path) {
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

TEST(Executable, PrintsOriginAndCertificateFirstAndKeepsItsIdentity) {
    GErrorPtr error;
    GCharPtr dir(g_dir_make_tmp("qv-service-exe-XXXXXX", error.out()));
    ASSERT_TRUE(dir);
    const std::string data_dir = std::string(dir.get()) + "/data";

    // The first start must print the origin, the certificate path, and a line announcing the newly
    // created demo account with its password.
    ServiceProcess first = start_service(data_dir, 3);
    ASSERT_GE(first.lines.size(), 3u);
    ASSERT_TRUE(first.lines[0].starts_with("origin=https://127.0.0.1:")) << first.lines[0];
    EXPECT_EQ(first.lines[1], "cert=" + data_dir + "/cert.pem");
    EXPECT_NE(first.lines[2].find("[demo] account created: email=demo@riduda.local password=riduda-demo-2024"),
              std::string::npos)
        << first.lines[2];
    // `substr(7)` strips the "origin=" prefix, leaving the https URL.
    const std::string origin = first.lines[0].substr(7);
    const std::string certificate = read_file(data_dir + "/cert.pem");
    EXPECT_TRUE(certificate.starts_with("-----BEGIN CERTIFICATE-----"));

    {
        testing::TestClient pinned(origin, data_dir + "/cert.pem");
        const testing::Reply symbols = pinned.get("/api/symbols");
        EXPECT_EQ(symbols.status, 200) << symbols.text;
        testing::TestClient localhost("https://localhost:" + origin.substr(origin.rfind(':') + 1),
                                      data_dir + "/cert.pem");
        EXPECT_EQ(localhost.get("/api/v1/client/contract").status, 200);
    }
    stop_service(first);

    // Restarting on the same folder must reuse the certificate and account. The demo line then
    // names the account but no longer shows the password.
    ServiceProcess second = start_service(data_dir, 3);
    ASSERT_GE(second.lines.size(), 3u);
    EXPECT_EQ(read_file(data_dir + "/cert.pem"), certificate);  // the pinned certificate survives restarts
    EXPECT_NE(second.lines[2].find("[demo] account: email=demo@riduda.local"), std::string::npos) << second.lines[2];
    EXPECT_EQ(second.lines[2].find("riduda-demo-2024"), std::string::npos);
    stop_service(second);

    struct stat key_status {};
    ASSERT_EQ(stat((data_dir + "/key.pem").c_str(), &key_status), 0);
    // The 077 mask keeps the group and other permission bits, and all of them must be zero.
    EXPECT_EQ(key_status.st_mode & 077, 0u) << "the private key must not be readable by others";
}

TEST(Executable, AnotherCertificateIsRefused) {
    GErrorPtr error;
    GCharPtr dir(g_dir_make_tmp("qv-service-exe-XXXXXX", error.out()));
    ASSERT_TRUE(dir);
    ServiceProcess running = start_service(std::string(dir.get()) + "/a", 2);
    ASSERT_GE(running.lines.size(), 2u);
    // A certificate from another data folder must not be accepted for this service.
    ServiceProcess other = start_service(std::string(dir.get()) + "/b", 2);
    ASSERT_GE(other.lines.size(), 2u);
    // `substr(5)` strips "cert=", so this client pins the second service's certificate against the
    // first service's origin.
    testing::TestClient wrong_pin(running.lines[0].substr(7), other.lines[1].substr(5));
    // Status 0 means no HTTP answer at all, since the TLS handshake fails against the wrong pin.
    EXPECT_EQ(wrong_pin.get("/api/symbols").status, 0);
    stop_service(other);
    stop_service(running);
}

}  // namespace
}  // namespace qv::svc
