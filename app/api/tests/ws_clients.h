#pragma once

// Drives ws_clients.py: real WebSocket clients in a child process, while
// the test's event loop keeps serving them.
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QMap>
#include <QProcess>
#include <QQueue>
#include <QTest>

#include <functional>

class WsClients {
public:
    explicit WsClients(quint16 port) : url(QStringLiteral("ws://127.0.0.1:%1").arg(port)) {
        QObject::connect(&process, &QProcess::readyReadStandardOutput, [this] { readReports(); });
        process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        process.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral(WS_CLIENTS_SCRIPT)});
        process.waitForStarted();
    }
    ~WsClients() {
        // The clients close their connections on the way out, which needs
        // the server, so the event loop keeps running meanwhile.
        process.closeWriteChannel();
        if (!QTest::qWaitFor([this] { return process.state() == QProcess::NotRunning; }, 5000))
            process.kill();
        process.waitForFinished();
    }

    // Opens clients; "" sends no Origin header; a receive buffer size other
    // than 0 fixes the kernel's buffer for the connection at about that size.
    void open(const QList<int>& ids, const QString& origin = QString(), int receiveBuffer = 0) {
        QJsonArray list;
        for (int id : ids)
            list.append(id);
        QJsonObject command{{"op", "connect"}, {"ids", list}, {"url", url}};
        if (!origin.isEmpty())
            command.insert(QStringLiteral("origin"), origin);
        if (receiveBuffer > 0)
            command.insert(QStringLiteral("rcvbuf"), receiveBuffer);
        write(command);
    }
    // Opens one client and waits for the outcome: the refusal's HTTP
    // status, or 0 when it opened.
    int openOne(int id, const QString& origin = QString(), int receiveBuffer = 0) {
        open({id}, origin, receiveBuffer);
        const QJsonObject outcome = next(id, [](const QJsonObject& r) {
            return r.contains(QLatin1String("open")) || r.contains(QLatin1String("refused"));
        });
        return outcome.contains(QLatin1String("open")) ? 0 : outcome.value(QLatin1String("refused")).toInt(-1);
    }
    void send(int id, const QString& text) { write({{"op", "send"}, {"id", id}, {"text", text}}); }
    void send(int id, const QJsonObject& message) {
        send(id, QString::fromUtf8(QJsonDocument(message).toJson(QJsonDocument::Compact)));
    }
    void sendLetters(int id, int size) { write({{"op", "send_bytes"}, {"id", id}, {"size", size}}); }
    void close(int id) { write({{"op", "close"}, {"id", id}}); }
    // A client that stops reading, as a stuck program does, and reads again.
    void pauseReading(int id) { write({{"op", "pause_reading"}, {"id", id}}); }
    void resumeReading(int id) { write({{"op", "resume_reading"}, {"id", id}}); }

    // The next report of a client that matches, skipping the others;
    // an empty object after the timeout.
    QJsonObject next(int id, const std::function<bool(const QJsonObject&)>& wanted, int timeoutMs = 5000) {
        QJsonObject found;
        (void)QTest::qWaitFor(
            [&] {
                QQueue<QJsonObject>& queue = reports[id];
                while (!queue.isEmpty()) {
                    const QJsonObject report = queue.dequeue();
                    if (wanted(report)) {
                        found = report;
                        return true;
                    }
                }
                return false;
            },
            timeoutMs);
        return found;
    }
    // The next message a client received, parsed.
    QJsonObject nextMessage(int id, int timeoutMs = 5000) {
        return message(next(id, [](const QJsonObject& r) { return r.contains(QLatin1String("msg")); },
                            timeoutMs));
    }
    // The next event of that name, skipping other messages.
    QJsonObject nextEvent(int id, const QString& event, int timeoutMs = 5000) {
        return message(next(
            id, [&](const QJsonObject& r) { return message(r).value(QLatin1String("event")) == event; },
            timeoutMs));
    }
    // The next message that is not a periodic status event.
    QJsonObject nextNonStatus(int id, int timeoutMs = 5000) {
        return message(next(
            id,
            [](const QJsonObject& r) {
                return r.contains(QLatin1String("msg")) &&
                       message(r).value(QLatin1String("event")) != QLatin1String("status");
            },
            timeoutMs));
    }
    // The close code once the client is closed; -1 if it stays open.
    int closedCode(int id, int timeoutMs = 5000) {
        const QJsonObject r =
            next(id, [](const QJsonObject& r) { return r.contains(QLatin1String("closed")); }, timeoutMs);
        return r.isEmpty() ? -1 : r.value(QLatin1String("closed")).toInt(0);
    }
    // Forgets what arrived so far.
    void drain() {
        QTest::qWait(50);
        readReports();
        reports.clear();
    }

    static QJsonObject message(const QJsonObject& report) {
        return QJsonDocument::fromJson(report.value(QLatin1String("msg")).toString().toUtf8()).object();
    }

private:
    void write(const QJsonObject& command) {
        process.write(QJsonDocument(command).toJson(QJsonDocument::Compact) + '\n');
    }
    void readReports() {
        while (process.canReadLine()) {
            const QJsonObject report = QJsonDocument::fromJson(process.readLine()).object();
            reports[report.value(QLatin1String("id")).toInt()].enqueue(report);
        }
    }

    QString url;
    QProcess process;
    QMap<int, QQueue<QJsonObject>> reports;
};
