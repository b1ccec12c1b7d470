// The window operations the interface may use, behind a narrow interface so the platform code
// stays in its own folder.
#pragma once

#include <optional>

namespace qv {

struct PixelSize {
    double width = 0;
    double height = 0;
};

struct MonitorInfo {
    PixelSize work_area;  // physical pixels
    double scale_factor = 1;
};

class HostWindow {
public:
    virtual ~HostWindow() = default;
    virtual std::optional<MonitorInfo> current_monitor() const = 0;
    virtual PixelSize inner_size() const = 0;  // physical pixels
    virtual double scale_factor() const = 0;
    virtual void set_size(PixelSize logical) = 0;
    virtual void center() = 0;
    virtual void set_fullscreen(bool on) = 0;
    virtual bool is_fullscreen() const = 0;
    // The page answered a close-requested event.
    virtual void answer_close_request(long id, bool allow) = 0;
};

}  // namespace qv
