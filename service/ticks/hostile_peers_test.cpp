// The real executable against tick-socket clients that break the protocol while replies are
// queued for them, then vanish. The service must outlive all of them, print no GLib warning or
// critical (G_DEBUG makes either fatal), and still answer.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <thread>

#include "glib_ptr.h"
#include "testing/hostile_websocket.h"
#include "testing/service_process.h"
#include "testing/test_service.h"

namespace qv::svc {
namespace {

using qv::testing::hostile_tick_client;
using qv::testing::kAllViolations;
using qv::testing::violation_name;

TEST(HostilePeers, TickSocketOutlivesProtocolViolationsWithRepliesQueued) {
    GErrorPtr error;
    GCharPtr dir(g_dir_make_tmp("qv-service-hostile-XXXXXX", error.out()));
    ASSERT_TRUE(dir);
    const std::string data_dir = std::string(dir.get()) + "/data";
    const std::string stderr_file = std::string(dir.get()) + "/stderr.txt";
    testing::ServiceProcess service = testing::start_service_process(
        data_dir, 2, {.extra_environment = {"G_DEBUG=fatal-warnings"}, .stderr_file = stderr_file});
    // A failed assertion below must not leave the service running after the test.
    struct StopAtExit {
        testing::ServiceProcess& process;
        ~StopAtExit() {
            if (process.pid > 0) testing::stop_service_process(process);
        }
    } stop_at_exit{service};
    const int port = service.port();
    ASSERT_GT(port, 0);
    const std::string origin = "https://127.0.0.1:" + std::to_string(port);

    // One client thread per violation, each running sessions back to back; the pauses vary where
    // the drop lands against the service's closing of the connection.
    constexpr int kSessionsPerViolation = 8;
    constexpr int kPausesMs[] = {0, 40, 150, 600};
    std::vector<std::thread> clients;
    std::vector<int> upgraded(std::size(kAllViolations), 0);
    for (size_t v = 0; v < std::size(kAllViolations); ++v) {
        clients.emplace_back([&, v] {
            for (int i = 0; i < kSessionsPerViolation; ++i) {
                if (hostile_tick_client(port, origin, kAllViolations[v], 5, kPausesMs[i % std::size(kPausesMs)]))
                    ++upgraded[v];
            }
        });
    }
    for (auto& client : clients) client.join();

    for (size_t v = 0; v < std::size(kAllViolations); ++v)
        EXPECT_EQ(upgraded[v], kSessionsPerViolation) << violation_name(kAllViolations[v]);
    ASSERT_TRUE(service.alive()) << "the service " << service.describe_end() << "; its error output:\n"
                                 << (std::stringstream() << std::ifstream(stderr_file).rdbuf()).str();
    testing::TestClient client(origin, data_dir + "/cert.pem");
    EXPECT_EQ(client.get("/api/symbols").status, 200);
    EXPECT_TRUE(testing::stop_service_process(service));
    const std::string printed = (std::stringstream() << std::ifstream(stderr_file).rdbuf()).str();
    EXPECT_EQ(printed.find("CRITICAL"), std::string::npos) << printed;
    EXPECT_EQ(printed.find("WARNING"), std::string::npos) << printed;
}

}  // namespace
}  // namespace qv::svc
