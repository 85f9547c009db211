// GET /status: a page to keep open, with the server's state, its players over the last hour
// and the newest log lines, updating itself from /status.json.
#pragma once

#include <vector>

#include <QByteArray>
#include <QString>

#include "supervisor/state/player_history.h"

class HttpConnection;
class WebEngine;
struct PageUser;

/// Seconds between the page's polls of /status.json.
inline constexpr int kStatusPollSeconds = 5;

/// Sends the page (the caller has sent the 200 head).
void sendStatusPage(HttpConnection& connection, WebEngine& engine, const PageUser& user, const QString& selectedPage);
QByteArray statusPageBytes(WebEngine& engine, const PageUser& user, const QString& selectedPage);
QString statusPage(WebEngine& engine, const PageUser& user, const QString& selectedPage);

/// "3 min 07 s", "2 h 05 min", "4 d 01 h"; a dash for a negative time (no server runs).
QString uptimeText(qint64 seconds);

/// The hour before `nowMs` as inline SVG: the counts as steps, broken where two samples lie
/// more than `gapMs` apart (no replies then), and the player limit as a dashed line when it is
/// above 0.
QString playersChart(const std::vector<PlayerSample>& samples, qint64 nowMs, int limit, qint64 gapMs);
