/*
 * Lists, describes and closes top-level windows over an xcb connection. connect comes first: it
 * looks up the atoms, asks for events on the root window and settles once whether a live window
 * manager offers a client list and takes close requests. topLevelWindows gets its ids from that
 * list or from a walk down the window tree, then reads each window's properties. Windows can
 * vanish between two requests, so a failed read counts as a missing property. Close requests are
 * sent without waiting for an answer; waitForChange sleeps until the server reports something.
 */
#include "closer/XcbWindowSystem.h"

#include <QByteArray>
#include <QVector>

#include <xcb/xcb.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <poll.h>

namespace {

// The values index both kAtomNames and Private::atoms, so a new atom needs the same place here and
// in kAtomNames. AtomCount must stay last, as it sizes both arrays; a forgotten name would leave a
// null pointer for strlen.
enum Atom
{
    NetSupported,
    NetSupportingWmCheck,
    NetClientList,
    NetCloseWindow,
    NetWmPid,
    NetWmName,
    NetWmWindowType,
    NetWmWindowTypeDesktop,
    NetWmWindowTypeDock,
    Utf8String,
    WmProtocols,
    WmDeleteWindow,
    WmState,
    AtomCount
};

constexpr std::array<const char *, AtomCount> kAtomNames = {
    "_NET_SUPPORTED",
    "_NET_SUPPORTING_WM_CHECK",
    "_NET_CLIENT_LIST",
    "_NET_CLOSE_WINDOW",
    "_NET_WM_PID",
    "_NET_WM_NAME",
    "_NET_WM_WINDOW_TYPE",
    "_NET_WM_WINDOW_TYPE_DESKTOP",
    "_NET_WM_WINDOW_TYPE_DOCK",
    "UTF8_STRING",
    "WM_PROTOCOLS",
    "WM_DELETE_WINDOW",
    "WM_STATE",
};

// _NET_CLOSE_WINDOW's source indication for a request on the user's behalf.
constexpr quint32 kSourceUserAction = 2;
// Frames of reparenting window managers hold the client one or two levels down.
constexpr int kFrameDepth = 3;
// Far more than any property the closer reads; in 32-bit units.
constexpr quint32 kMaxPropertyLength = 1 << 16;

// xcb allocates replies with malloc, so they must go back through free, not delete.
template <typename T> struct FreeDeleter
{
    void operator()(T *p) const { std::free(p); }
};
template <typename T> using Reply = std::unique_ptr<T, FreeDeleter<T>>;

struct Property
{
    // XCB_ATOM_NONE stands for a property that is absent or could not be read.
    xcb_atom_t type = XCB_ATOM_NONE;
    quint8 format = 0;
    QByteArray bytes;

    bool exists() const { return type != XCB_ATOM_NONE; }
    QVector<quint32> values32() const
    {
        QVector<quint32> values;
        // A property of another format yields no values, so callers treat it like a missing one.
        if (format != 32)
            return values;
        // The protocol sends 32-bit items as four bytes each, in the byte order of this client.
        // The division drops an incomplete tail: 10 bytes give two values.
        const auto n = bytes.size() / 4;
        values.resize(n);
        std::memcpy(values.data(), bytes.constData(), static_cast<size_t>(n) * 4);
        return values;
    }
};

} // namespace

struct XcbWindowSystem::Private
{
    xcb_connection_t *connection = nullptr;
    xcb_window_t root = XCB_WINDOW_NONE;
    std::array<xcb_atom_t, AtomCount> atoms{};
    bool managerCloses = false;
    bool clientList = false;

    // The early returns in connect end here as well. xcb_connect returns an object even when it
    // fails, and that one also has to be released with xcb_disconnect.
    ~Private()
    {
        if (connection)
            xcb_disconnect(connection);
    }

