// Test support: the demo service executable as scripts start it, in a process of its own.
#pragma once

#include <glib.h>

#include <cstddef>
#include <string>
#include <vector>

namespace qv::svc::testing {

struct ServiceProcess {
    GPid pid = 0;
    int out = -1;
    std::vector<std::string> lines;  // the first stdout lines (origin=…, cert=…, …)

    bool ended = false;
    int end_status = 0;

    // Reaps the process once it has ended; false from then on.
    bool alive();
    // How it ended ("killed by signal Aborted", "exited with status 0", "still running").
    std::string describe_end() const;
    // The port of the "origin=https://127.0.0.1:N" line, 0 when there is none.
    int port() const;
};

struct ServiceProcessOptions {
    std::vector<std::string> extra_arguments;
    std::vector<std::string> extra_environment;  // NAME=value
    std::string stderr_file;                     // empty: inherited
};

// Starts the service (QV_DEMO_SERVICE names another build's binary) and reads stdout until
// `wanted` lines arrived or it ended.
ServiceProcess start_service_process(const std::string& data_dir, size_t wanted,
                                     const ServiceProcessOptions& options = {});
// Ends it with SIGTERM; answers whether it exited with status 0.
bool stop_service_process(ServiceProcess& process);

}  // namespace qv::svc::testing
