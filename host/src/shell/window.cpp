/*
 * Hosts the web UI in a GTK window and ties it to the rest of the program. The constructor
 * prepares the web context, the asset scheme and the message handler; create_main_window then
 * builds the view from them and loads the start page. A page message passes an origin check and a
 * parser, then goes to the invoke handler or a file dialog, and its answer returns through a Reply
 * that may be called from another thread. Events travel the other way, as scripts run in the view.
 * request_exit clears the window pointers, which is how late callbacks learn that the page has
 * gone.
 */
#include "shell/window.hpp"

#include <gtk/gtk.h>
#include <libsoup/soup.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <boost/json.hpp>
#include <cstdlib>

#include "base/config.hpp"
#include "base/log.hpp"
#include "build_config.hpp"
#include "platform/dirs.hpp"

namespace brevant {

namespace json = boost::json;

namespace {

// Runs `fn` on the GLib main loop (at once when already there).
void on_main_loop(std::function<void()> fn) {
    // GLib callbacks carry a single pointer, so the function moves to the heap. The destroy
    // notifier frees it once the source is removed, even if the main context drops the source
    // without running it.
    auto* boxed = new std::function<void()>(std::move(fn));
    g_main_context_invoke_full(
        nullptr, G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
            (*static_cast<std::function<void()>*>(data))();
            return G_SOURCE_REMOVE;
        },
        boxed, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
}

// A null `text` counts as no match, so URIs from WebKit can be passed in unchecked.
bool starts_with(const char* text, std::string_view prefix) {
    return text && std::string_view(text).starts_with(prefix);
}

// One page call awaiting its answer. The answer is sent on the main loop exactly once; a call
// dropped unanswered (the host is going down) still settles the page's promise.
class PendingReply {
  public:
    // Takes its own references to the reply and the script context, because the answer may come
    // long after the signal handler that supplied them has returned.
    PendingReply(WebKitScriptMessageReply* reply, JSCContext* context)
        : reply_(webkit_script_message_reply_ref(reply)),
          context_(JSC_CONTEXT(g_object_ref(context))) {}
    ~PendingReply() {
        // The exchange both tests and claims the flag, so the fallback is sent only if no answer
        // went out before the last owner let go.
        if (!answered_.exchange(true))
            send(bridge::encode_answer(
                std::unexpected(std::string("The host stopped before answering."))));
    }
    PendingReply(const PendingReply&) = delete;
    PendingReply& operator=(const PendingReply&) = delete;

    void answer(const CommandResult& result) {
        // When two threads answer at once, the exchange lets one through; a second send would
        // release the references twice.
        if (answered_.exchange(true)) return;
        send(bridge::encode_answer(result));
    }

  private:
    void send(std::string text) {
        // The raw pointers are copied so that the queued function does not touch `this`, which may
        // be destroyed before the main loop gets to it. The two references taken in the
        // constructor pass to that function, which releases them after replying.
        WebKitScriptMessageReply* reply = reply_;
        JSCContext* context = context_;
        on_main_loop([reply, context, text = std::move(text)] {
            JSCValue* value = jsc_value_new_string(context, text.c_str());
            webkit_script_message_reply_return_value(reply, value);
            g_object_unref(value);
            webkit_script_message_reply_unref(reply);
            g_object_unref(context);
        });
    }

    WebKitScriptMessageReply* reply_;
    JSCContext* context_;
    std::atomic<bool> answered_{false};
};

Reply make_reply(WebKitScriptMessageReply* reply, JSCContext* context) {
    // std::function needs a copyable callable and PendingReply cannot be copied, so the copies of
    // a Reply share one object. Its destructor runs when the last copy goes, and that is the
    // moment an unanswered call is settled.
    auto pending = std::make_shared<PendingReply>(reply, context);
    return [pending](CommandResult result) { pending->answer(result); };
}

}  // namespace

struct Shell::Impl {
    ShellOptions options;
    InvokeHandler invoke;
    ExitHandler on_exit;
    WebKitWebContext* context = nullptr;
    WebKitUserContentManager* content = nullptr;
    // `window` and `view` are null until create_main_window and again after request_exit, so code
    // that can run outside that span tests them first.
    GtkWidget* window = nullptr;
    WebKitWebView* view = nullptr;
    // Set once at the start of request_exit and not reset; it guards against a second exit while
    // the first is still under way.
    bool exiting = false;
    bool first_load_logged = false;

