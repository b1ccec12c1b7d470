// The host's side of its own demo service, against small shell scripts standing in for the service
// (the real service is started by the installed client in tests/e2e/install.test.mjs).
#include "demo_service.h"

#include <glib/gstdio.h>
#include <gtest/gtest.h>
#include <signal.h>

#include <cerrno>
#include <fstream>
#include <string>

namespace qv {
namespace {

class DemoServiceStart : public ::testing::Test {
protected:
    void SetUp() override {
        // g_mkdtemp replaces the XXXXXX in place, so the template must be a writable array, not a
        // string literal.
        char folder[] = "/tmp/qv-demo-start-XXXXXX";
        m_folder = g_mkdtemp(folder);
    }
    void TearDown() override {
        for (const char* name : {"service", "pid"}) g_remove((m_folder + "/" + name).c_str());
        g_rmdir(m_folder.c_str());
    }

    // A stand-in service: records its process id, then runs `body`.
    std::string script(const std::string& body) {
        const std::string path = m_folder + "/service";
        // The shell writes its own pid first; a body that ends in `exec` keeps that pid, so the
        // pid file names whatever is still running.
        std::ofstream(path) << "#!/bin/sh\necho $$ > '" << m_folder << "/pid'\n" << body << "\n";
        // The launcher runs the script directly, so it must be executable.
        g_chmod(path.c_str(), 0700);
        return path;
    }

    // True when no pid was recorded (the script never ran) or when a signal-0 kill, which sends
    // nothing and only checks existence, fails with ESRCH.
    bool stand_in_gone() {
        std::ifstream file(m_folder + "/pid");
        long pid = 0;
        if (!(file >> pid) || pid <= 0) return true;
        return kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH;
    }

    std::string m_folder;
};

constexpr auto k_limit = std::chrono::milliseconds(5000);

TEST_F(DemoServiceStart, TakesTheAnnouncedOriginAndCertificateAndStopsTheServiceWithItself) {
    const auto binary = script(
        "echo origin=https://127.0.0.1:40123\n"
        "echo cert=/data/cert.pem\n"
        "echo '[demo] account: email=demo@riduda.local (password as set at its first start)'\n"
        "echo '[service] ready: 3 contracts, seed 1'\n"
        "exec sleep 30");
    {
        auto service = DemoService::start(binary, m_folder + "/data", k_limit);
        ASSERT_TRUE(service) << service.error().message;
        EXPECT_EQ((*service)->origin(), "https://127.0.0.1:40123");
        EXPECT_EQ((*service)->cert(), "/data/cert.pem");
        const auto lines = (*service)->console_lines();
        ASSERT_EQ(lines.size(), 4u);
        EXPECT_EQ(lines[2], "[demo] account: email=demo@riduda.local (password as set at its first start)");
        EXPECT_FALSE(stand_in_gone());
    }
    // Leaving the block runs the destructor, which sends SIGTERM to the exec'd sleep and waits, so
    // the pid no longer exists.
    EXPECT_TRUE(stand_in_gone()) << "stopped and waited for when the host lets it go";
}

// The four ways of not becoming ready: stderr is merged into stdout, so a prefixed error line is
// the last line and its text is appended; the killed case ends on the account line, which is not
// prefixed, so nothing from it reaches the message; the silent case times out, and 300 ms prints
// as "0.3" through %g.
TEST_F(DemoServiceStart, RefusesAServiceThatIsNotReadyAndSaysOnlyWhatIsSafe) {
    const struct {
        const char* label;
        const char* body;
        std::chrono::milliseconds limit;
        const char* message;  // the whole error text
    } cases[] = {
        {"its own error",
         "echo origin=https://127.0.0.1:1\necho 'qv-demo-service: cannot listen on 127.0.0.1:0' >&2\nexit 1", k_limit,
         "the demo service ended before it was ready: cannot listen on 127.0.0.1:0"},
        {"ended after printing the account",
         "echo origin=https://127.0.0.1:1\necho cert=/c.pem\n"
         "echo '[demo] account created: email=demo@riduda.local password=hunter2-secret invite_code=QV1'\nkill -9 $$",
         k_limit, "the demo service ended before it was ready"},
        {"no ready line", "echo origin=https://127.0.0.1:1\necho cert=/c.pem\nexit 0", k_limit,
         "the demo service ended before it was ready"},
        {"silent", "exec sleep 30", std::chrono::milliseconds(300), "the demo service was not ready within 0.3 s"},
    };
    // Every case rewrites the same script and pid file, so stand_in_gone checks the current case's
    // process.
    for (const auto& c : cases) {
        const auto service = DemoService::start(script(c.body), m_folder + "/data", c.limit);
        ASSERT_FALSE(service) << c.label;
        EXPECT_EQ(service.error().message, c.message) << c.label;
        // A failed start destroys the service inside start, which stops and reaps the child before
        // returning.
        EXPECT_TRUE(stand_in_gone()) << c.label << ": nothing left running";
    }
}

// Spawning fails, so only the beginning of the message is compared; the rest is GLib's own error
// text.
TEST_F(DemoServiceStart, AMissingBinaryIsAnError) {
    const auto service = DemoService::start(m_folder + "/absent", m_folder + "/data", k_limit);
    ASSERT_FALSE(service);
    EXPECT_TRUE(service.error().message.starts_with("cannot start the demo service " + m_folder + "/absent"))
        << service.error().message;
}

}  // namespace
}  // namespace qv
