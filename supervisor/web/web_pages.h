// The reply heads and the fixed pages: busy, disabled, no data, and the built-in main page.
#pragma once

#include <QByteArray>
#include <QString>

class HttpConnection;
class WebEngine;

/// Bytes of page text as they go out: always UTF-8, as the head says.
QByteArray pageBytes(const QString& text);

/// How a reply begins: the 200 head; the 200 head and the busy page; the 200 head and the
/// illegal-input page naming `refusal`; the 401 head with the realm; or the 403 head and its page (a form or
/// link the user's level does not offer).
enum class ReplyStart { Ok, Busy, IllegalInput, LoginRequired, Forbidden };
void sendReplyStart(ReplyStart start, HttpConnection& connection, WebEngine& engine, const QString& refusal = {});
/// A short head for a request the server cannot take ("400 Bad Request", "413 ...", "501 ...").
void sendRefusal(HttpConnection& connection, const char* statusLine);

void sendNoDataPage(HttpConnection& connection);
/// The busy page: templatebusy.html of the instance folder, then of the program folder, else the
/// built-in page.
void sendBusyPage(HttpConnection& connection, WebEngine& engine);
/// The page of a refused form or link: what was refused and why, and that nothing changed.
void sendIllegalInputPage(HttpConnection& connection, const QString& refusal);
/// The disabled page: templatedisabled.html, then the built-in page.
void sendDisabledPage(HttpConnection& connection, WebEngine& engine);
