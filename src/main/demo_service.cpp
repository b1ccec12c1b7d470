#include "demo_service.h"

#include <csignal>
#include <cstring>
#ifdef __linux__
#include <sys/prctl.h>
#endif

namespace qv {

namespace {

constexpr size_t k_kept_lines = 200;
constexpr auto k_stop_grace = std::chrono::seconds(5);
// How the service's errors begin (its main prints them to stderr).
constexpr const char* k_error_prefix = "qv-demo-service: ";

std::string seconds_text(std::chrono::milliseconds span) {
    GCharPtr text(g_strdup_printf("%g", std::chrono::duration<double>(span).count()));
    return text.get();
}

// Runs in the child before it executes the service.
void end_with_parent(gpointer) {
#ifdef __linux__
    // Should the host die without stopping it (a crash, SIGKILL), the service goes with it.
    prctl(PR_SET_PDEATHSIG, SIGTERM);
#endif
}

}  // namespace

Result<std::unique_ptr<DemoService>> DemoService::start(const std::string& binary, const std::string& data_dir,
                                                        std::chrono::milliseconds limit) {
    std::unique_ptr<DemoService> service(new DemoService());
    // Its error output joins its announcement, so a service that cannot start says why in the
    // host's error rather than on a terminal the user may not have.
    auto launcher = GObjectPtr<GSubprocessLauncher>::adopt(g_subprocess_launcher_new(
        static_cast<GSubprocessFlags>(G_SUBPROCESS_FLAGS_STDOUT_PIPE | G_SUBPROCESS_FLAGS_STDERR_MERGE)));
    g_subprocess_launcher_set_child_setup(launcher.get(), &end_with_parent, nullptr, nullptr);
    const char* argv[] = {binary.c_str(), "--port", "0", "--data", data_dir.c_str(), nullptr};
    GErrorPtr error;
    service->m_process =
        GObjectPtr<GSubprocess>::adopt(g_subprocess_launcher_spawnv(launcher.get(), argv, error.out()));
    if (!service->m_process) return fail("cannot start the demo service " + binary + ": " + error.message());
    service->m_output = GObjectPtr<GDataInputStream>::adopt(
        g_data_input_stream_new(g_subprocess_get_stdout_pipe(service->m_process.get())));
    service->m_reader = std::thread([raw = service.get()] { raw->read_lines(); });

    std::string failure;
    {
        std::unique_lock lock(service->m_mutex);
        service->m_changed.wait_for(lock, limit, [&service] { return service->m_ready || service->m_ended; });
        if (service->m_ready) return service;
        // Only the service's own error line is passed on: the lines before it may hold a password.
        const bool said_why = !service->m_lines.empty() && service->m_lines.back().starts_with(k_error_prefix);
        const std::string why = said_why ? ": " + service->m_lines.back().substr(std::strlen(k_error_prefix)) : "";
        failure = service->m_ended ? "the demo service ended before it was ready" + why
                                   : "the demo service was not ready within " + seconds_text(limit) + " s";
    }
    return fail(failure);  // `service` goes here, and stops the process with it
}

DemoService::~DemoService() {
    if (m_process) {
        g_subprocess_send_signal(m_process.get(), SIGTERM);
        std::unique_lock lock(m_mutex);
        if (!m_changed.wait_for(lock, k_stop_grace, [this] { return m_ended; })) {
            lock.unlock();
            g_subprocess_force_exit(m_process.get());
        }
    }
    // The output ends when the process does, which ends the reader.
    if (m_reader.joinable()) m_reader.join();
    if (m_process) g_subprocess_wait(m_process.get(), nullptr, nullptr);
}

void DemoService::read_lines() {
    for (;;) {
        gsize length = 0;
        GCharPtr raw(g_data_input_stream_read_line(m_output.get(), &length, nullptr, nullptr));
        std::lock_guard lock(m_mutex);
        if (!raw) {
            m_ended = true;
            m_changed.notify_all();
            return;
        }
        GCharPtr valid(g_utf8_make_valid(raw.get(), static_cast<gssize>(length)));
        std::string line(valid.get());
        if (!m_ready) {
            if (line.starts_with("origin="))
                m_origin = line.substr(std::strlen("origin="));
            else if (line.starts_with("cert="))
                m_cert = line.substr(std::strlen("cert="));
            else if (line.starts_with("[service] ready"))
                m_ready = !m_origin.empty() && !m_cert.empty();
        }
        m_lines.push_back(std::move(line));
        if (m_lines.size() > k_kept_lines) m_lines.pop_front();
        m_changed.notify_all();
    }
}

std::vector<std::string> DemoService::console_lines() const {
    std::lock_guard lock(m_mutex);
    return {m_lines.begin(), m_lines.end()};
}

std::optional<std::string> installed_demo_service(const std::string& relative) {
    // Linux names the running executable here; another platform asks its own loader.
    GCharPtr self(g_file_read_link("/proc/self/exe", nullptr));
    if (!self) return std::nullopt;
    GCharPtr folder(g_path_get_dirname(self.get()));
    GCharPtr path(g_canonicalize_filename(relative.c_str(), folder.get()));
    if (!g_file_test(path.get(), G_FILE_TEST_IS_REGULAR) || !g_file_test(path.get(), G_FILE_TEST_IS_EXECUTABLE))
        return std::nullopt;
    return std::string(path.get());
}

std::string demo_service_data_dir() {
    GCharPtr path(g_build_filename(g_get_user_data_dir(), "ri-duda", "demo-service", nullptr));
    return path.get();
}

void add_demo_commands(CommandTable& table, const DemoService* service) {
    table.add({"demo_mailbox", {}, [service](const Json&, Reply reply) {
                   if (!service) return reply(Json(nullptr));
                   reply(Json{{"lines", service->console_lines()}});
               }});
}

}  // namespace qv
