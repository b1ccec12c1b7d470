// The demo service the installed host starts for itself when no service is named: a child process
// with its data under the user's data folder, announced on its stdout ("origin=…", "cert=…", then
// "[service] ready"), stopped with the host. What it prints afterwards (sign-in codes, picture
// answers) is kept in memory for the page's demo mailbox, never written to the host's own output.
#pragma once

#include <gio/gio.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "command_table.h"
#include "glib_ptr.h"
#include "result.h"

namespace qv {

class DemoService {
public:
    // Starts `binary --port 0 --data <data_dir>` and waits for its announcement; an error when it
    // ends or stays silent past `limit`.
    static Result<std::unique_ptr<DemoService>> start(const std::string& binary, const std::string& data_dir,
                                                      std::chrono::milliseconds limit);
    // Stops the service (SIGTERM, SIGKILL after a grace period) and waits for it.
    ~DemoService();
    DemoService(const DemoService&) = delete;
    DemoService& operator=(const DemoService&) = delete;

    const std::string& origin() const { return m_origin; }
    const std::string& cert() const { return m_cert; }
    // The lines printed since the announcement began, oldest first (at most the latest 200).
    std::vector<std::string> console_lines() const;

private:
    DemoService() = default;
    void read_lines();
    bool announced() const;

    GObjectPtr<GSubprocess> m_process;
    GObjectPtr<GDataInputStream> m_output;
    std::thread m_reader;
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::deque<std::string> m_lines;
    bool m_ready = false;
    bool m_ended = false;
    std::string m_origin;
    std::string m_cert;
};

// The demo service that belongs beside the running host (`relative` to the host executable's
// folder), when it is installed there.
std::optional<std::string> installed_demo_service(const std::string& relative);

// <XDG data folder>/ri-duda/demo-service, as `make run` uses.
std::string demo_service_data_dir();

// "demo_mailbox": null when the host runs no demo service of its own, else {"lines": [...]}.
void add_demo_commands(CommandTable& table, const DemoService* service);

}  // namespace qv