    // Blocks until the server answers. If the property exists with a type other than the one asked
    // for, the server returns its real type and no data, so exists() is true while bytes is empty.
    // The error, for instance for a destroyed window, is collected only to be freed.
    Property property(xcb_window_t window, xcb_atom_t name, xcb_atom_t type = XCB_ATOM_ANY) const
    {
        const auto cookie =
            xcb_get_property(connection, 0, window, name, type, 0, kMaxPropertyLength);
        xcb_generic_error_t *error = nullptr;
        Reply<xcb_get_property_reply_t> reply(xcb_get_property_reply(connection, cookie, &error));
        std::free(error);
        Property p;
        if (!reply || reply->type == XCB_ATOM_NONE)
            return p;
        p.type = reply->type;
        p.format = reply->format;
        p.bytes = QByteArray(static_cast<const char *>(xcb_get_property_value(reply.get())),
                             xcb_get_property_value_length(reply.get()));
        return p;
    }

    // Returns 0 for a missing or empty property. That is unambiguous for window ids, as 0 is no
    // window.
    quint32 firstValue(xcb_window_t window, xcb_atom_t name, xcb_atom_t type) const
    {
        const QVector<quint32> values = property(window, name, type).values32();
        return values.isEmpty() ? 0 : values.front();
    }

    // The window manager is alive when its check window names itself too; a stale
    // property left by one that died does not count.
    bool managerRunning() const
    {
        const quint32 check = firstValue(root, atoms[NetSupportingWmCheck], XCB_ATOM_WINDOW);
        return check != 0 &&
               firstValue(check, atoms[NetSupportingWmCheck], XCB_ATOM_WINDOW) == check;
    }

    struct Attributes
    {
        bool viewable = false;
        bool overrideRedirect = false;
    };
    // An empty result means the window is gone or the request failed; topLevelWindows uses this as
    // its test of existence.
    std::optional<Attributes> attributes(xcb_window_t window) const
    {
        const auto cookie = xcb_get_window_attributes(connection, window);
        xcb_generic_error_t *error = nullptr;
        Reply<xcb_get_window_attributes_reply_t> reply(
            xcb_get_window_attributes_reply(connection, cookie, &error));
        std::free(error);
        if (!reply)
            return std::nullopt;
        return Attributes{reply->map_state == XCB_MAP_STATE_VIEWABLE,
                          reply->override_redirect != 0};
    }

    QVector<xcb_window_t> children(xcb_window_t window) const
    {
        const auto cookie = xcb_query_tree(connection, window);
        xcb_generic_error_t *error = nullptr;
        Reply<xcb_query_tree_reply_t> reply(xcb_query_tree_reply(connection, cookie, &error));
        std::free(error);
        QVector<xcb_window_t> list;
        if (!reply)
            return list;
        const xcb_window_t *first = xcb_query_tree_children(reply.get());
        // The children lie inside the reply, so they are copied before the reply is freed.
        list = QVector<xcb_window_t>(first, first + xcb_query_tree_children_length(reply.get()));
        return list;
    }

    bool hasName(xcb_window_t window) const
    {
        return property(window, atoms[NetWmName]).exists() ||
               property(window, XCB_ATOM_WM_NAME).exists();
    }

    // Window managers put WM_STATE on the client windows they manage, which tells a client from
    // the frame around it. The search is depth first and the first match wins; a depth of 3 tests
    // the window itself and three levels below it.
    xcb_window_t clientBelow(xcb_window_t window, int depth) const
    {
        if (property(window, atoms[WmState]).exists())
            return window;
        if (depth == 0)
            return XCB_WINDOW_NONE;
        for (const xcb_window_t child : children(window)) {
            if (const xcb_window_t client = clientBelow(child, depth - 1))
                return client;
        }
        return XCB_WINDOW_NONE;
    }

    QVector<xcb_window_t> rootClients() const
    {
        QVector<xcb_window_t> clients;
        for (const xcb_window_t child : children(root)) {
            const auto attr = attributes(child);
            // Override-redirect windows are menus, tooltips and the like, which bypass the window
            // manager.
            if (!attr || !attr->viewable || attr->overrideRedirect)
                continue;
            xcb_window_t client = clientBelow(child, kFrameDepth);
            // Without a window manager nothing sets WM_STATE, so a visible child of the root that
            // has a name is taken as a client itself.
            if (!client && hasName(child))
                client = child;
            if (client)
                clients.append(client);
        }
        return clients;
    }

