// X11 desktop over xcb. Requests are pipelined and every wait for the server has a deadline,
// so a stuck display cannot hold up the watchdog.
#include "platform/linux/x11_desktop.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cctype>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <unordered_map>
#include <unordered_set>

#include <poll.h>
#include <xcb/res.h>
#include <xcb/xcb.h>
#include <xcb/xcb_ewmh.h>
#include <xcb/xcb_icccm.h>
#include <xcb/xcbext.h>
#include <xcb/xtest.h>

#include <QByteArray>
#include <QList>
#include <QRandomGenerator>

namespace {

using Clock = std::chrono::steady_clock;

// Property reads in 32-bit units: titles of any length a program sets arrive in one piece.
constexpr uint32_t kTextUnits = 1u << 18;
constexpr uint32_t kListUnits = 256;
// How deep a window manager may nest its client inside the frame.
constexpr int kFrameDepth = 4;
// Messages to the root that the window manager acts on.
constexpr uint32_t kToWindowManager = XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;

struct FreeDeleter {
    void operator()(void* p) const { std::free(p); }
};
template <typename T>
using XPtr = std::unique_ptr<T, FreeDeleter>;

std::vector<uint32_t> values32(const xcb_get_property_reply_t* r)
{
    if (!r || r->format != 32)
        return {};
    const auto* v = static_cast<const uint32_t*>(xcb_get_property_value(r));
    return std::vector<uint32_t>(v, v + xcb_get_property_value_length(r) / 4);
}

QByteArray bytes8(const xcb_get_property_reply_t* r)
{
    if (!r || r->format != 8)
        return {};
    QByteArray b(static_cast<const char*>(xcb_get_property_value(r)), xcb_get_property_value_length(r));
    while (b.endsWith('\0'))
        b.chop(1);
    return b;
}

bool contains(const std::vector<uint32_t>& values, uint32_t v)
{
    return std::find(values.begin(), values.end(), v) != values.end();
}

xcb_client_message_event_t message(xcb_window_t about, xcb_atom_t type, std::array<uint32_t, 5> data)
{
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = about;
    event.type = type;
    std::copy(data.begin(), data.end(), event.data.data32);
    return event;
}

} // namespace

struct X11Desktop::Link {
    xcb_connection_t* c = nullptr;
    int screen = 0;
    xcb_window_t root = XCB_NONE;
    xcb_ewmh_connection_t ewmh{};
    bool ewmhReady = false;
    xcb_atom_t wmState = XCB_NONE;
    xcb_atom_t wmDeleteWindow = XCB_NONE;
    xcb_atom_t wmChangeState = XCB_NONE;
    bool hasRes = false;
    bool hasXTest = false;
    Clock::time_point deadline;

    Link() = default;
    Link(const Link&) = delete;
    Link& operator=(const Link&) = delete;
    ~Link()
    {
        if (ewmhReady)
            xcb_ewmh_connection_wipe(&ewmh);
        if (c)
            xcb_disconnect(c);
    }

    bool connect(const QByteArray& display);
    bool alive() const { return c && !xcb_connection_has_error(c); }
    void* await(unsigned int sequence);
    template <typename Reply, typename Cookie>
    XPtr<Reply> reply(Cookie cookie)
    {
        return XPtr<Reply>(static_cast<Reply*>(await(cookie.sequence)));
    }
    XPtr<xcb_get_property_reply_t> property(xcb_window_t w, xcb_atom_t name, uint32_t units)
    {
        return reply<xcb_get_property_reply_t>(request(w, name, units));
    }
    xcb_get_property_cookie_t request(xcb_window_t w, xcb_atom_t name, uint32_t units)
    {
        return xcb_get_property(c, 0, w, name, XCB_GET_PROPERTY_TYPE_ANY, 0, units);
    }
    bool confirm(std::initializer_list<xcb_void_cookie_t> requests);
    void drain();

