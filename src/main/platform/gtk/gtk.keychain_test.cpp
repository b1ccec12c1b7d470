// The session commands on a real Secret Service. Run inside tools/test-session.sh: a private D-Bus
// session with an unlocked gnome-keyring, so no user's entry is ever touched; every test also uses
// its own test-only service name.
#include <fcntl.h>
#include <glib.h>
#include <glib/gstdio.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "glib_ptr.h"
#include "gtk.keychain.h"
#include "native_commands.h"

namespace qv {
namespace {

constexpr const char* k_test_app_id = "app.riduda.desktop.keychain-test";
constexpr const char* k_probe_token = "qv-probe-token-5f1c9a0e7d";

// Everything written to the standard and error outputs (fds 1 and 2, so GLib's own messages too:
// it prints debug and info lines to the standard output) while it lives.
class OutputCapture {
public:
    OutputCapture() {
        std::fflush(stdout);
        std::fflush(stderr);
        m_file = std::tmpfile();
        for (int i = 0; i < 2; ++i) {
            m_saved[i] = dup(k_fds[i]);
            dup2(fileno(m_file), k_fds[i]);
        }
    }
    OutputCapture(const OutputCapture&) = delete;
    OutputCapture& operator=(const OutputCapture&) = delete;
    ~OutputCapture() {
        restore();
        std::fclose(m_file);
    }
    std::string text() {
        restore();
        std::string out;
        std::rewind(m_file);
        char buffer[4096];
        while (const std::size_t n = std::fread(buffer, 1, sizeof buffer, m_file)) out.append(buffer, n);
        return out;
    }

private:
    static constexpr int k_fds[2] = {STDOUT_FILENO, STDERR_FILENO};
    void restore() {
        std::fflush(stdout);
        std::fflush(stderr);
        for (int i = 0; i < 2; ++i) {
            if (m_saved[i] < 0) continue;
            dup2(m_saved[i], k_fds[i]);
            close(m_saved[i]);
            m_saved[i] = -1;
        }
    }
    std::FILE* m_file = nullptr;
    int m_saved[2] = {-1, -1};
};

// Dispatches a command and runs the main loop until it answers (bounded, in case it never does).
Result<Json> run_command(const CommandTable& table, const char* name, Json args = Json::object()) {
    std::optional<Result<Json>> answer;
    table.dispatch(name, args, [&answer](Result<Json> r) { answer.emplace(std::move(r)); });
    bool timed_out = false;
    const guint timer = g_timeout_add_seconds(
        30,
        [](gpointer flag) {
            *static_cast<bool*>(flag) = true;
            return G_SOURCE_REMOVE;
        },
        &timed_out);
    while (!answer && !timed_out) g_main_context_iteration(nullptr, TRUE);
    if (!timed_out) g_source_remove(timer);
    if (!answer) return fail(std::string(name) + " did not answer");
    return std::move(*answer);
}

std::string error_text(const Result<Json>& answer) {
    return answer ? "(answered " + answer->dump() + ")" : answer.error().message;
}

CommandTable session_commands(const std::string& service) {
    CommandTable table;
    add_native_commands(table, {std::make_shared<gtk::SecretKeychain>(service, k_session_account), nullptr, nullptr});
    return table;
}

class SessionKeychain : public ::testing::Test {
protected:
    void TearDown() override { (void)run_command(m_table, "session_clear"); }

