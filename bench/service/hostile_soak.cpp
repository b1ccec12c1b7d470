// Soak of the demo service's tick socket against clients that break the protocol while pong
// replies are queued for them and then drop the connection (six kinds of violation in turn).
// Starts its own service (port 0, a temporary data folder) and stops it afterwards.
//
// Figures:
//   bench service/hostile-soak-rss: ratio <resident memory at the end ÷ after the first 100 sessions> target <= 1.1
//   the service's state at the end and the resident memory every 100 sessions (details)
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "glib_ptr.h"
#include "testing/hostile_websocket.h"

namespace {

long resident_kib(GPid pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(status, line);)
        if (line.starts_with("VmRSS:")) return std::strtol(line.c_str() + 6, nullptr, 10);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::string service = "build/service/qv-demo-service";
    int sessions = 1000;
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::strcmp(argv[i], "--service") == 0) service = argv[i + 1];
        if (std::strcmp(argv[i], "--sessions") == 0) sessions = std::max(100, std::atoi(argv[i + 1]));
    }
    qv::GErrorPtr error;
    qv::GCharPtr dir(g_dir_make_tmp("qv-bench-hostile-XXXXXX", error.out()));
    if (!dir) return std::fprintf(stderr, "no temporary folder: %s\n", error.message()), 1;
    const std::string data = std::string(dir.get()) + "/data";
    std::vector<std::string> args = {service, "--port", "0", "--data", data};
    std::vector<char*> argv_service;
    for (auto& arg : args) argv_service.push_back(arg.data());
    argv_service.push_back(nullptr);
    GPid pid = 0;
    int out = -1;
    if (!g_spawn_async_with_pipes(nullptr, argv_service.data(), nullptr, G_SPAWN_DO_NOT_REAP_CHILD, nullptr, nullptr,
                                  &pid, nullptr, &out, nullptr, error.out()))
        return std::fprintf(stderr, "cannot start %s: %s\n", service.c_str(), error.message()), 1;
    std::string first;
    for (char c; read(out, &c, 1) == 1 && c != '\n';) first.push_back(c);
    const std::string prefix = "origin=https://127.0.0.1:";
    if (!first.starts_with(prefix)) return std::fprintf(stderr, "unexpected first line: %s\n", first.c_str()), 1;
    const int port = std::atoi(first.c_str() + prefix.size());
    const std::string origin = first.substr(7);

    // Shorter than the regression test's pauses (0–600 ms) so 1,000 sessions fit in about a minute
    // and a half; they still land the drop on both sides of the service's close.
    const int pauses_ms[] = {0, 10, 40, 150};
    long baseline = 0;
    bool alive = true;
    std::string samples;
    for (int i = 0; i < sessions && alive; ++i) {
        const auto violation = qv::testing::kAllViolations[i % std::size(qv::testing::kAllViolations)];
        qv::testing::hostile_tick_client(port, origin, violation, 5, pauses_ms[(i / 6) % std::size(pauses_ms)]);
        int status = 0;
        alive = waitpid(pid, &status, WNOHANG) == 0;
        if ((i + 1) % 100 == 0 && alive) {
            const long rss = resident_kib(pid);
            if (baseline == 0) baseline = rss;
            samples += " " + std::to_string(rss);
        }
    }
    const long last = alive ? resident_kib(pid) : 0;
    std::printf("bench service/hostile-soak-rss: ratio %.3f target <= 1.1\n",
                baseline > 0 ? static_cast<double>(last) / static_cast<double>(baseline) : 0.0);
    std::printf("  %d sessions, service %s; resident KiB every 100 sessions:%s\n", sessions, alive ? "alive" : "DEAD",
                samples.c_str());
    if (alive) kill(pid, SIGTERM);
    int status = 0;
    waitpid(pid, &status, 0);
    g_spawn_close_pid(pid);
    return 0;
}