    bool is_own_page(const char* uri) const {
        // The added slash ends the origin, so a longer host name that merely begins with the same
        // text does not match.
        if (starts_with(uri, std::string(config::kAssetOrigin) + "/")) return true;
        // The local development server counts as an own page only when the shell was itself
        // started from it. With a start URL on the asset origin, a page on port 4200 is refused.
        return options.start_url.starts_with("http://localhost:4200/") &&
               starts_with(uri, "http://localhost:4200/");
    }

    static void serve_asset(WebKitURISchemeRequest* request, gpointer data) {
        auto* self = static_cast<Impl*>(data);
        const char* uri = webkit_uri_scheme_request_get_uri(request);
        // An unknown origin and a missing asset table get the same not-found error. Every path
        // through this handler has to finish the request, or the page's load would stay pending.
        if (!starts_with(uri, std::string(config::kAssetOrigin) + "/") || !self->options.assets) {
            GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found");
            webkit_uri_scheme_request_finish_error(request, error);
            g_error_free(error);
            return;
        }
        auto served = self->options.assets->serve(webkit_uri_scheme_request_get_path(request));
        if (!served) {
            GError* error =
                g_error_new_literal(G_IO_ERROR, G_IO_ERROR_FAILED, served.error().c_str());
            webkit_uri_scheme_request_finish_error(request, error);
            g_error_free(error);
            return;
        }
        const gsize size = served->body.size();
        // g_bytes_new copies the body, so the stream stays valid after `served` is destroyed, even
        // if WebKit reads it later.
        GBytes* bytes = g_bytes_new(served->body.data(), size);
        GInputStream* stream = g_memory_input_stream_new_from_bytes(bytes);
        WebKitURISchemeResponse* response =
            webkit_uri_scheme_response_new(stream, static_cast<gint64>(size));
        // WebKit's content type field takes the bare MIME type: "text/html; charset=utf-8" becomes
        // "text/html". Without a semicolon, find returns npos and substr keeps the whole text. The
        // full value still goes out in the Content-Type header below.
        const std::string mime = served->content_type.substr(0, served->content_type.find(';'));
        webkit_uri_scheme_response_set_content_type(response, mime.c_str());
        webkit_uri_scheme_response_set_status(response, 200, "OK");
        SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
        soup_message_headers_append(headers, "Content-Type", served->content_type.c_str());
        if (served->content_security_policy) {
            soup_message_headers_append(headers, "Content-Security-Policy",
                                        served->content_security_policy->c_str());
        }
        // The response takes ownership of `headers`, which is why they are missing from the
        // releases below.
        webkit_uri_scheme_response_set_http_headers(response, headers);
        webkit_uri_scheme_request_finish_with_response(request, response);
        g_object_unref(response);
        g_object_unref(stream);
        g_bytes_unref(bytes);
    }

    static gboolean on_message(WebKitUserContentManager*, JSCValue* message,
                               WebKitScriptMessageReply* reply, gpointer data) {
        auto* self = static_cast<Impl*>(data);
        // Built before the checks so that each early return can answer through it. Returning TRUE
        // tells WebKit that the reply is handled here, possibly later.
        Reply answer = make_reply(reply, jsc_value_get_context(message));
        // Only the host's own pages may reach the host.
        if (!self->view || !self->is_own_page(webkit_web_view_get_uri(self->view))) {
            answer(std::unexpected(std::string("This page may not call the host.")));
            return TRUE;
        }
        if (!jsc_value_is_string(message)) {
            answer(std::unexpected(std::string("malformed bridge message")));
            return TRUE;
        }
        gchar* text = jsc_value_to_string(message);
        auto request = bridge::parse_message(text);
        g_free(text);
        if (!request) {
            answer(std::unexpected(request.error()));
            return TRUE;
        }
        // The request is a variant and one branch takes it. Each branch moves `answer` onward, so
        // it must not be used again afterwards.
        if (auto* invoke = std::get_if<bridge::InvokeRequest>(&*request)) {
            if (self->invoke)
                self->invoke(*invoke, std::move(answer));
            else
                answer(std::unexpected(std::string("The host is not ready.")));
        } else if (auto* open = std::get_if<bridge::OpenDialogRequest>(&*request)) {
            self->show_dialog(GTK_FILE_CHOOSER_ACTION_OPEN, open->options, std::move(answer));
        } else if (auto* save = std::get_if<bridge::SaveDialogRequest>(&*request)) {
            self->show_dialog(GTK_FILE_CHOOSER_ACTION_SAVE, save->options, std::move(answer));
        }
        return TRUE;
    }

