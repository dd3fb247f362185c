// A stand-in application for the closer's tests: opens one top-level window per argument and
// destroys a window when it is asked to close with WM_DELETE_WINDOW, as a close button would
// make it do. Ends when its last window is gone or the display goes away.
//
//   kestrel-closer-test-client FLAGS:TITLE ...
//     d  the window lists WM_DELETE_WINDOW in WM_PROTOCOLS
//     u  the title is set as _NET_WM_NAME (UTF-8)
//     l  the title is set as WM_NAME (Latin-1 STRING)
//     k  the window stays when asked to close, as an editor asking "Save changes?" does
//
// Prints "ready ID..." (decimal window ids, in argument order) once every window is mapped,
// "closed ID" for each window it was asked to close and "kept ID" for each that stayed.
#include <xcb/xcb.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

xcb_atom_t atom(xcb_connection_t *c, const char *name)
{
    const auto cookie = xcb_intern_atom(c, 0, static_cast<uint16_t>(std::strlen(name)), name);
    xcb_intern_atom_reply_t *reply = xcb_intern_atom_reply(c, cookie, nullptr);
    const xcb_atom_t a = reply ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
    std::free(reply);
    return a;
}

void setProperty(xcb_connection_t *c, xcb_window_t w, xcb_atom_t name, xcb_atom_t type,
                 uint8_t format, uint32_t length, const void *data)
{
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, w, name, type, format, length, data);
}

} // namespace

int main(int argc, char **argv)
{
    xcb_connection_t *c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(c)) {
        std::fprintf(stderr, "test client: no display\n");
        return 2;
    }
    xcb_screen_t *screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    const xcb_atom_t protocols = atom(c, "WM_PROTOCOLS");
    const xcb_atom_t deleteWindow = atom(c, "WM_DELETE_WINDOW");
    const xcb_atom_t netWmName = atom(c, "_NET_WM_NAME");
    const xcb_atom_t netWmPid = atom(c, "_NET_WM_PID");
    const xcb_atom_t utf8 = atom(c, "UTF8_STRING");
    static const char wmClass[] = "kestrel-test-client\0KestrelTestClient";
    const uint32_t pid = static_cast<uint32_t>(getpid());

    std::vector<xcb_window_t> windows;
    std::set<xcb_window_t> keep;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const auto colon = arg.find(':');
        const std::string flags = arg.substr(0, colon);
        const std::string title =
            colon == std::string::npos ? std::string() : arg.substr(colon + 1);
        const xcb_window_t w = xcb_generate_id(c);
        const uint32_t mask = XCB_EVENT_MASK_STRUCTURE_NOTIFY;
        xcb_create_window(c, XCB_COPY_FROM_PARENT, w, screen->root, 10 * i, 10 * i, 120, 80, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, XCB_CW_EVENT_MASK,
                          &mask);
        const auto length = static_cast<uint32_t>(title.size());
        if (flags.find('u') != std::string::npos)
            setProperty(c, w, netWmName, utf8, 8, length, title.data());
        if (flags.find('l') != std::string::npos)
            setProperty(c, w, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8, length, title.data());
        if (flags.find('d') != std::string::npos)
            setProperty(c, w, protocols, XCB_ATOM_ATOM, 32, 1, &deleteWindow);
        setProperty(c, w, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 8, sizeof wmClass, wmClass);
        setProperty(c, w, netWmPid, XCB_ATOM_CARDINAL, 32, 1, &pid);
        xcb_map_window(c, w);
        windows.push_back(w);
        if (flags.find('k') != std::string::npos)
            keep.insert(w);
    }
    xcb_flush(c);

    std::set<xcb_window_t> unmapped(windows.begin(), windows.end());
    std::set<xcb_window_t> open(windows.begin(), windows.end());
    bool announced = false;
    while (!open.empty()) {
        if (!announced && unmapped.empty()) {
            std::printf("ready");
            for (const xcb_window_t w : windows)
                std::printf(" %u", w);
            std::printf("\n");
            std::fflush(stdout);
            announced = true;
        }
        xcb_generic_event_t *event = xcb_wait_for_event(c);
        if (!event)
            break;
        switch (event->response_type & 0x7f) {
        case XCB_MAP_NOTIFY:
            unmapped.erase(reinterpret_cast<xcb_map_notify_event_t *>(event)->window);
            break;
        case XCB_DESTROY_NOTIFY:
            open.erase(reinterpret_cast<xcb_destroy_notify_event_t *>(event)->window);
            break;
        case XCB_CLIENT_MESSAGE: {
            const auto *m = reinterpret_cast<xcb_client_message_event_t *>(event);
            if (m->type == protocols && m->data.data32[0] == deleteWindow &&
                keep.count(m->window)) {
                std::printf("kept %u\n", m->window);
                std::fflush(stdout);
            } else if (m->type == protocols && m->data.data32[0] == deleteWindow) {
                std::printf("closed %u\n", m->window);
                std::fflush(stdout);
                xcb_destroy_window(c, m->window);
                xcb_flush(c);
            }
            break;
        }
        default:
            break;
        }
        std::free(event);
    }
    xcb_disconnect(c);
    return 0;
}