    std::vector<xcb_window_t> children(xcb_window_t w);
    std::vector<xcb_window_t> clientsOf(const std::vector<xcb_window_t>& tops);
    std::vector<qint64> declaredPids(const std::vector<xcb_window_t>& ws);
    std::vector<qint64> connectionPids(const std::vector<xcb_window_t>& ws);
    std::vector<qint64> pidsOf(const std::vector<xcb_window_t>& ws);
    bool hasProtocol(xcb_window_t w, xcb_atom_t protocol);
    bool hasWindowManager();
    bool exists(xcb_window_t w);
    xcb_void_cookie_t send(xcb_window_t to, uint32_t mask, xcb_window_t about, xcb_atom_t type,
                           std::array<uint32_t, 5> data);
    PingResult awaitPong(uint32_t token, unsigned int sent);
    xcb_keycode_t keycodeOf(char letter);
};

bool X11Desktop::Link::connect(const QByteArray& display)
{
    c = xcb_connect(display.isEmpty() ? nullptr : display.constData(), &screen);
    if (xcb_connection_has_error(c))
        return false;
    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(c));
    for (int i = 0; i < screen && it.rem; ++i)
        xcb_screen_next(&it);
    if (!it.rem)
        return false;
    root = it.data->root;

    xcb_prefetch_extension_data(c, &xcb_res_id);
    xcb_prefetch_extension_data(c, &xcb_test_id);
    xcb_intern_atom_cookie_t* ewmhCookies = xcb_ewmh_init_atoms(c, &ewmh);
    const std::array<const char*, 3> names = {"WM_STATE", "WM_DELETE_WINDOW", "WM_CHANGE_STATE"};
    const std::array<xcb_atom_t*, 3> targets = {&wmState, &wmDeleteWindow, &wmChangeState};
    std::array<xcb_intern_atom_cookie_t, 3> own{};
    for (std::size_t i = 0; i < names.size(); ++i)
        own[i] = xcb_intern_atom(c, 0, static_cast<uint16_t>(std::strlen(names[i])), names[i]);
    for (std::size_t i = 0; i < names.size(); ++i)
        if (const auto r = reply<xcb_intern_atom_reply_t>(own[i]))
            *targets[i] = r->atom;
    // Replies come in order: once ours are in, the EWMH ones and the extensions' are too, so
    // the calls below do not block.
    if (wmChangeState == XCB_NONE) {
        std::free(ewmhCookies);
        xcb_ewmh_connection_wipe(&ewmh);
        return false;
    }
    ewmhReady = xcb_ewmh_init_atoms_replies(&ewmh, ewmhCookies, nullptr) != 0;
    if (!ewmhReady)
        return false;
    const xcb_query_extension_reply_t* res = xcb_get_extension_data(c, &xcb_res_id);
    hasRes = res && res->present;
    if (hasRes)
        xcb_discard_reply(c, xcb_res_query_version(c, 1, 2).sequence);
    const xcb_query_extension_reply_t* test = xcb_get_extension_data(c, &xcb_test_id);
    hasXTest = test && test->present;
    return alive();
}

// The reply to `sequence`, or null on an error, a lost connection or when the deadline passes.
void* X11Desktop::Link::await(unsigned int sequence)
{
    xcb_flush(c);
    for (;;) {
        void* answer = nullptr;
        xcb_generic_error_t* error = nullptr;
        if (xcb_poll_for_reply(c, sequence, &answer, &error)) {
            std::free(error);
            return answer;
        }
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0 || xcb_connection_has_error(c)) {
            xcb_discard_reply(c, sequence);
            return nullptr;
        }
        pollfd p{xcb_get_file_descriptor(c), POLLIN, 0};
        ::poll(&p, 1, static_cast<int>(std::min<long long>(left, INT_MAX)));
    }
}

// Sends what is queued and waits for the server to have handled it (a round trip): false when
// it did not answer in time or refused one of the checked requests.
bool X11Desktop::Link::confirm(std::initializer_list<xcb_void_cookie_t> requests)
{
    const bool answered = reply<xcb_get_input_focus_reply_t>(xcb_get_input_focus(c)) != nullptr;
    bool ok = answered;
    for (const xcb_void_cookie_t& r : requests) {
        if (!answered) {
            xcb_discard_reply(c, r.sequence);
            continue;
        }
        void* none = nullptr;
        xcb_generic_error_t* error = nullptr;
        xcb_poll_for_reply(c, r.sequence, &none, &error);
        ok = ok && error == nullptr;
        std::free(error);
        std::free(none);
    }
    return ok;
}

