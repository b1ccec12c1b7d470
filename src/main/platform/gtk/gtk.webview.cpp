/*
 * Builds and drives the main window's web view. The constructor creates a web context with its own
 * data and cache directories, registers the embedded scheme, installs the two bridge scripts and
 * the script message handler, and connects the view's signals, each with `this` as handler data.
 * Messages from the page reach on_script_message, go to the command table, and are answered
 * asynchronously. Events travel the other way through emit_event, which calls a function in the
 * bridge's isolated world. on_decide_policy keeps navigation on the embedded origin. Every
 * connection is tracked in m_handlers, so it is disconnected before the objects it refers to are
 * gone.
 */
#include "gtk.webview.h"

#include <cstdio>
#include <string>

#include "gtk.bridge_scripts.h"

namespace qv::gtk {

namespace {

// This is the error text returned to a page whose URI is not of the embedded origin.
constexpr const char* k_not_embedded_error = "仅限应用内页面调用";

// The result sits under the user data dir. For example, data_dir("cache") gives .../ri-duda/cache.
std::string data_dir(const char* leaf) {
    GCharPtr path(g_build_filename(g_get_user_data_dir(), "ri-duda", leaf, nullptr));
    return path.get();
}

void add_user_script(WebKitUserContentManager* content, const char* source, const char* world) {
    static const char* const allow[] = {"app://localhost/*", nullptr};
    WebKitUserScript* script =
        world ? webkit_user_script_new_for_world(source, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                 WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, world, allow, nullptr)
              : webkit_user_script_new(source, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                       WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, allow, nullptr);
    webkit_user_content_manager_add_script(content, script);
    // After the add, the content manager holds its own reference, so this call drops only ours.
    webkit_user_script_unref(script);
}

}  // namespace

WebView::WebView(const Settings& settings, const CommandTable& commands, const EmbeddedFiles& files)
    : m_settings(settings), m_commands(commands), m_scheme(files, settings) {
    const std::string data = data_dir("data");
    const std::string cache = data_dir("cache");
    auto manager = GObjectPtr<WebKitWebsiteDataManager>::adopt(webkit_website_data_manager_new(
        "base-data-directory", data.c_str(), "base-cache-directory", cache.c_str(), nullptr));
    m_context = GObjectPtr<WebKitWebContext>::adopt(webkit_web_context_new_with_website_data_manager(manager.get()));
    // Must happen before the first web process starts.
    webkit_web_context_set_sandbox_enabled(m_context.get(), TRUE);
    // Everything is served from memory and there is one page: no web caches or back/forward cache.
    webkit_web_context_set_cache_model(m_context.get(), WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
    // The scheme is registered before any view exists, so the first load of k_start_url can
    // already be served.
    m_scheme.register_on(m_context.get());

    // Automation is enabled only by --automation. In that case the view is also marked as
    // controlled by automation, and the driver's session is handed this existing view.
    if (m_settings.automation) {
        webkit_web_context_set_automation_allowed(m_context.get(), TRUE);
        connect(m_context.get(), "automation-started", G_CALLBACK(&WebView::on_automation_started));
    }

    m_content = GObjectPtr<WebKitUserContentManager>::adopt(webkit_user_content_manager_new());
    // The handler exists only in an isolated world, reachable from the top frame's injected script.
    webkit_user_content_manager_register_script_message_handler_with_reply(m_content.get(), k_message_handler,
                                                                           k_bridge_world);
    // The signal detail limits this handler to messages sent to the handler named qv.
    connect(m_content.get(), "script-message-with-reply-received::qv", G_CALLBACK(&WebView::on_script_message));
    // The isolated-world script is added before the page script, and both are injected at document
    // start.
    add_user_script(m_content.get(), k_isolated_bridge_script, k_bridge_world);
    add_user_script(m_content.get(), k_page_bridge_script, nullptr);

    auto web_settings = GObjectPtr<WebKitSettings>::adopt(
        webkit_settings_new_with_settings("enable-developer-extras", FALSE, "javascript-can-open-windows-automatically",
                                          FALSE, "enable-back-forward-navigation-gestures", FALSE, nullptr));
    // g_object_ref_sink takes the floating reference, so m_view owns a real reference to the view.
    m_view = GObjectPtr<WebKitWebView>::adopt(WEBKIT_WEB_VIEW(g_object_ref_sink(g_object_new(
        WEBKIT_TYPE_WEB_VIEW, "web-context", m_context.get(), "user-content-manager", m_content.get(), "settings",
        web_settings.get(), "is-controlled-by-automation", m_settings.automation ? TRUE : FALSE, nullptr))));

    connect(m_view.get(), "decide-policy", G_CALLBACK(&WebView::on_decide_policy));
    connect(m_view.get(), "close", G_CALLBACK(&WebView::on_view_close));
    connect(m_view.get(), "load-changed", G_CALLBACK(&WebView::on_load_changed));
}

// `this` becomes the user data of every handler. Each connection is wrapped so that its
// destruction disconnects it.
void WebView::connect(gpointer instance, const char* signal, GCallback handler) {
    m_handlers.push_back(
        std::make_unique<SignalConnection>(instance, g_signal_connect(instance, signal, handler, this)));
}

// Without automation, the view loads k_start_url itself.
void WebView::load_start_document() {
    // Under automation the driver navigates.
    if (!m_settings.automation) webkit_web_view_load_uri(m_view.get(), k_start_url);
}

gboolean WebView::on_script_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                                    gpointer self_ptr) {
    auto* self = static_cast<WebView*>(self_ptr);
    // The current page URI is checked on every message. A message from any document that is not of
    // the embedded origin gets only an error, and no command runs.
    if (!is_embedded_url(webkit_web_view_get_uri(self->m_view.get()))) {
        webkit_script_message_reply_return_error_message(reply, k_not_embedded_error);
        return TRUE;
    }
    // Only a string is accepted as a command message; any other JS value gets the
    // malformed-message error.
    if (!jsc_value_is_string(value)) {
        webkit_script_message_reply_return_error_message(reply, k_malformed_message_error);
        return TRUE;
    }
    GCharPtr text(jsc_value_to_string(value));
    // The context is captured so that the completion callback, which may run later, can build its
    // value in the page's context.
    auto context = GObjectPtr<JSCContext>::borrow(jsc_value_get_context(value));
    // The reply is referenced here and released in the completion callback, because the command
    // may answer after this handler returns. Returning TRUE tells WebKit that a reply will follow.
    webkit_script_message_reply_ref(reply);
    self->m_commands.dispatch_message(text.get(), [reply, context](Result<Json> answer) {
        if (answer) {
            // With error_handler_t::replace, invalid UTF-8 in the answer is substituted instead of
            // throwing.
            const std::string json = answer->dump(-1, ' ', false, Json::error_handler_t::replace);
            auto result = GObjectPtr<JSCValue>::adopt(jsc_value_new_from_json(context.get(), json.c_str()));
            webkit_script_message_reply_return_value(reply, result.get());
        } else {
            // A failed command reaches the page as an error carrying the command's message.
            webkit_script_message_reply_return_error_message(reply, answer.error().message.c_str());
        }
        webkit_script_message_reply_unref(reply);
    });
    return TRUE;
}

gboolean WebView::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                   gpointer) {
    // New-window requests are always ignored, so window.open and target=_blank open nothing.
    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
        webkit_policy_decision_ignore(decision);
        return TRUE;
    }
    // Returning FALSE for other decision types, such as responses, leaves them to WebKit's default
    // handling.
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION) return FALSE;
    WebKitNavigationAction* action =
        webkit_navigation_policy_decision_get_navigation_action(WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* url = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    // Frames inherit the page's origin for these two; everything else must be the embedded origin.
    const bool allowed =
        is_embedded_url(url) || g_strcmp0(url, "about:blank") == 0 || g_strcmp0(url, "about:srcdoc") == 0;
    if (allowed)
        webkit_policy_decision_use(decision);
    else
        webkit_policy_decision_ignore(decision);
    return TRUE;
}

