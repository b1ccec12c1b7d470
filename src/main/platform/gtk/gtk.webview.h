// The web view of the main window: the embedded origin, the IPC bridge and host events.
#pragma once

#include <webkit2/webkit2.h>

#include <functional>
#include <memory>
#include <vector>

#include "command_table.h"
#include "gtk.ptr.h"
#include "gtk.scheme.h"
#include "settings.h"

namespace qv::gtk {

class WebView {
public:
    WebView(const Settings& settings, const CommandTable& commands, const EmbeddedFiles& files);
    WebView(const WebView&) = delete;
    WebView& operator=(const WebView&) = delete;

    GtkWidget* widget() const { return GTK_WIDGET(m_view.get()); }
    void load_start_document();

    // Delivers {event, payload} to the page's listeners; `taken` says whether the page had one.
    void emit_event(const Json& event, std::function<void(bool taken)> taken = {});

    // Called when the page or the automation asks the view to close itself.
    void on_close(std::function<void()> callback) { m_on_close = std::move(callback); }

    // The embedded scheme, for routes that answer by code (the HTTP bridge).
    SchemeHandler& scheme() { return m_scheme; }

    // Called when the main frame starts loading a new document: what the old page held (its
    // sockets, its requests) is no longer anyone's.
    void on_page_reset(std::function<void()> callback) { m_on_page_reset = std::move(callback); }

private:
    static gboolean on_script_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                                      gpointer self);
    static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                     gpointer self);
    static void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer self);
    static WebKitWebView* on_automation_create_view(WebKitAutomationSession*, gpointer self);
    static void on_view_close(WebKitWebView*, gpointer self);
    static void on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self);
    // Connects a handler of this view; it is disconnected when the view goes, whichever goes first.
    void connect(gpointer instance, const char* signal, GCallback handler);

    const Settings& m_settings;
    const CommandTable& m_commands;
    SchemeHandler m_scheme;
    GObjectPtr<WebKitWebContext> m_context;
    GObjectPtr<WebKitUserContentManager> m_content;
    GObjectPtr<WebKitWebView> m_view;
    std::function<void()> m_on_close;
    std::function<void()> m_on_page_reset;
    std::vector<std::unique_ptr<SignalConnection>> m_handlers;  // last: gone before the objects above
};

}  // namespace qv::gtk