// Errors of unchecked requests and the keyboard-mapping notices every client gets.
void X11Desktop::Link::drain()
{
    while (xcb_generic_event_t* e = xcb_poll_for_event(c))
        std::free(e);
}

// Bottom of the stack first, as the server lists them.
std::vector<xcb_window_t> X11Desktop::Link::children(xcb_window_t w)
{
    const auto tree = reply<xcb_query_tree_reply_t>(xcb_query_tree(c, w));
    if (!tree)
        return {};
    const xcb_window_t* first = xcb_query_tree_children(tree.get());
    return {first, first + xcb_query_tree_children_length(tree.get())};
}

// The window carrying WM_STATE under each top-level window; a window never managed (no window
// manager, override-redirect, helpers) is its own client. One round trip per level for all.
std::vector<xcb_window_t> X11Desktop::Link::clientsOf(const std::vector<xcb_window_t>& tops)
{
    // A frame holds dozens of decoration windows beside its client; the window manager's client
    // list says which child to ask first.
    const std::vector<uint32_t> listed = values32(property(root, ewmh._NET_CLIENT_LIST, kTextUnits).get());
    const std::unordered_set<xcb_window_t> managed(listed.begin(), listed.end());
    std::vector<xcb_window_t> clients(tops);
    std::vector<bool> found(tops.size(), false);
    std::vector<std::pair<std::size_t, xcb_window_t>> level;
    for (std::size_t i = 0; i < tops.size(); ++i)
        level.emplace_back(i, tops[i]);
    for (int depth = 0; depth < kFrameDepth && !level.empty(); ++depth) {
        std::vector<xcb_get_property_cookie_t> states;
        for (const auto& [top, w] : level)
            states.push_back(request(w, wmState, 0));
        for (std::size_t k = 0; k < level.size(); ++k) {
            const auto state = reply<xcb_get_property_reply_t>(states[k]);
            const std::size_t top = level[k].first;
            if (state && state->type != XCB_NONE && !found[top]) {
                found[top] = true;
                clients[top] = level[k].second;
            }
        }
        std::vector<std::pair<std::size_t, xcb_query_tree_cookie_t>> trees;
        for (const auto& [top, w] : level)
            if (!found[top])
                trees.emplace_back(top, xcb_query_tree(c, w));
        level.clear();
        for (const auto& [top, cookie] : trees) {
            const auto tree = reply<xcb_query_tree_reply_t>(cookie);
            if (!tree || found[top])
                continue;
            const xcb_window_t* kids = xcb_query_tree_children(tree.get());
            const int count = xcb_query_tree_children_length(tree.get());
            const bool anyListed = std::any_of(kids, kids + count, [&](xcb_window_t w) { return managed.contains(w); });
            for (int k = 0; k < count; ++k)
                if (!anyListed || managed.contains(kids[k]))
                    level.emplace_back(top, kids[k]);
        }
    }
    return clients;
}

// _NET_WM_PID: what the window says of itself; 0 when it says nothing.
std::vector<qint64> X11Desktop::Link::declaredPids(const std::vector<xcb_window_t>& ws)
{
    std::vector<xcb_get_property_cookie_t> cookies;
    for (xcb_window_t w : ws)
        cookies.push_back(request(w, ewmh._NET_WM_PID, 1));
    std::vector<qint64> pids;
    for (const xcb_get_property_cookie_t& cookie : cookies) {
        const std::vector<uint32_t> v = values32(reply<xcb_get_property_reply_t>(cookie).get());
        pids.push_back(v.empty() ? 0 : v[0]);
    }
    return pids;
}

// The pid of the connection that created each window, from the X-Resource extension; 0 for
// remote clients and servers without it.
std::vector<qint64> X11Desktop::Link::connectionPids(const std::vector<xcb_window_t>& ws)
{
    std::vector<qint64> pids(ws.size(), 0);
    if (!hasRes)
        return pids;
    std::vector<xcb_res_query_client_ids_cookie_t> cookies;
    for (xcb_window_t w : ws) {
        const xcb_res_client_id_spec_t wanted{w, XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID};
        cookies.push_back(xcb_res_query_client_ids(c, 1, &wanted));
    }
    for (std::size_t i = 0; i < ws.size(); ++i) {
        const auto r = reply<xcb_res_query_client_ids_reply_t>(cookies[i]);
        if (!r)
            continue;
        for (auto it = xcb_res_query_client_ids_ids_iterator(r.get()); it.rem; xcb_res_client_id_value_next(&it))
            if ((it.data->spec.mask & XCB_RES_CLIENT_ID_MASK_LOCAL_CLIENT_PID) &&
                xcb_res_client_id_value_value_length(it.data) >= 1)
                pids[i] = *xcb_res_client_id_value_value(it.data);
    }
    return pids;
}

