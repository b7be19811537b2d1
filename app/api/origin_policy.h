#pragma once

#include <QString>
#include <QStringList>

// Whether a WebSocket handshake with this Origin header may open. Programs
// send no Origin and are always let in; browsers always send one, so a page
// from a foreign site cannot drive the station from the user's browser.
// Pages served from this machine (http://localhost or http://127.0.0.1, any
// port) and the origins the user listed are allowed. Origins compare
// case-insensitively, a trailing slash ignored.
bool originAllowed(const QString& origin, const QStringList& allowedOrigins);
