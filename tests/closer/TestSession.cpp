/*
 * Gives a test its own X connection, with which it can open windows, watch what is asked of them
 * and play a small window manager. The constructor looks up the atoms and selects events on the
 * root window, and the other methods rely on both. Requests go out directly, but incoming events
 * are handled only in pump(), which fills the recorded lists and keeps the published client list
 * current. A test therefore calls pump() before it reads those lists. Check isConnected() first,
 * as a failed connection leaves the root and atoms at zero.
 */
#include "TestSession.h"

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <unistd.h>

namespace {

// xcb hands out replies allocated with malloc, so they must be released with free() and not with
// delete, which unique_ptr would use by default.
template <typename T> struct FreeDeleter
{
    void operator()(T *p) const { std::free(p); }
};
template <typename T> using Reply = std::unique_ptr<T, FreeDeleter<T>>;

} // namespace

struct TestSession::Private
{
    xcb_connection_t *c = nullptr;
    xcb_window_t root = 0;
    xcb_atom_t protocols = 0, deleteWindow = 0, netWmPid = 0, netWmName = 0, utf8 = 0;
    xcb_atom_t supported = 0, check = 0, clientListAtom = 0, closeWindow = 0;
    QList<quint32> ownWindows;
    QList<quint32> clients;
    QList<quint32> closeRequests;
    QList<quint32> ownDeletes;
    bool manager = false;

    // The 0 asks the server to create the atom when it does not exist yet, so the names work on a
    // fresh server that has had no window manager. A failed request gives XCB_ATOM_NONE.
    xcb_atom_t atom(const char *name) const
    {
        const auto cookie = xcb_intern_atom(c, 0, static_cast<uint16_t>(std::strlen(name)), name);
        Reply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(c, cookie, nullptr));
        return reply ? reply->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
    }

    // The server has handled every request sent so far.
    void sync() const
    {
        // The reply itself is of no interest. The server handles one connection's requests in
        // order, so once this answer is here the earlier ones have taken effect.
        Reply<xcb_get_input_focus_reply_t> reply(
            xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
    }

    // Replaces the whole property, so an empty list is published as a property of length zero and
    // not left at its former content. The flush is needed because xcb only buffers the request.
    void publishClientList()
    {
        xcb_change_property(c, XCB_PROP_MODE_REPLACE, root, clientListAtom, XCB_ATOM_WINDOW, 32,
                            static_cast<uint32_t>(clients.size()), clients.constData());
        xcb_flush(c);
    }

    void sendDelete(xcb_window_t window)
    {
        xcb_client_message_event_t event{};
        event.response_type = XCB_CLIENT_MESSAGE;
        event.format = 32;
        event.window = window;
        event.type = protocols;
        event.data.data32[0] = deleteWindow;
        // With an empty event mask, the server delivers the message to the client that created the
        // window, whatever events that client has selected.
        xcb_send_event(c, 0, window, XCB_EVENT_MASK_NO_EVENT,
                       reinterpret_cast<const char *>(&event));
        xcb_flush(c);
    }
};

TestSession::TestSession(const QString &display) : d(std::make_unique<Private>())
{
    // xcb_connect returns an object even on failure, so the error has to be queried, and the
    // destructor must disconnect in either case.
    d->c = xcb_connect(display.toLocal8Bit().constData(), nullptr);
    if (xcb_connection_has_error(d->c))
        return;
    d->root = xcb_setup_roots_iterator(xcb_get_setup(d->c)).data->root;
    d->protocols = d->atom("WM_PROTOCOLS");
    d->deleteWindow = d->atom("WM_DELETE_WINDOW");
    d->netWmPid = d->atom("_NET_WM_PID");
    d->netWmName = d->atom("_NET_WM_NAME");
    d->utf8 = d->atom("UTF8_STRING");
    d->supported = d->atom("_NET_SUPPORTED");
    d->check = d->atom("_NET_SUPPORTING_WM_CHECK");
    d->clientListAtom = d->atom("_NET_CLIENT_LIST");
    d->closeWindow = d->atom("_NET_CLOSE_WINDOW");
    // Close requests to the root and the ends of windows arrive here.
    const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(d->c, d->root, XCB_CW_EVENT_MASK, &mask);
    // Waits until the event mask is in force, so that nothing that happens after construction is
    // missed.
    d->sync();
}

TestSession::~TestSession()
{
    if (isConnected() && d->manager) {
        for (const xcb_atom_t a : {d->supported, d->check, d->clientListAtom})
            xcb_delete_property(d->c, d->root, a);
        // The round trip also sends out the buffered deletions, which would otherwise be lost when
        // the connection closes.
        d->sync();
    }
    // Our windows go with the connection.
    xcb_disconnect(d->c);
}