std::vector<qint64> X11Desktop::Link::pidsOf(const std::vector<xcb_window_t>& ws)
{
    std::vector<qint64> pids = declaredPids(ws);
    std::vector<xcb_window_t> silent;
    for (std::size_t i = 0; i < ws.size(); ++i)
        if (pids[i] == 0)
            silent.push_back(ws[i]);
    if (silent.empty())
        return pids;
    const std::vector<qint64> fromServer = connectionPids(silent);
    for (std::size_t i = 0, k = 0; i < ws.size(); ++i)
        if (pids[i] == 0)
            pids[i] = fromServer[k++];
    return pids;
}

bool X11Desktop::Link::hasProtocol(xcb_window_t w, xcb_atom_t protocol)
{
    return contains(values32(property(w, ewmh.WM_PROTOCOLS, kListUnits).get()), protocol);
}

bool X11Desktop::Link::hasWindowManager()
{
    const std::vector<uint32_t> onRoot = values32(property(root, ewmh._NET_SUPPORTING_WM_CHECK, 1).get());
    if (onRoot.empty() || onRoot[0] == XCB_NONE)
        return false;
    // A window manager that died leaves the root's property behind; its check window goes with it.
    const std::vector<uint32_t> onCheck = values32(property(onRoot[0], ewmh._NET_SUPPORTING_WM_CHECK, 1).get());
    return !onCheck.empty() && onCheck[0] == onRoot[0];
}

bool X11Desktop::Link::exists(xcb_window_t w)
{
    return w != XCB_NONE && reply<xcb_get_window_attributes_reply_t>(xcb_get_window_attributes(c, w)) != nullptr;
}

xcb_void_cookie_t X11Desktop::Link::send(xcb_window_t to, uint32_t mask, xcb_window_t about, xcb_atom_t type,
                                         std::array<uint32_t, 5> data)
{
    const xcb_client_message_event_t event = message(about, type, data);
    return xcb_send_event_checked(c, 0, to, mask, reinterpret_cast<const char*>(&event));
}

// Reads events until the answer carrying `token` comes back to the root. Anything else,
// answers to earlier pings included, is dropped.
PingResult X11Desktop::Link::awaitPong(uint32_t token, unsigned int sent)
{
    xcb_flush(c);
    for (;;) {
        while (xcb_generic_event_t* raw = xcb_poll_for_event(c)) {
            const XPtr<xcb_generic_event_t> event(raw);
            const uint8_t kind = event->response_type & 0x7f;
            if (kind == 0 && reinterpret_cast<const xcb_generic_error_t*>(raw)->full_sequence == sent)
                return PingResult::NotSupported; // the window is gone
            if (kind != XCB_CLIENT_MESSAGE)
                continue;
            const auto* m = reinterpret_cast<const xcb_client_message_event_t*>(raw);
            if (m->type == ewmh.WM_PROTOCOLS && m->format == 32 && m->data.data32[0] == ewmh._NET_WM_PING &&
                m->data.data32[1] == token)
                return PingResult::Answered;
        }
        if (xcb_connection_has_error(c))
            return PingResult::NotSupported;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0)
            return PingResult::NoAnswer;
        pollfd p{xcb_get_file_descriptor(c), POLLIN, 0};
        ::poll(&p, 1, static_cast<int>(std::min<long long>(left, INT_MAX)));
    }
}