    QString title(xcb_window_t window) const
    {
        const Property net = property(window, atoms[NetWmName], atoms[Utf8String]);
        // The test for empty bytes matters because a _NET_WM_NAME of the wrong type exists but
        // carries no data; WM_NAME is then used.
        if (net.exists() && !net.bytes.isEmpty())
            return QString::fromUtf8(net.bytes);
        const Property wm = property(window, XCB_ATOM_WM_NAME);
        if (wm.type == atoms[Utf8String])
            return QString::fromUtf8(wm.bytes);
        // STRING is Latin-1; compound text keeps its ASCII readable this way too.
        return QString::fromLatin1(wm.bytes);
    }

    TopLevelWindow describe(xcb_window_t window) const
    {
        TopLevelWindow w;
        w.id = window;
        w.title = title(window);

        const QVector<quint32> pid =
            property(window, atoms[NetWmPid], XCB_ATOM_CARDINAL).values32();
        if (!pid.isEmpty())
            w.pid = pid.front();

        // WM_CLASS holds the instance name, then the class name, each ended by a NUL.
        const QList<QByteArray> wmClass =
            property(window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING).bytes.split('\0');
        // "xterm", NUL, "XTerm", NUL splits into "xterm", "XTerm" and an empty part, and the first
        // non-empty one is taken. With an empty instance name that is the class name.
        for (const QByteArray &name : wmClass) {
            if (!name.isEmpty()) {
                w.className = QString::fromLatin1(name);
                break;
            }
        }

        const QVector<quint32> types =
            property(window, atoms[NetWmWindowType], XCB_ATOM_ATOM).values32();
        // A window may list several types, and Desktop wins over Dock. Other types, or none, leave
        // the kind Normal.
        if (types.contains(atoms[NetWmWindowTypeDesktop]))
            w.kind = TopLevelWindow::Kind::Desktop;
        else if (types.contains(atoms[NetWmWindowTypeDock]))
            w.kind = TopLevelWindow::Kind::Dock;

        const quint32 owner = firstValue(window, XCB_ATOM_WM_TRANSIENT_FOR, XCB_ATOM_WINDOW);
        // By convention a dialog that names the root belongs to a whole group rather than to one
        // window, so it is not counted as transient and gets its own close request.
        w.transient = owner != 0 && owner != root;

        w.acceptsDelete = property(window, atoms[WmProtocols], XCB_ATOM_ATOM)
                              .values32()
                              .contains(atoms[WmDeleteWindow]);
        return w;
    }
};

XcbWindowSystem::XcbWindowSystem(std::unique_ptr<Private> p) : d(std::move(p)) {}

XcbWindowSystem::~XcbWindowSystem() = default;

std::unique_ptr<XcbWindowSystem> XcbWindowSystem::connect(QString *error)
{
    auto p = std::make_unique<Private>();
    int screenNumber = 0;
    p->connection = xcb_connect(nullptr, &screenNumber);
    if (const int code = xcb_connection_has_error(p->connection)) {
        *error = QStringLiteral("cannot connect to the X display %1 (xcb error %2)")
                     .arg(qEnvironmentVariable("DISPLAY"))
                     .arg(code);
        return nullptr;
    }

    xcb_screen_iterator_t it = xcb_setup_roots_iterator(xcb_get_setup(p->connection));
    // DISPLAY ":0.1" gives screen number 1, so the iterator moves on once. Running out of screens
    // leaves rem at 0, which is tested next.
    for (int i = 0; it.rem > 0 && i < screenNumber; ++i)
        xcb_screen_next(&it);
    if (it.rem == 0) {
        *error = QStringLiteral("the X display has no screen %1").arg(screenNumber);
        return nullptr;
    }
    p->root = it.data->root;

    // All requests go out before the first reply is read, so the 13 atoms cost about one round
    // trip instead of 13.
    std::array<xcb_intern_atom_cookie_t, AtomCount> cookies{};
    for (int i = 0; i < AtomCount; ++i)
        cookies[i] = xcb_intern_atom(
            p->connection, 0, static_cast<quint16>(std::strlen(kAtomNames[i])), kAtomNames[i]);
    for (int i = 0; i < AtomCount; ++i) {
        Reply<xcb_intern_atom_reply_t> reply(
            xcb_intern_atom_reply(p->connection, cookies[i], nullptr));
        if (!reply) {
            *error = QStringLiteral("the X display did not answer");
            return nullptr;
        }
        p->atoms[i] = reply->atom;
    }

    // Wake up when top-level windows go away or the window manager's client list changes.
    const quint32 mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_PROPERTY_CHANGE;
    xcb_change_window_attributes(p->connection, p->root, XCB_CW_EVENT_MASK, &mask);

    // Without a live manager both flags stay false, whatever the root still advertises. Windows
    // are then found through the tree and asked with WM_DELETE_WINDOW.
    if (p->managerRunning()) {
        const QVector<quint32> supported =
            p->property(p->root, p->atoms[NetSupported], XCB_ATOM_ATOM).values32();
        p->managerCloses = supported.contains(p->atoms[NetCloseWindow]);
        p->clientList = p->property(p->root, p->atoms[NetClientList], XCB_ATOM_WINDOW).exists();
    }
    return std::unique_ptr<XcbWindowSystem>(new XcbWindowSystem(std::move(p)));
}

