// Which layout the computer types with, and which layouts the system knows.
#include <dlfcn.h>
#include <xcb/xcb.h>
#include <xkbcommon/xkbregistry.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <string_view>

#include "keys/layout.h"

namespace tarvik::keys {
namespace {

std::string First(const std::string& list) {
    return list.substr(0, list.find(','));
}

std::string Named(const std::string& layout, const std::string& variant) {
    std::string l = First(layout);
    std::string v = First(variant);
    if (l.empty())
        return {};
    return v.empty() ? l : l + "(" + v + ")";
}

// The X server's own record of the layout it was set to (rules, model, layout,
// variant, options; NUL-separated).
std::string XSessionLayout() {
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display)
        return {};
    xcb_connection_t* c = xcb_connect(nullptr, nullptr);
    std::string name;
    if (!xcb_connection_has_error(c)) {
        const xcb_setup_t* setup = xcb_get_setup(c);
        xcb_screen_t* screen = xcb_setup_roots_iterator(setup).data;
        const char atomName[] = "_XKB_RULES_NAMES";
        auto atom =
            xcb_intern_atom_reply(c, xcb_intern_atom(c, 1, sizeof atomName - 1, atomName), nullptr);
        if (atom && atom->atom != XCB_ATOM_NONE && screen) {
            auto prop = xcb_get_property_reply(
                c, xcb_get_property(c, 0, screen->root, atom->atom, XCB_ATOM_STRING, 0, 1024),
                nullptr);
            if (prop) {
                const char* v = static_cast<const char*>(xcb_get_property_value(prop));
                std::string_view all(v,
                                     static_cast<std::size_t>(xcb_get_property_value_length(prop)));
                std::vector<std::string> fields;
                std::size_t from = 0;
                while (from <= all.size() && fields.size() < 5) {
                    std::size_t end = std::min(all.find('\0', from), all.size());
                    fields.emplace_back(all.substr(from, end - from));
                    from = end + 1;
                }
                if (fields.size() >= 4)
                    name = Named(fields[2], fields[3]);
                std::free(prop);
            }
        }
        std::free(atom);
    }
    xcb_disconnect(c);
    return name;
}

std::string Unquoted(std::string v) {
    while (!v.empty() && (v.back() == '\r' || v.back() == ' '))
        v.pop_back();
    if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
        v = v.substr(1, v.size() - 2);
    return v;
}

// The system's keyboard configuration, which consoles and SSH sessions share.
std::string SystemLayout() {
    const char* path = std::getenv("TARVIK_KEYBOARD_FILE");
    std::ifstream in(path && *path ? path : "/etc/default/keyboard");
    std::string line, layout, variant;
    while (std::getline(in, line)) {
        if (line.rfind("XKBLAYOUT=", 0) == 0)
            layout = Unquoted(line.substr(10));
        if (line.rfind("XKBVARIANT=", 0) == 0)
            variant = Unquoted(line.substr(11));
    }
    return Named(layout, variant);
}

// The layout registry is loaded when the list is first asked for, not at start: only
// the layout choice needs it, and it brings an XML parser that every start of the
// window would otherwise load and relocate.
struct Registry {
    decltype(&rxkb_context_new) contextNew;
    decltype(&rxkb_context_set_log_level) setLogLevel;
    decltype(&rxkb_context_parse_default_ruleset) parseDefaultRuleset;
    decltype(&rxkb_layout_first) layoutFirst;
    decltype(&rxkb_layout_next) layoutNext;
    decltype(&rxkb_layout_get_name) layoutName;
    decltype(&rxkb_layout_get_variant) layoutVariant;
    decltype(&rxkb_context_unref) contextUnref;
};

template <typename Fn>
bool Bind(void* library, const char* name, Fn& fn) {
    fn = reinterpret_cast<Fn>(dlsym(library, name));
    return fn != nullptr;
}

// nullptr when the library or one of its functions is missing: no layouts are known.
const Registry* LoadRegistry() {
    static const Registry* const loaded = []() -> const Registry* {
        static Registry r;
        void* lib = dlopen("libxkbregistry.so.0", RTLD_NOW | RTLD_LOCAL);
        if (!lib)
            return nullptr;
        const bool all = Bind(lib, "rxkb_context_new", r.contextNew) &&
                         Bind(lib, "rxkb_context_set_log_level", r.setLogLevel) &&
                         Bind(lib, "rxkb_context_parse_default_ruleset", r.parseDefaultRuleset) &&
                         Bind(lib, "rxkb_layout_first", r.layoutFirst) &&
                         Bind(lib, "rxkb_layout_next", r.layoutNext) &&
                         Bind(lib, "rxkb_layout_get_name", r.layoutName) &&
                         Bind(lib, "rxkb_layout_get_variant", r.layoutVariant) &&
                         Bind(lib, "rxkb_context_unref", r.contextUnref);
        return all ? &r : nullptr;
    }();
    return loaded;
}

}  // namespace

std::string DefaultLayoutName() {
    std::string name = XSessionLayout();
    if (name.empty())
        name = SystemLayout();
    return name.empty() ? "us" : name;
}

std::vector<std::string> KnownLayouts() {
    std::vector<std::string> names;
    const Registry* r = LoadRegistry();
    rxkb_context* ctx = r ? r->contextNew(RXKB_CONTEXT_NO_FLAGS) : nullptr;
    if (!ctx)
        return names;
    r->setLogLevel(ctx, RXKB_LOG_LEVEL_CRITICAL);
    if (r->parseDefaultRuleset(ctx)) {
        for (rxkb_layout* l = r->layoutFirst(ctx); l; l = r->layoutNext(l)) {
            const char* variant = r->layoutVariant(l);
            std::string name = r->layoutName(l);
            if (variant && *variant)
                name += std::string("(") + variant + ")";
            names.push_back(name);
        }
    }
    r->contextUnref(ctx);
    std::sort(names.begin(), names.end());
    names.erase(std::unique(names.begin(), names.end()), names.end());
    return names;
}

}  // namespace tarvik::keys