// The key that types `letter` without shift; 0 when the keyboard has none.
xcb_keycode_t X11Desktop::Link::keycodeOf(char letter)
{
    const auto wanted = static_cast<xcb_keysym_t>(std::tolower(static_cast<unsigned char>(letter)));
    if (wanted < 0x20 || wanted > 0x7e) // outside these, keysyms are not character codes
        return 0;
    const xcb_setup_t* setup = xcb_get_setup(c);
    const int count = setup->max_keycode - setup->min_keycode + 1;
    const auto map = reply<xcb_get_keyboard_mapping_reply_t>(
        xcb_get_keyboard_mapping(c, setup->min_keycode, static_cast<uint8_t>(count)));
    if (!map || map->keysyms_per_keycode == 0)
        return 0;
    const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(map.get());
    const int perKey = map->keysyms_per_keycode;
    for (int column = 0; column < perKey; ++column)
        for (int k = 0; k < count; ++k)
            if (syms[k * perKey + column] == wanted)
                return static_cast<xcb_keycode_t>(setup->min_keycode + k);
    return 0;
}

X11Desktop::X11Desktop(const QString& display)
    : m_x(std::make_unique<Link>()), m_lastToken(QRandomGenerator::global()->generate())
{
    m_x->deadline = Clock::now() + std::chrono::milliseconds(kCallBudgetMs);
    if (!m_x->connect(display.toLocal8Bit()))
        m_x.reset();
}

X11Desktop::~X11Desktop() = default;

std::unique_ptr<Desktop> X11Desktop::open(const QString& display)
{
    auto desktop = std::make_unique<X11Desktop>(display);
    if (desktop->connected())
        return desktop;
    return std::make_unique<NoDesktop>();
}

bool X11Desktop::connected() const
{
    return m_x && m_x->alive();
}

bool X11Desktop::begin(int budgetMs)
{
    if (!connected())
        return false;
    m_x->drain();
    m_x->deadline = Clock::now() + std::chrono::milliseconds(std::max(budgetMs, 0));
    return true;
}

std::vector<TopLevelWindow> X11Desktop::windows()
{
    if (!begin(kCallBudgetMs))
        return {};
    Link& x = *m_x;
    std::vector<xcb_window_t> tops = x.children(x.root);
    std::reverse(tops.begin(), tops.end());
    std::vector<xcb_get_window_attributes_cookie_t> attributes;
    for (xcb_window_t w : tops)
        attributes.push_back(xcb_get_window_attributes(x.c, w));
    const std::vector<xcb_window_t> clients = x.clientsOf(tops);

    struct Asked {
        xcb_get_property_cookie_t wmClass, netName, name, type, transientFor;
    };
    std::vector<Asked> asked;
    for (xcb_window_t w : clients)
        asked.push_back({x.request(w, XCB_ATOM_WM_CLASS, kListUnits), x.request(w, x.ewmh._NET_WM_NAME, kTextUnits),
                         x.request(w, XCB_ATOM_WM_NAME, kTextUnits), x.request(w, x.ewmh._NET_WM_WINDOW_TYPE, kListUnits),
                         x.request(w, XCB_ATOM_WM_TRANSIENT_FOR, 1)});

    std::vector<TopLevelWindow> list;
    for (std::size_t i = 0; i < tops.size(); ++i) {
        // Every reply is taken, kept or not, so none is left queued.
        const auto attr = x.reply<xcb_get_window_attributes_reply_t>(attributes[i]);
        const auto wmClass = x.reply<xcb_get_property_reply_t>(asked[i].wmClass);
        const auto netName = x.reply<xcb_get_property_reply_t>(asked[i].netName);
        const auto name = x.reply<xcb_get_property_reply_t>(asked[i].name);
        const auto type = x.reply<xcb_get_property_reply_t>(asked[i].type);
        const auto transientFor = x.reply<xcb_get_property_reply_t>(asked[i].transientFor);
        const QByteArray classText = bytes8(wmClass.get());
        if (!attr || (attr->map_state == XCB_MAP_STATE_UNMAPPED && classText.isEmpty()))
            continue; // gone meanwhile, or a toolkit's hidden helper
        TopLevelWindow win;
        win.id = clients[i];
        win.className = QString::fromLatin1(classText.split('\0').value(1));
        win.title = QString::fromUtf8(bytes8(netName.get()));
        if (win.title.isEmpty()) {
            const QByteArray old = bytes8(name.get());
            win.title = name && name->type == x.ewmh.UTF8_STRING ? QString::fromUtf8(old) : QString::fromLatin1(old);
        }
        const std::vector<uint32_t> parent = values32(transientFor.get());
        win.parent = parent.empty() ? 0 : parent[0];
        win.dialog = contains(values32(type.get()), x.ewmh._NET_WM_WINDOW_TYPE_DIALOG) || win.parent != 0;
        list.push_back(win);
    }

    std::vector<xcb_window_t> ids;
    for (const TopLevelWindow& w : list)
        ids.push_back(w.id);
    const std::vector<qint64> pids = x.pidsOf(ids);
    std::unordered_map<WindowId, qint64> pidOf;
    for (std::size_t i = 0; i < list.size(); ++i)
        pidOf[list[i].id] = list[i].pid = pids[i];
    std::vector<xcb_window_t> unlisted;
    for (const TopLevelWindow& w : list)
        if (w.parent != 0 && !pidOf.contains(w.parent))
            unlisted.push_back(w.parent);
    std::sort(unlisted.begin(), unlisted.end());
    unlisted.erase(std::unique(unlisted.begin(), unlisted.end()), unlisted.end());
    const std::vector<qint64> parentPids = x.pidsOf(unlisted);
    for (std::size_t i = 0; i < unlisted.size(); ++i)
        pidOf[unlisted[i]] = parentPids[i];
    for (TopLevelWindow& w : list)
        if (w.parent != 0)
            w.parentPid = pidOf[w.parent];
    return list;
}

