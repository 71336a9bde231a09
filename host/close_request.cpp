#include "close_request.h"
#include <QGuiApplication>
#include <QtGui/qguiapplication_platform.h>
#include <QPointer>
#include <QWidget>
#include <QWindow>

#ifdef Q_OS_LINUX
#include <QAbstractNativeEventFilter>
#include <QCoreApplication>
#include <QMetaObject>
#include <xcb/xcb.h>

namespace plumleaf {
namespace {
xcb_atom_t atom(xcb_connection_t* connection, const char* name)
{
    const xcb_intern_atom_cookie_t cookie = xcb_intern_atom(connection, 0, uint16_t(qstrlen(name)), name);
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(connection, cookie, nullptr);
    const xcb_atom_t value = reply ? reply->atom : XCB_ATOM_NONE;
    free(reply);
    return value;
}

// Watches for WM_DELETE_WINDOW sent to the main window while a modal window blocks it.
class CloseRequestFilter final : public QAbstractNativeEventFilter {
public:
    CloseRequestFilter(QWidget* window, xcb_atom_t protocols, xcb_atom_t deleteWindow)
        : m_window(window), m_protocols(protocols), m_delete(deleteWindow)
    {
    }
    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) override
    {
        if (eventType != "xcb_generic_event_t" || !m_window)
            return false;
        const auto* event = static_cast<const xcb_generic_event_t*>(message);
        if ((event->response_type & 0x7f) != XCB_CLIENT_MESSAGE)
            return false;
        const auto* client = reinterpret_cast<const xcb_client_message_event_t*>(event);
        if (client->type != m_protocols || client->format != 32 || client->data.data32[0] != m_delete
            || client->window != m_window->winId() || !QGuiApplication::modalWindow())
            return false;
        // Qt will drop the request; close the window the way QWidget::close does, unblocked.
        QMetaObject::invokeMethod(m_window, [window = m_window] {
            if (window)
                window->close();
        }, Qt::QueuedConnection);
        return false;
    }

private:
    QPointer<QWidget> m_window;
    xcb_atom_t m_protocols, m_delete;
};
} // namespace

void honourCloseRequestsWhileBlocked(QWidget* window)
{
    auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
    if (!x11 || !x11->connection())
        return;  // not on X11 (offscreen, Wayland): nothing to do
    static CloseRequestFilter* filter = nullptr;
    if (filter)
        return;
    filter = new CloseRequestFilter(window, atom(x11->connection(), "WM_PROTOCOLS"), atom(x11->connection(), "WM_DELETE_WINDOW"));
    QCoreApplication::instance()->installNativeEventFilter(filter);
}
} // namespace plumleaf

#else
namespace plumleaf {
// Elsewhere the system keeps a window with an open modal dialog from being closed.
void honourCloseRequestsWhileBlocked(QWidget*) {}
} // namespace plumleaf
#endif