    void show_dialog(GtkFileChooserAction action, const bridge::DialogOptions& options,
                     Reply answer) {
        // Automated test runs answer dialogs from the environment instead of a person.
        if (this->options.automation) {
            if (const char* path = std::getenv("BREVANT_AUTOMATION_DIALOG_PATH"); path && *path) {
                answer(json::value(path));
                return;
            }
        }
        const bool save = action == GTK_FILE_CHOOSER_ACTION_SAVE;
        GtkFileChooserNative* dialog = gtk_file_chooser_native_new(
            options.title.empty() ? nullptr : options.title.c_str(), GTK_WINDOW(window), action,
            save ? "_Save" : "_Open", "_Cancel");
        GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
        gtk_file_chooser_set_select_multiple(chooser, FALSE);
        if (save) {
            gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
            // The default path serves only as the proposed file name of a save dialog; an open
            // dialog ignores it.
            if (!options.default_path.empty())
                gtk_file_chooser_set_current_name(chooser, options.default_path.c_str());
        }
        for (const auto& f : options.filters) {
            GtkFileFilter* filter = gtk_file_filter_new();
            gtk_file_filter_set_name(filter, f.name.c_str());
            for (const auto& ext : f.extensions) {
                // Extensions match in any letter case.
                std::string pattern = "*.";
                // GTK patterns are case sensitive, so each ASCII letter becomes a two-letter set
                // and other characters stay as they are: "Mp3" gives "*.[mM][pP]3".
                for (char c : ext) {
                    if (g_ascii_isalpha(c))
                        pattern += std::string("[") + g_ascii_tolower(c) + g_ascii_toupper(c) + "]";
                    else
                        pattern += c;
                }
                gtk_file_filter_add_pattern(filter, pattern.c_str());
            }
            // The chooser takes over the filter's floating reference, so no unref follows.
            gtk_file_chooser_add_filter(chooser, filter);
        }
        // The dialog is asynchronous and this method returns before the user chooses. The boxed
        // Reply keeps the call alive until the response handler deletes it.
        auto* boxed = new Reply(std::move(answer));
        g_signal_connect(
            dialog, "response", G_CALLBACK(+[](GtkNativeDialog* d, gint response, gpointer data) {
                auto* reply = static_cast<Reply*>(data);
                // Null is the answer for a cancelled or closed dialog, and also when the accepted
                // choice has no local file name. The page therefore sees a null result rather than
                // an error.
                json::value result = nullptr;
                if (response == GTK_RESPONSE_ACCEPT) {
                    if (gchar* file = gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(d))) {
                        result = json::value(file);
                        g_free(file);
                    }
                }
                (*reply)(std::move(result));
                delete reply;
                // Drops the reference from gtk_file_chooser_native_new. Native dialogs are not
                // owned by their parent window, so this handler has to release it.
                g_object_unref(d);
            }),
            boxed);
        gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
        gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
    }