bool X11Desktop::closeWindow(WindowId id)
{
    if (!begin(kCallBudgetMs) || !m_x->hasProtocol(id, m_x->wmDeleteWindow))
        return false;
    return m_x->confirm({m_x->send(id, XCB_EVENT_MASK_NO_EVENT, id, m_x->ewmh.WM_PROTOCOLS,
                                   {m_x->wmDeleteWindow, XCB_CURRENT_TIME, 0, 0, 0})});
}

bool X11Desktop::quitWindow(WindowId id)
{
    return closeWindow(id); // X has no quit message
}

// Only a client window of that process: the frame around it belongs to the window manager,
// and killing the frame's connection would kill the window manager.
bool X11Desktop::isOwnedClient(WindowId id, qint64 ownerPid)
{
    Link& x = *m_x;
    if (ownerPid <= 0 || id == XCB_NONE || id == x.root)
        return false;
    const xcb_get_property_cookie_t stateCookie = x.request(id, x.wmState, 0);
    const xcb_query_tree_cookie_t treeCookie = xcb_query_tree(x.c, id);
    const auto state = x.reply<xcb_get_property_reply_t>(stateCookie);
    const auto tree = x.reply<xcb_query_tree_reply_t>(treeCookie);
    if (!tree)
        return false;
    const bool managed = state && state->type != XCB_NONE;
    if (!managed && (tree->parent != x.root || x.hasWindowManager()))
        return false;
    // What the window claims must hold, and so must the server's word when it has one.
    const qint64 connection = x.connectionPids({id})[0];
    const qint64 declared = x.declaredPids({id})[0];
    return (declared ? declared : connection) == ownerPid && (connection == 0 || connection == ownerPid);
}

bool X11Desktop::destroyWindow(WindowId id, qint64 ownerPid)
{
    if (!begin(kCallBudgetMs) || !isOwnedClient(id, ownerPid))
        return false;
    return m_x->confirm({xcb_destroy_window_checked(m_x->c, id)});
}

bool X11Desktop::killClient(WindowId id, qint64 ownerPid)
{
    if (!begin(kCallBudgetMs) || !isOwnedClient(id, ownerPid))
        return false;
    return m_x->confirm({xcb_kill_client_checked(m_x->c, id)});
}

PingResult X11Desktop::ping(WindowId id, int timeoutMs)
{
    if (!begin(timeoutMs) || !m_x->hasProtocol(id, m_x->ewmh._NET_WM_PING))
        return PingResult::NotSupported;
    Link& x = *m_x;
    // Qt answers with StructureNotify on the root, the EWMH text names SubstructureNotify.
    // Listen only while waiting, so that the root's traffic does not pile up between pings.
    const uint32_t listen = XCB_EVENT_MASK_STRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(x.c, x.root, XCB_CW_EVENT_MASK, &listen);
    m_lastToken = m_lastToken + 1 == XCB_CURRENT_TIME ? 1 : m_lastToken + 1;
    const xcb_client_message_event_t ping =
        message(id, x.ewmh.WM_PROTOCOLS, {x.ewmh._NET_WM_PING, m_lastToken, id, 0, 0});
    // Unchecked: a failure comes back as an event, in order with the answer.
    const xcb_void_cookie_t sent =
        xcb_send_event(x.c, 0, id, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&ping));
    const PingResult result = x.awaitPong(m_lastToken, sent.sequence);
    const uint32_t quiet = XCB_EVENT_MASK_NO_EVENT;
    xcb_change_window_attributes(x.c, x.root, XCB_CW_EVENT_MASK, &quiet);
    xcb_flush(x.c);
    return result;
}

