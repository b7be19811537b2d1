/*
 * Sends an asynchronous GET from checkForUpdate(); onUpdateReply() reads the body as a decimal
 * build time and emits updateAvailable() only if it exceeds the program's own.
 */
#include "update_notifier.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>

UpdateNotifier::UpdateNotifier(const QUrl& updateEndpoint, long long buildTime, QObject* parent)
    : QObject(parent), network(new QNetworkAccessManager(this)), endpoint(updateEndpoint),
      ownBuildTime(buildTime) {
    connect(network, &QNetworkAccessManager::finished, this, &UpdateNotifier::onUpdateReply);
}

void UpdateNotifier::checkForUpdate() {
    if (endpoint.isEmpty())
        return;
    QNetworkRequest request(endpoint);
    // Redirects are followed, but not from https to http.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::NoLessSafeRedirectPolicy);
    network->get(request);
}

void UpdateNotifier::onUpdateReply(QNetworkReply* reply) {
    // Deletion waits for the event loop, so the body stays readable below.
    reply->deleteLater();
    if (reply->error() != QNetworkReply::NoError)
        return;
    bool parsed = false;
    const qlonglong newest = reply->readAll().trimmed().toLongLong(&parsed, 10);
    if (parsed && newest > 0 && newest > ownBuildTime)
        emit updateAvailable();
}
