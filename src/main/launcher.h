// Opens an external address in the user's browser.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "result.h"

namespace qv {

class Launcher {
public:
    using Callback = std::function<void(Status)>;
    virtual ~Launcher() = default;
    // `url` has been checked already (an absolute https URL without user information).
    virtual void open(const std::string& url, Callback done) = 0;
};

// Appends each address as one line to a file instead of starting a browser: tests read the file.
class RecordingLauncher final : public Launcher {
public:
    explicit RecordingLauncher(std::string path) : m_path(std::move(path)) {}
    void open(const std::string& url, Callback done) override;

private:
    std::string m_path;
};

}  // namespace qv
