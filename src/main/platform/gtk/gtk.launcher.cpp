/*
 * Opens a URL in the desktop's default handler without blocking and passes the callback either Ok
 * or GIO's error message. make_launcher picks a recording launcher when the test setting names a
 * file.
 */
#include "gtk.launcher.h"

#include <gtk/gtk.h>

#include "gtk.ptr.h"

namespace qv::gtk {

void BrowserLauncher::open(const std::string& url, Callback done) {
    // The display's launch context carries the start-up notification, so the browser may take focus.
    GdkDisplay* display = gdk_display_get_default();
    // Stays empty without a display, and the launch then goes ahead with no context.
    GObjectPtr<GdkAppLaunchContext> context;
    if (display) context = GObjectPtr<GdkAppLaunchContext>::adopt(gdk_display_get_app_launch_context(display));
    g_app_info_launch_default_for_uri_async(
        url.c_str(), context ? G_APP_LAUNCH_CONTEXT(context.get()) : nullptr, nullptr,
        [](GObject*, GAsyncResult* result, gpointer data) {
            // The heap callback passed in below is owned here and freed after it runs, on success
            // and on failure.
            std::unique_ptr<Callback> callback(static_cast<Callback*>(data));
            GError* raw_error = nullptr;
            // G_IO_ERROR_NOT_SUPPORTED when no browser is registered.
            const gboolean launched = g_app_info_launch_default_for_uri_finish(result, &raw_error);
            GErrorPtr error(raw_error);
            if (launched) return (*callback)(Ok{});
            (*callback)(fail(error ? error->message : "the browser did not start"));
        },
        new Callback(std::move(done)));
}

std::shared_ptr<Launcher> make_launcher(const Settings& settings) {
    // A non-empty test_launcher replaces the real browser.
    if (!settings.test_launcher.empty()) return std::make_shared<RecordingLauncher>(settings.test_launcher);
    return std::make_shared<BrowserLauncher>();
}

}  // namespace qv::gtk