QList<TopLevelWindow> XcbWindowSystem::topLevelWindows()
{
    QVector<xcb_window_t> ids;
    if (d->clientList) {
        for (const quint32 id :
             d->property(d->root, d->atoms[NetClientList], XCB_ATOM_WINDOW).values32())
            ids.append(id);
    } else {
        ids = d->rootClients();
    }
    QList<TopLevelWindow> windows;
    for (const xcb_window_t id : ids) {
        // A window destroyed since it was listed is no longer open.
        if (d->attributes(id))
            windows.append(d->describe(id));
    }
    return windows;
}

bool XcbWindowSystem::managerCloses() const
{
    return d->managerCloses;
}

bool XcbWindowSystem::usesClientList() const
{
    return d->clientList;
}

void XcbWindowSystem::requestClose(const TopLevelWindow &window, CloseRequest how)
{
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = window.id;
    if (how == CloseRequest::ViaManager) {
        event.type = d->atoms[NetCloseWindow];
        event.data.data32[0] = XCB_CURRENT_TIME;
        event.data.data32[1] = kSourceUserAction;
        // This message goes to the root, where the window manager listens with these masks;
        // event.window names the window to close.
        xcb_send_event(d->connection, 0, d->root,
                       XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY,
                       reinterpret_cast<const char *>(&event));
    } else {
        event.type = d->atoms[WmProtocols];
        event.data.data32[0] = d->atoms[WmDeleteWindow];
        event.data.data32[1] = XCB_CURRENT_TIME;
        // An empty event mask delivers the message to the client that created the window, whatever
        // events it has selected.
        xcb_send_event(d->connection, 0, window.id, XCB_EVENT_MASK_NO_EVENT,
                       reinterpret_cast<const char *>(&event));
    }
    // xcb buffers requests, so without the flush the message could sit here while the caller waits
    // for the window to close.
    xcb_flush(d->connection);
}

// Which event came does not matter, as the events are dropped unread; the caller has to list the
// windows again to learn what changed.
void XcbWindowSystem::waitForChange(std::chrono::milliseconds limit)
{
    bool changed = false;
    // Events read along with earlier replies wait in xcb's queue, not on the socket.
    while (xcb_generic_event_t *event = xcb_poll_for_queued_event(d->connection)) {
        std::free(event);
        changed = true;
    }
    if (changed)
        return;
    xcb_flush(d->connection);
    pollfd fd{xcb_get_file_descriptor(d->connection), POLLIN, 0};
    int n = 0;
    do {
        n = ::poll(&fd, 1, static_cast<int>(limit.count()));
    } while (n < 0 && errno == EINTR);
    // Empties the socket and the queue, so that events already seen do not make the next call
    // return at once.
    while (xcb_generic_event_t *event = xcb_poll_for_event(d->connection))
        std::free(event);
}
