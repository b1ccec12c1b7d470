// Opens external addresses in the user's default browser (GIO).
#pragma once

#include <memory>

#include "launcher.h"
#include "settings.h"

namespace qv::gtk {

class BrowserLauncher final : public Launcher {
public:
    void open(const std::string& url, Callback done) override;
};

// The recording launcher when the test setting names a file, else the default browser.
std::shared_ptr<Launcher> make_launcher(const Settings& settings);

}  // namespace qv::gtk