// Serializes the event once and passes it as the argument `text`, so it is never spliced into the
// script source.
void WebView::emit_event(const Json& event, std::function<void(bool)> taken) {
    const std::string text = event.dump(-1, ' ', false, Json::error_handler_t::replace);
    GVariantDict args;
    g_variant_dict_init(&args, nullptr);
    g_variant_dict_insert(&args, "text", "s", text.c_str());
    // The callback reaches the async completion only as a gpointer, so it is moved to the heap.
    // The completion takes it back in a unique_ptr and frees it on every path.
    auto* callback = new std::function<void(bool)>(std::move(taken));
    // The script returns false when the bridge has not defined __qvHostEmit, such as before the
    // page's scripts have run.
    webkit_web_view_call_async_javascript_function(
        m_view.get(), "return typeof __qvHostEmit === 'function' ? __qvHostEmit(text) : false;", -1,
        g_variant_dict_end(&args), k_bridge_world, nullptr, nullptr,
        [](GObject* view, GAsyncResult* result, gpointer data) {
            std::unique_ptr<std::function<void(bool)>> done(static_cast<std::function<void(bool)>*>(data));
            GError* error = nullptr;
            auto value = GObjectPtr<JSCValue>::adopt(
                webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, &error));
            // Anything but a boolean true counts as not taken, and that includes a failed call.
            const bool taken = value && jsc_value_is_boolean(value.get()) && jsc_value_to_boolean(value.get());
            g_clear_error(&error);
            // An empty `taken` function is allowed and is simply not called.
            if (*done) (*done)(taken);
        },
        callback);
}

// Names the application to the automation session. It also connects create-web-view, so that the
// driver gets this existing view.
void WebView::on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer self) {
    WebKitApplicationInfo* info = webkit_application_info_new();
    webkit_application_info_set_name(info, "ri-duda");
    webkit_application_info_set_version(info, 1, 4, 11);
    webkit_automation_session_set_application_info(session, info);
    webkit_application_info_unref(info);
    // The session's connection also goes into m_handlers and is disconnected along with the view.
    static_cast<WebView*>(self)->connect(session, "create-web-view", G_CALLBACK(&WebView::on_automation_create_view));
}

WebKitWebView* WebView::on_automation_create_view(WebKitAutomationSession*, gpointer self) {
    return static_cast<WebView*>(self)->m_view.get();
}

void WebView::on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self) {
    auto* view = static_cast<WebView*>(self);
    // Only WEBKIT_LOAD_STARTED resets, and it does so once per new main-frame load.
    if (event == WEBKIT_LOAD_STARTED && view->m_on_page_reset) view->m_on_page_reset();
}

// WebKit emits close when the page calls window.close(); the view leaves the reaction to whoever
// set on_close.
void WebView::on_view_close(WebKitWebView*, gpointer self) {
    auto* view = static_cast<WebView*>(self);
    if (view->m_on_close) view->m_on_close();
}

}  // namespace qv::gtk
