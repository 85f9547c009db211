// The web control of one supervisor: the listener and the request handler, wired together.
#pragma once

#include "supervisor/web/request_handler.h"
#include "supervisor/web/web_engine.h"
#include "supervisor/web/web_server.h"

class WebControl {
public:
    explicit WebControl(WebEngine& engine)
        : m_server(engine, engine.remoteAccess(), m_handler), m_handler(engine, m_server.clients())
    {
    }
    WebServer& server() { return m_server; }
    RequestHandler& handler() { return m_handler; }

private:
    WebServer m_server;  // first: the handler keeps a reference to its client table
    RequestHandler m_handler;
};