    static gboolean decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                  WebKitPolicyDecisionType type, gpointer data) {
        auto* self = static_cast<Impl*>(data);
        // FALSE leaves other decisions, such as those about responses, to WebKit's default
        // handling.
        if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
            type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
            return FALSE;
        }
        WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
            WEBKIT_NAVIGATION_POLICY_DECISION(decision));
        const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
        // Only navigation within the view may load here. A new-window request is never granted,
        // even for an own page: an http address goes to the browser, and an asset address is just
        // ignored.
        if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
            (self->is_own_page(uri) || starts_with(uri, "about:"))) {
            webkit_policy_decision_use(decision);
            return TRUE;
        }
        // Anything else leaves the product: web links open in the user's browser.
        if (starts_with(uri, "https://") || starts_with(uri, "http://") ||
            starts_with(uri, "mailto:")) {
            GError* error = nullptr;
            if (!g_app_info_launch_default_for_uri(uri, nullptr, &error)) {
                log::warn(log::target::kLib, "Could not open {}: {}", uri,
                          error ? error->message : "unknown error");
                if (error) g_error_free(error);
            }
        }
        // The view stays on its current page whether or not the external program could be
        // launched.
        webkit_policy_decision_ignore(decision);
        return TRUE;
    }

    static WebKitWebView* automation_web_view(WebKitAutomationSession*, gpointer data) {
        // Hands the automation session the existing main view instead of creating another one.
        return static_cast<Impl*>(data)->view;
    }

    static void automation_started(WebKitWebContext*, WebKitAutomationSession* session,
                                   gpointer data) {
        WebKitApplicationInfo* info = webkit_application_info_new();
        webkit_application_info_set_name(info, std::string(config::kProductName).c_str());
        webkit_application_info_set_version(info, build::kVersionMajor, build::kVersionMinor,
                                            build::kVersionPatch);
        webkit_automation_session_set_application_info(session, info);
        webkit_application_info_unref(info);
        g_signal_connect(session, "create-web-view", G_CALLBACK(automation_web_view), data);
    }
};

Shell::Shell(ShellOptions options) : impl_(std::make_unique<Impl>()) {
    impl_->options = std::move(options);
    const std::string data_dir = platform::webview_data_dir().string();
    const std::string cache_dir = platform::webview_cache_dir().string();
    WebKitWebsiteDataManager* data =
        webkit_website_data_manager_new("base-data-directory", data_dir.c_str(),
                                        "base-cache-directory", cache_dir.c_str(), nullptr);
    impl_->context = webkit_web_context_new_with_website_data_manager(data);
    // The context holds its own reference to the data manager, so the local one can go.
    g_object_unref(data);

    const std::string scheme(config::kAssetScheme);
    // `impl_.get()` is the callback data here and below. Impl lives on the heap, so its address
    // stays the same for as long as the Shell owns it.
    webkit_web_context_register_uri_scheme(impl_->context, scheme.c_str(), &Impl::serve_asset,
                                           impl_.get(), nullptr);
    WebKitSecurityManager* security = webkit_web_context_get_security_manager(impl_->context);
    // Marks the scheme as a secure origin, so that its pages are not treated like plain http; the
    // next call lets cross-origin requests address it.
    webkit_security_manager_register_uri_scheme_as_secure(security, scheme.c_str());
    webkit_security_manager_register_uri_scheme_as_cors_enabled(security, scheme.c_str());

    if (impl_->options.automation) {
        webkit_web_context_set_automation_allowed(impl_->context, TRUE);
        g_signal_connect(impl_->context, "automation-started",
                         G_CALLBACK(&Impl::automation_started), impl_.get());
    }

    impl_->content = webkit_user_content_manager_new();
    const std::string handler(bridge::kHandlerName);
    webkit_user_content_manager_register_script_message_handler_with_reply(
        impl_->content, handler.c_str(), nullptr);
    // The detail after "::" limits the signal to messages posted to this one handler.
    g_signal_connect(impl_->content, ("script-message-with-reply-received::" + handler).c_str(),
                     G_CALLBACK(&Impl::on_message), impl_.get());
    const std::string script(bridge::kPageScript);
    // Injection at document start makes the bridge available before the page's own scripts run,
    // and the top-frame setting keeps it out of embedded frames.
    WebKitUserScript* user_script =
        webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                               WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    webkit_user_content_manager_add_script(impl_->content, user_script);
    webkit_user_script_unref(user_script);
}

// Defined here because unique_ptr needs the complete Impl type to delete it.
Shell::~Shell() = default;

// Until a handler is set, invoke messages are answered with "The host is not ready."
void Shell::set_invoke_handler(InvokeHandler handler) {
    impl_->invoke = std::move(handler);
}
void Shell::set_exit_handler(ExitHandler handler) {
    impl_->on_exit = std::move(handler);
}

