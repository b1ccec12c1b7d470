/*
 * Runs the demo service binary as a child process, for tests that need it outside the test
 * process. start_service_process spawns it with port 0, a data directory and a fixed seed, plus
 * the caller's arguments and environment. It then reads stdout until enough lines have arrived,
 * and port() parses the announced origin from the first of those lines. The child is not reaped
 * automatically: alive() polls it with waitpid and records its end status, and
 * stop_service_process sends SIGTERM, reaps the child if it is still running, releases the pid and
 * the pipe, and reports whether it exited cleanly.
 */
#include "testing/service_process.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "glib_ptr.h"

namespace qv::svc::testing {
namespace {

// Receives the stderr path as the spawn user data; if the file cannot be opened, the child keeps
// the stderr it inherited.
void redirect_stderr(gpointer path) {
    // Runs in the child between fork and exec.
    const int fd = open(static_cast<const char*>(path), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd >= 0) {
        dup2(fd, STDERR_FILENO);
        close(fd);
    }
}

}  // namespace

bool ServiceProcess::alive() {
    // Once ended is set, the pid has already been reaped and must not be waited on again.
    if (pid <= 0 || ended) return false;
    // With WNOHANG, waitpid answers 0 while the child still runs; any other result, an error
    // included, counts as ended and stores the status.
    if (waitpid(pid, &end_status, WNOHANG) == 0) return true;
    ended = true;
    return false;
}

std::string ServiceProcess::describe_end() const {
    if (!ended) return "still running";
    if (WIFSIGNALED(end_status)) return std::string("killed by signal ") + strsignal(WTERMSIG(end_status));
    return "exited with status " + std::to_string(WEXITSTATUS(end_status));
}

int ServiceProcess::port() const {
    constexpr std::string_view prefix = "origin=https://127.0.0.1:";
    if (lines.empty() || !lines[0].starts_with(prefix)) return 0;
    return std::atoi(lines[0].c_str() + prefix.size());
}

ServiceProcess start_service_process(const std::string& data_dir, size_t wanted, const ServiceProcessOptions& options) {
    ServiceProcess process;
    // An empty QV_DEMO_SERVICE counts as unset, and the built-in path is used.
    const char* other_binary = std::getenv("QV_DEMO_SERVICE");
    std::vector<std::string> args = {other_binary && *other_binary ? other_binary : QV_DEMO_SERVICE_PATH,
                                     "--port",
                                     "0",
                                     "--data",
                                     data_dir,
                                     "--seed",
                                     "5"};
    args.insert(args.end(), options.extra_arguments.begin(), options.extra_arguments.end());
    std::vector<char*> argv;
    // argv points into the strings of args, so args must stay unchanged until the spawn call
    // returns.
    for (auto& arg : args) argv.push_back(arg.data());
    argv.push_back(nullptr);

    gchar** environment = g_get_environ();
    for (const auto& entry : options.extra_environment) {
        const auto equals = entry.find('=');
        environment =
            g_environ_setenv(environment, entry.substr(0, equals).c_str(), entry.substr(equals + 1).c_str(), TRUE);
    }
    GErrorPtr error;
    // G_SPAWN_DO_NOT_REAP_CHILD leaves reaping to alive() and stop_service_process; only stdout is
    // piped back.
    const bool started =
        g_spawn_async_with_pipes(nullptr, argv.data(), environment, G_SPAWN_DO_NOT_REAP_CHILD,
                                 options.stderr_file.empty() ? nullptr : &redirect_stderr,
                                 options.stderr_file.empty() ? nullptr : const_cast<char*>(options.stderr_file.c_str()),
                                 &process.pid, nullptr, &process.out, nullptr, error.out());
    g_strfreev(environment);
    if (!started) {
        g_printerr("cannot start the demo service: %s\n", error.message());
        // pid stays 0 here, so stop_service_process later returns false without signalling or
        // closing anything.
        return process;
    }
    std::string pending;
    char buffer[512];
    // End of output or a read error stops early, so fewer than `wanted` lines may come back, and a
    // trailing partial line is dropped.
    while (process.lines.size() < wanted) {
        const ssize_t n = read(process.out, buffer, sizeof buffer);
        if (n <= 0) break;
        pending.append(buffer, static_cast<size_t>(n));
        // Each complete line is cut out of pending without its newline; text after the last
        // newline waits for the next read.
        for (size_t end; (end = pending.find('\n')) != std::string::npos; pending.erase(0, end + 1)) {
            process.lines.push_back(pending.substr(0, end));
        }
    }
    return process;
}

bool stop_service_process(ServiceProcess& process) {
    if (process.pid <= 0) return false;
    // If alive() already reaped the child, its recorded status is used instead of waiting a second
    // time.
    int status = process.end_status;
    if (!process.ended) {
        kill(process.pid, SIGTERM);
        waitpid(process.pid, &status, 0);
    }
    g_spawn_close_pid(process.pid);
    close(process.out);
    process.pid = 0;
    // A child ended by a signal, SIGTERM included when the service does not handle it, counts as a
    // failure.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace qv::svc::testing