bool X11Desktop::showWindow(WindowId id, ShowMode mode)
{
    if (!begin(kCallBudgetMs) || !m_x->exists(id))
        return false;
    Link& x = *m_x;
    const bool managed = x.hasWindowManager();
    if (mode == ShowMode::Normal) // a window manager takes the map as a request to restore it
        return x.confirm({xcb_map_window_checked(x.c, id)});
    if (!managed)
        return x.confirm({xcb_unmap_window_checked(x.c, id)});
    if (mode == ShowMode::Minimized)
        return x.confirm({x.send(x.root, kToWindowManager, id, x.wmChangeState, {XCB_ICCCM_WM_STATE_ICONIC, 0, 0, 0, 0})});
    // Hidden is withdrawn: off the screen and off the taskbar, where an iconified window would
    // stay. The unmap alone says nothing of a window that is iconified already (unmapped), so
    // the window manager is told as well.
    std::array<char, 32> notice{};
    xcb_unmap_notify_event_t unmapped{};
    unmapped.response_type = XCB_UNMAP_NOTIFY;
    unmapped.event = x.root;
    unmapped.window = id;
    std::memcpy(notice.data(), &unmapped, sizeof unmapped);
    return x.confirm({xcb_unmap_window_checked(x.c, id), xcb_send_event_checked(x.c, 0, x.root, kToWindowManager, notice.data())});
}

bool X11Desktop::activate(WindowId id)
{
    if (!begin(kCallBudgetMs) || !m_x->exists(id))
        return false;
    Link& x = *m_x;
    if (x.hasWindowManager())
        return x.confirm({xcb_ewmh_request_change_active_window(&x.ewmh, x.screen, id, XCB_EWMH_CLIENT_SOURCE_TYPE_OTHER,
                                                                XCB_CURRENT_TIME, XCB_NONE)});
    const uint32_t above = XCB_STACK_MODE_ABOVE;
    return x.confirm({xcb_configure_window_checked(x.c, id, XCB_CONFIG_WINDOW_STACK_MODE, &above),
                      xcb_set_input_focus_checked(x.c, XCB_INPUT_FOCUS_POINTER_ROOT, id, XCB_CURRENT_TIME)});
}

bool X11Desktop::demandAttention(WindowId id)
{
    // Without a window manager nobody would show it.
    if (!begin(kCallBudgetMs) || !m_x->exists(id) || !m_x->hasWindowManager())
        return false;
    Link& x = *m_x;
    return x.confirm({xcb_ewmh_request_change_wm_state(&x.ewmh, x.screen, id, XCB_EWMH_WM_STATE_ADD,
                                                       x.ewmh._NET_WM_STATE_DEMANDS_ATTENTION, XCB_NONE,
                                                       XCB_EWMH_CLIENT_SOURCE_TYPE_OTHER)});
}

bool X11Desktop::sendKey(WindowId id, char letter)
{
    if (!begin(kCallBudgetMs) || !m_x->hasXTest)
        return false;
    Link& x = *m_x;
    const xcb_keycode_t key = x.keycodeOf(letter);
    if (key == 0)
        return false;
    // Only once the window has the focus: the key must not land in whichever window had it.
    if (!x.confirm({xcb_set_input_focus_checked(x.c, XCB_INPUT_FOCUS_POINTER_ROOT, id, XCB_CURRENT_TIME)}))
        return false;
    return x.confirm({xcb_test_fake_input_checked(x.c, XCB_KEY_PRESS, key, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0),
                      xcb_test_fake_input_checked(x.c, XCB_KEY_RELEASE, key, XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0)});
}