void Shell::create_main_window() {
    constexpr auto& w = config::kMainWindow;
    impl_->window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_widget_set_name(impl_->window, std::string(w.label).c_str());
    gtk_window_set_title(GTK_WINDOW(impl_->window), std::string(w.title).c_str());
    gtk_window_set_default_size(GTK_WINDOW(impl_->window), w.width, w.height);
    GdkGeometry geometry{};
    geometry.min_width = w.min_width;
    geometry.min_height = w.min_height;
    gtk_window_set_geometry_hints(GTK_WINDOW(impl_->window), nullptr, &geometry, GDK_HINT_MIN_SIZE);
    // TRUE stops GTK from destroying the window by default, since request_exit has already done so
    // in its own order.
    g_signal_connect(impl_->window, "delete-event",
                     G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer self) -> gboolean {
                         static_cast<Shell*>(self)->request_exit();
                         return TRUE;
                     }),
                     this);

    // The context and the automation flag can be set only while the view is being constructed,
    // hence g_object_new with properties. Signals are connected before load_uri so that the first
    // navigation and load are seen.
    impl_->view = WEBKIT_WEB_VIEW(g_object_new(
        WEBKIT_TYPE_WEB_VIEW, "web-context", impl_->context, "user-content-manager", impl_->content,
        "is-controlled-by-automation", impl_->options.automation ? TRUE : FALSE, nullptr));
    g_signal_connect(impl_->view, "decide-policy", G_CALLBACK(&Impl::decide_policy), impl_.get());
    // One line when the first page has loaded: start-up time is measured against it.
    g_signal_connect(impl_->view, "load-changed",
                     G_CALLBACK(+[](WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
                         auto* impl = static_cast<Impl*>(data);
                         if (event != WEBKIT_LOAD_FINISHED || impl->first_load_logged) return;
                         impl->first_load_logged = true;
                         log::info(log::target::kLib, "Main window loaded {}",
                                   webkit_web_view_get_uri(view));
                     }),
                     impl_.get());
    // window.close() from the page, or a WebDriver close, takes the same road as the close button.
    g_signal_connect(impl_->view, "close", G_CALLBACK(+[](WebKitWebView*, gpointer self) {
                         static_cast<Shell*>(self)->request_exit();
                     }),
                     this);
    gtk_container_add(GTK_CONTAINER(impl_->window), GTK_WIDGET(impl_->view));
    webkit_web_view_load_uri(impl_->view, impl_->options.start_url.c_str());
    gtk_widget_show_all(impl_->window);
    gtk_window_present(GTK_WINDOW(impl_->window));
}

void Shell::focus_main_window() {
    // Both tests matter: while the exit handler runs, `window` is still set but `exiting` is
    // already true.
    if (impl_->window && !impl_->exiting)
        gtk_window_present_with_time(GTK_WINDOW(impl_->window), GDK_CURRENT_TIME);
}

// Must run on the GTK thread, as `exiting` is a plain bool and GTK is called directly. The flag is
// set first so that a repeated close returns at once. The exit handler runs while the window still
// exists, then the pointers are cleared so that queued events are skipped, and quitting the loop
// lets run() return.
void Shell::request_exit() {
    if (impl_->exiting) return;
    impl_->exiting = true;
    if (impl_->on_exit) impl_->on_exit();
    if (impl_->window) {
        gtk_widget_destroy(impl_->window);
        impl_->window = nullptr;
        impl_->view = nullptr;
    }
    gtk_main_quit();
}

void Shell::run() {
    gtk_main();
}

void Shell::emit(std::string_view event, json::value payload) {
    std::string script;
    try {
        // The script is built on the calling thread, so a failure is caught here and the main loop
        // receives finished text.
        script = bridge::event_script(event, payload);
    } catch (const std::exception& e) {
        // Events are best effort: a payload that cannot be written is dropped, and said so.
        log::warn(log::target::kLib, "Event {} not sent: {}", event, e.what());
        return;
    }
    Impl* impl = impl_.get();
    on_main_loop([impl, script = std::move(script)] {
        // Tested at delivery, not at the call, because the window may close in between; an event
        // without a view is dropped silently. The -1 means the script is null-terminated, and no
        // callback is given, so its result is not read.
        if (impl->view)
            webkit_web_view_evaluate_javascript(impl->view, script.c_str(), -1, nullptr, nullptr,
                                                nullptr, nullptr, nullptr);
    });
}

}  // namespace brevant