bool TestSession::isConnected() const
{
    return xcb_connection_has_error(d->c) == 0;
}

quint32 TestSession::openOwnWindow(const QByteArray &title)
{
    const xcb_window_t w = xcb_generate_id(d->c);
    xcb_create_window(d->c, XCB_COPY_FROM_PARENT, w, d->root, 0, 0, 100, 60, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, 0, nullptr);
    // The window carries this process's id, by which a closer can recognise it as one to leave
    // open.
    const uint32_t pid = static_cast<uint32_t>(getpid());
    xcb_change_property(d->c, XCB_PROP_MODE_REPLACE, w, d->netWmPid, XCB_ATOM_CARDINAL, 32, 1,
                        &pid);
    xcb_change_property(d->c, XCB_PROP_MODE_REPLACE, w, d->netWmName, d->utf8, 8,
                        static_cast<uint32_t>(title.size()), title.constData());
    xcb_change_property(d->c, XCB_PROP_MODE_REPLACE, w, d->protocols, XCB_ATOM_ATOM, 32, 1,
                        &d->deleteWindow);
    xcb_map_window(d->c, w);
    // On return the window and its properties exist on the server, so another client started next
    // will find them.
    d->sync();
    d->ownWindows.append(w);
    return w;
}

void TestSession::actAsWindowManager(const QList<quint32> &clients)
{
    d->manager = true;
    const xcb_window_t checkWindow = xcb_generate_id(d->c);
    xcb_create_window(d->c, XCB_COPY_FROM_PARENT, checkWindow, d->root, -10, -10, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
    // The check window names itself in the same property as the root does. Clients compare the two
    // to tell a running window manager from a leftover root property.
    xcb_change_property(d->c, XCB_PROP_MODE_REPLACE, checkWindow, d->check, XCB_ATOM_WINDOW, 32, 1,
                        &checkWindow);
    xcb_change_property(d->c, XCB_PROP_MODE_REPLACE, d->root, d->check, XCB_ATOM_WINDOW, 32, 1,
                        &checkWindow);
    const xcb_atom_t supported[] = {d->clientListAtom, d->closeWindow};
    xcb_change_property(d->c, XCB_PROP_MODE_REPLACE, d->root, d->supported, XCB_ATOM_ATOM, 32, 2,
                        supported);
    d->clients = clients;
    d->publishClientList();
    d->sync();
}

// Takes what is queued and returns without waiting, so a test has to call it repeatedly while it
// expects something.
void TestSession::pump()
{
    while (xcb_generic_event_t *event = xcb_poll_for_event(d->c)) {
        // The top bit marks events sent by another client. Client messages arrive that way, as 33
        // + 128 = 161, and would match no case without the mask.
        switch (event->response_type & 0x7f) {
        case XCB_CLIENT_MESSAGE: {
            const auto *m = reinterpret_cast<const xcb_client_message_event_t *>(event);
            // The message goes to the root window but names the window to be closed. Without the
            // manager role the request is only recorded.
            if (m->type == d->closeWindow) {
                d->closeRequests.append(m->window);
                if (d->manager)
                    d->sendDelete(m->window);
            } else if (m->type == d->protocols && m->data.data32[0] == d->deleteWindow &&
                       d->ownWindows.contains(m->window)) {
                // Only noted: our window stays open, so a test can see that it was asked.
                d->ownDeletes.append(m->window);
            }
            break;
        }
        case XCB_DESTROY_NOTIFY: {
            const auto *e = reinterpret_cast<const xcb_destroy_notify_event_t *>(event);
            // The list is published again only when a listed window has gone; other windows' ends
            // leave the property alone.
            if (d->manager && d->clients.removeAll(e->window) > 0)
                d->publishClientList();
            break;
        }
        default:
            break;
        }
        std::free(event);
    }
}

// Asks the server at that moment, independently of pump(). An unknown window gives an error and no
// reply. A lost connection gives no reply either and so also counts as not existing.
bool TestSession::windowExists(quint32 window) const
{
    xcb_generic_error_t *error = nullptr;
    Reply<xcb_get_window_attributes_reply_t> reply(
        xcb_get_window_attributes_reply(d->c, xcb_get_window_attributes(d->c, window), &error));
    std::free(error);
    return reply != nullptr;
}

QList<quint32> TestSession::closeRequests() const
{
    return d->closeRequests;
}

QList<quint32> TestSession::ownDeleteRequests() const
{
    return d->ownDeletes;
}

QList<quint32> TestSession::clientList() const
{
    return d->clients;
}
