// What the host's entry needs of a platform: its application, with the window, the web view and
// the native services wired to the host's command table and bridges. Each platform is a folder
// beside this file that implements it (gtk today); CMake's QV_PLATFORM picks the folder.
#pragma once

#include <memory>

#include "command_table.h"
#include "embedded_files.h"
#include "http_bridge.h"
#include "result.h"
#include "settings.h"
#include "ws_bridge.h"

namespace qv::platform {

class Application {
public:
    virtual ~Application() = default;
    // Builds the window and runs the event loop until the window is gone or an exit is asked.
    virtual Result<int> run() = 0;
    // Ends the run with `status` from the next turn of the event loop; safe to call from any thread.
    virtual void request_exit_soon(int status) = 0;
};

// Adds the platform's commands (self-check; once the window exists: window, native) to `commands`
// and connects the bridges to the web view. Everything passed in must outlive the application.
std::unique_ptr<Application> make_application(const Settings& settings, CommandTable& commands,
                                              const EmbeddedFiles& files, HttpBridge& http, WsBridge& sockets);

}  // namespace qv::platform
