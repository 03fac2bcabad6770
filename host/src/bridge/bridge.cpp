/*
 * Holds the script that gives the page its command and event interface, and translates the text
 * that passes in both directions. A call leaves the page as JSON with a kind, parse_message turns
 * it into one of the request types, and encode_answer wraps the outcome in an envelope that the
 * script unpacks into a resolved or rejected promise. Events need no request: event_script builds
 * a call to the global function the script installed. The key names in the script and in the C++
 * code form one protocol and must change together.
 */
#include "bridge/bridge.hpp"

#include <boost/json.hpp>

#include "base/result.hpp"

namespace brevant::bridge {

namespace json = boost::json;

// Running this twice in one page keeps the first listener table, because the script returns early
// when its global exists. listen() wraps each callback in a new closure, so a function registered
// twice gets two entries, each removed by its own returned function. Events go through a copy of
// the set, so a listener may remove itself while it runs, and one that throws does not stop the
// rest.
const std::string_view kPageScript = R"JS((() => {
  'use strict';
  if (window.__BREVANT__) return;
  const handler = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.brevant;
  if (!handler) return;
  const listeners = new Map();
  const call = async (message) => {
    const answer = JSON.parse(await handler.postMessage(JSON.stringify(message)));
    if (answer.ok) return answer.value;
    throw String(answer.error);
  };
  const api = Object.freeze({
    invoke: (command, args) => call({ kind: 'invoke', command: String(command), args: args === undefined ? {} : args }),
    listen: (event, callback) => {
      const name = String(event);
      if (!listeners.has(name)) listeners.set(name, new Set());
      const entry = (payload) => callback({ event: name, payload });
      listeners.get(name).add(entry);
      return () => { const set = listeners.get(name); if (set) set.delete(entry); };
    },
    dialog: Object.freeze({
      open: (options) => call({ kind: 'dialog', type: 'open', options: options || {} }),
      save: (options) => call({ kind: 'dialog', type: 'save', options: options || {} }),
    }),
  });
  Object.defineProperty(window, '__BREVANT__', { value: api, enumerable: false });
  Object.defineProperty(window, '__BREVANT_EVENT__', {
    value: (event, payload) => {
      const set = listeners.get(event);
      if (!set) return;
      for (const entry of [...set]) {
        try { entry(payload); } catch (e) { console.error('[Bridge] listener failed', e); }
      }
    },
    enumerable: false,
  });
})();)JS";

namespace {

// A missing key and a value of another type both give empty text, so callers that must refuse them
// look the key up themselves.
std::string text_member(const json::object& o, std::string_view key) {
    const auto* v = o.if_contains(key);
    return v && v->is_string() ? std::string(v->get_string()) : std::string();
}

std::expected<DialogOptions, std::string> parse_dialog_options(const json::object& message) {
    DialogOptions out;
    const auto* raw = message.if_contains("options");
    // Absent options mean empty defaults, but an explicit null is present and fails the object
    // check below.
    if (!raw) return out;
    const auto* o = raw->if_object();
    if (!o) return std::unexpected("dialog options must be an object");
    out.title = text_member(*o, "title");
    out.default_path = text_member(*o, "defaultPath");
    if (const auto* filters = o->if_contains("filters")) {
        if (!filters->is_array()) return std::unexpected("dialog filters must be a list");
        for (const auto& f : filters->get_array()) {
            const auto* fo = f.if_object();
            // An entry that is not an object leaves this null, so the next test covers both cases.
            const auto* ext = fo ? fo->if_contains("extensions") : nullptr;
            if (!ext || !ext->is_array())
                return std::unexpected("a dialog filter needs a name and extensions");
            FileFilter filter{text_member(*fo, "name"), {}};
            for (const auto& e : ext->get_array()) {
                if (!e.is_string())
                    return std::unexpected("a dialog filter extension must be text");
                filter.extensions.emplace_back(e.get_string());
            }
            out.filters.push_back(std::move(filter));
        }
    }
    return out;
}

}  // namespace

std::expected<Request, std::string> parse_message(std::string_view text) {
    boost::system::error_code ec;
    const json::value v = json::parse(text, ec);
    // Points into v, which dies with this function, so whatever goes into the request is copied
    // out.
    const json::object* o = ec ? nullptr : v.if_object();
    if (!o) return std::unexpected("malformed bridge message");
    const std::string kind = text_member(*o, "kind");
    if (kind == "invoke") {
        const auto* command = o->if_contains("command");
        if (!command || !command->is_string())
            return std::unexpected("malformed bridge message: no command name");
        const auto* args = o->if_contains("args");
        // Absent arguments become an empty object, while an explicit null is passed on as null.
        return InvokeRequest{std::string(command->get_string()),
                             args ? *args : json::value(json::object{})};
    }
    if (kind == "dialog") {
        // On bad options the macro returns from parse_message itself, so their error is reported
        // before an unknown type is.
        auto options = BREVANT_TRY(parse_dialog_options(*o));
        const std::string type = text_member(*o, "type");
        if (type == "open") return OpenDialogRequest{std::move(options)};
        if (type == "save") return SaveDialogRequest{std::move(options)};
        return std::unexpected("unknown dialog type");
    }
    return std::unexpected("malformed bridge message: unknown kind");
}

std::string encode_answer(const CommandResult& result) {
    if (result) return json::serialize(json::object{{"ok", true}, {"value", *result}});
    return json::serialize(json::object{{"ok", false}, {"error", result.error()}});
}

// The leading test makes the script do nothing in a page without the bridge function. For event
// tick and payload 5, the call's argument list reads ("tick", 5).
std::string event_script(std::string_view event, const json::value& payload) {
    // JSON text is a valid script expression, so names and payloads need no further quoting.
    return "window.__BREVANT_EVENT__ && window.__BREVANT_EVENT__(" +
           json::serialize(json::value(json::string(event))) + ", " + json::serialize(payload) +
           ");";
}

}  // namespace brevant::bridge
