// The executable as scripts use it: first stdout lines, a certificate to pin, restarts.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <fstream>
#include <sstream>

#include "testing/test_service.h"

namespace qv::svc {
namespace {

struct Running {
    GPid pid = 0;
    int out = -1;
    std::vector<std::string> lines;
};

// Starts the service and reads stdout until `wanted` lines arrived (or it ended).
Running start_service(const std::string& data_dir, size_t wanted) {
    Running running;
    std::vector<std::string> args = {QV_DEMO_SERVICE_PATH, "--port", "0", "--data", data_dir, "--seed", "5"};
    std::vector<char*> argv;
    for (auto& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);
    GErrorPtr error;
    if (!g_spawn_async_with_pipes(nullptr, argv.data(), nullptr, G_SPAWN_DO_NOT_REAP_CHILD, nullptr, nullptr,
                                  &running.pid, nullptr, &running.out, nullptr, error.out())) {
        ADD_FAILURE() << error.message();
        return running;
    }
    std::string pending;
    char buffer[512];
    while (running.lines.size() < wanted) {
        const ssize_t n = read(running.out, buffer, sizeof buffer);
        if (n <= 0) break;
        pending.append(buffer, static_cast<size_t>(n));
        for (size_t end; (end = pending.find('\n')) != std::string::npos; pending.erase(0, end + 1)) {
            running.lines.push_back(pending.substr(0, end));
        }
    }
    return running;
}

void stop_service(Running& running) {
    if (running.pid <= 0) return;
    kill(running.pid, SIGTERM);
    int status = 0;
    waitpid(running.pid, &status, 0);
    g_spawn_close_pid(running.pid);
    close(running.out);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "status " << status;
}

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

    Running first = start_service(data_dir, 3);
    ASSERT_GE(first.lines.size(), 3u);
    ASSERT_TRUE(first.lines[0].starts_with("origin=https://127.0.0.1:")) << first.lines[0];
    EXPECT_EQ(first.lines[1], "cert=" + data_dir + "/cert.pem");
    EXPECT_NE(first.lines[2].find("[demo] account created: email=demo@riduda.local password=riduda-demo-2024"),
              std::string::npos)
        << first.lines[2];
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

    Running second = start_service(data_dir, 3);
    ASSERT_GE(second.lines.size(), 3u);
    EXPECT_EQ(read_file(data_dir + "/cert.pem"), certificate);  // the pinned certificate survives restarts
    EXPECT_NE(second.lines[2].find("[demo] account: email=demo@riduda.local"), std::string::npos) << second.lines[2];
    EXPECT_EQ(second.lines[2].find("riduda-demo-2024"), std::string::npos);
    stop_service(second);

    struct stat key_status {};
    ASSERT_EQ(stat((data_dir + "/key.pem").c_str(), &key_status), 0);
    EXPECT_EQ(key_status.st_mode & 077, 0u) << "the private key must not be readable by others";
}

TEST(Executable, AnotherCertificateIsRefused) {
    GErrorPtr error;
    GCharPtr dir(g_dir_make_tmp("qv-service-exe-XXXXXX", error.out()));
    ASSERT_TRUE(dir);
    Running running = start_service(std::string(dir.get()) + "/a", 2);
    ASSERT_GE(running.lines.size(), 2u);
    // A certificate from another data folder must not be accepted for this service.
    Running other = start_service(std::string(dir.get()) + "/b", 2);
    ASSERT_GE(other.lines.size(), 2u);
    testing::TestClient wrong_pin(running.lines[0].substr(7), other.lines[1].substr(5));
    EXPECT_EQ(wrong_pin.get("/api/symbols").status, 0);
    stop_service(other);
    stop_service(running);
}

}  // namespace
}  // namespace qv::svc