    const std::string m_service =
        std::string(k_test_app_id) + "." + ::testing::UnitTest::GetInstance()->current_test_info()->name();
    CommandTable m_table = session_commands(m_service);
};

TEST_F(SessionKeychain, ReadOnAFreshAccountIsNull) {
    const auto answer = run_command(m_table, "session_read");
    ASSERT_TRUE(answer) << answer.error().message;
    EXPECT_EQ(*answer, Json(nullptr));
}

TEST_F(SessionKeychain, ClearOnAFreshAccountSucceeds) {
    const auto answer = run_command(m_table, "session_clear");
    ASSERT_TRUE(answer) << answer.error().message;
    EXPECT_EQ(*answer, Json(nullptr));
}

TEST_F(SessionKeychain, WriteReadReplaceClearRoundTripWithoutPrintingTheToken) {
    // The largest token there may be, with multi-byte characters, and a different second one.
    const std::string first = "qv-token-一-" + std::string(16384 - 17, 'x') + "-end";
    ASSERT_EQ(first.size(), 16384u);
    const std::string second = "qv-token-second-7a3e";

    OutputCapture output;
    const auto wrote = run_command(m_table, "session_write", {{"token", first}});
    const auto read_first = run_command(m_table, "session_read");
    // A fresh command set over the same entry: nothing is kept between commands.
    const auto read_again = run_command(session_commands(m_service), "session_read");
    const auto replaced = run_command(m_table, "session_write", {{"token", second}});
    const auto read_second = run_command(m_table, "session_read");
    const auto cleared = run_command(m_table, "session_clear");
    const auto read_cleared = run_command(m_table, "session_read");
    const std::string printed = output.text();

    ASSERT_TRUE(wrote) << wrote.error().message;
    EXPECT_EQ(read_first.value(), Json(first));
    EXPECT_EQ(read_again.value(), Json(first));
    ASSERT_TRUE(replaced) << replaced.error().message;
    EXPECT_EQ(read_second.value(), Json(second));
    ASSERT_TRUE(cleared) << cleared.error().message;
    EXPECT_EQ(read_cleared.value(), Json(nullptr));
    EXPECT_EQ(printed.find("qv-token-"), std::string::npos) << printed;
}

TEST_F(SessionKeychain, EntriesOfOtherServicesStayApart) {
    CommandTable other = session_commands(m_service + ".other");
    ASSERT_TRUE(run_command(other, "session_write", {{"token", "tok-other"}}));
    EXPECT_EQ(run_command(m_table, "session_read").value(), Json(nullptr));
    ASSERT_TRUE(run_command(m_table, "session_clear"));
    EXPECT_EQ(run_command(other, "session_read").value(), Json("tok-other"));
    ASSERT_TRUE(run_command(other, "session_clear"));
}

// The store probe: the whole process runs in an environment where the store cannot be asked
// (its session bus is fixed once first used, so each environment needs a process of its own).
// Prints what differs from the expected answers and answers the exit status.
constexpr const char* k_probe_flag = "--store-probe";

int run_store_probe(const std::string& kind) {
    const CommandTable table = session_commands(std::string(k_test_app_id) + ".probe");
    const std::string unavailable = "系统安全存储暂不可用";
    // A locked keyring hides nothing of ours (there is no entry to unlock), but cannot take one.
    const bool locked = kind == "locked";
    const std::pair<Result<Json>, std::string> checks[] = {
        {run_command(table, "session_read"), locked ? "(answered null)" : unavailable},
        {run_command(table, "session_write", {{"token", k_probe_token}}), unavailable},
        {run_command(table, "session_clear"), locked ? "(answered null)" : unavailable},
    };
    int failures = 0;
    for (const auto& [answer, expected] : checks) {
        if (error_text(answer) == expected) continue;
        std::printf("probe: got %s, expected %s\n", error_text(answer).c_str(), expected.c_str());
        ++failures;
    }
    std::printf("probe %s: %s\n", kind.c_str(), failures ? "failed" : "passed");
    return failures ? 1 : 0;
}

struct ProbeRun {
    bool passed = false;
    std::string output;
};

// Runs the probe in a child process: the session bus of a process is fixed once first used.
ProbeRun run_probe(const char* probe, std::vector<std::string> argv,
                   const std::vector<std::pair<const char*, const char*>>& env) {
    GCharPtr self(g_file_read_link("/proc/self/exe", nullptr));
    argv.push_back(self.get());
    argv.push_back(k_probe_flag);
    argv.push_back(probe);
    std::vector<char*> args;
    for (auto& arg : argv) args.push_back(arg.data());
    args.push_back(nullptr);
    gchar** envp = g_get_environ();
    envp = g_environ_setenv(envp, "G_MESSAGES_DEBUG", "all", TRUE);
    for (const auto& [name, value] : env) envp = g_environ_setenv(envp, name, value, TRUE);

    gchar* out = nullptr;
    gchar* err = nullptr;
    gint status = 0;
    GError* error = nullptr;
    const gboolean spawned =
        g_spawn_sync(nullptr, args.data(), envp, G_SPAWN_SEARCH_PATH, nullptr, nullptr, &out, &err, &status, &error);
    g_strfreev(envp);
    ProbeRun run;
    if (!spawned) {
        run.output = error->message;
        g_error_free(error);
        return run;
    }
    run.output = std::string(out ? out : "") + (err ? err : "");
    g_free(out);
    g_free(err);
    run.passed = g_spawn_check_wait_status(status, nullptr) &&
                 run.output.find(std::string("probe ") + probe + ": passed") != std::string::npos;
    return run;
}

// A session bus that starts nothing on demand, so no secrets provider can appear by activation.
constexpr const char* k_bus_without_activation = R"(<!DOCTYPE busconfig PUBLIC
 "-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN"
 "http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd">
<busconfig>
  <type>session</type>
  <listen>unix:tmpdir=/tmp</listen>
  <auth>EXTERNAL</auth>
  <policy context="default">
    <allow send_destination="*" eavesdrop="true"/>
    <allow eavesdrop="true"/>
    <allow own="*"/>
  </policy>
</busconfig>
)";

TEST(StoreUnavailable, EveryCommandSaysSoWithoutPrintingTheToken) {
    GCharPtr dir(g_dir_make_tmp("qv-keychain-XXXXXX", nullptr));
    ASSERT_TRUE(dir);
    const std::string config = std::string(dir.get()) + "/bus.conf";
    ASSERT_TRUE(g_file_set_contents(config.c_str(), k_bus_without_activation, -1, nullptr));
    const std::string private_bus = "--config-file=" + config;

    const struct {
        const char* label;
        const char* probe;
        std::vector<std::string> wrapper;
        std::vector<std::pair<const char*, const char*>> env;
    } cases[] = {
        {"no session bus", "unavailable", {}, {{"DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/qv-test-bus"}}},
        {"a bus without a secrets provider", "unavailable", {"dbus-run-session", private_bus, "--"}, {}},
        // The keyring daemon runs, but its login keyring was never unlocked (no password on input).
        {"a locked keyring",
         "locked",
         {"dbus-run-session", private_bus, "--", "sh", "-c",
          "home=$(mktemp -d); HOME=$home gnome-keyring-daemon --unlock --components=secrets </dev/null >/dev/null; "
          "HOME=$home \"$@\"; status=$?; rm -rf \"$home\"; exit $status",
          "sh"},
         {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const ProbeRun run = run_probe(c.probe, c.wrapper, c.env);
        EXPECT_TRUE(run.passed) << run.output;
        EXPECT_EQ(run.output.find(k_probe_token), std::string::npos) << run.output;
    }
    g_remove(config.c_str());
    g_rmdir(dir.get());
}

}  // namespace
}  // namespace qv

int main(int argc, char** argv) {
    if (argc == 3 && std::string(argv[1]) == qv::k_probe_flag) return qv::run_store_probe(argv[2]);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
