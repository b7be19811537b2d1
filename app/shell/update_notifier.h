#pragma once

#include <QObject>
#include <QUrl>

class QNetworkAccessManager;
class QNetworkReply;

// The one update check at start-up: asks the endpoint for the time of the
// newest build and says so when it is newer than this one. Every failure
// is silent.
class UpdateNotifier : public QObject {
    Q_OBJECT
public:
    // An empty endpoint (a build without update host) makes no request.
    UpdateNotifier(const QUrl& endpoint, long long ownBuildTime, QObject* parent);

    void checkForUpdate();

signals:
    void updateAvailable();

private slots:
    void onUpdateReply(QNetworkReply* reply);

private:
    QNetworkAccessManager* network;
    QUrl endpoint;
    long long ownBuildTime;
};
