// Capture and transmit audio with no audio server reachable: the platform
// lists no device.
#include "audio_controller.h"
#include "tx_controller.h"

#include <QAudioDevice>
#include <QSignalSpy>
#include <QTest>

class NoDeviceTest : public QObject {
    Q_OBJECT
private slots:
    void startFailsWithMessage() {
        QObject parent;
        auto* audio = new AudioController(&parent);
        QSignalSpy started(audio, &AudioController::started);
        QSignalSpy errors(audio, &AudioController::error);
        QVERIFY(!audio->start(QAudioDevice()));
        QCOMPARE(started.count(), 0);
        QCOMPARE(errors.count(), 1);
        QCOMPARE(errors.at(0).at(0).toString(), QStringLiteral("No audio input device available"));
        QVERIFY(!audio->isActive());
        QCOMPARE(audio->rate(), 44100.0f);  // no open ever succeeded
    }

    // Without an output the transmission ends as it starts, or it would
    // keep the transmitter keyed for ever.
    void transmitEndsAtOnce() {
        QObject parent;
        auto* tx = new TxController(&parent);
        QSignalSpy changes(tx, &TxController::transmittingChanged);
        QSignalSpy complete(tx, &TxController::sendComplete);
        tx->send(QStringLiteral("CQ"));
        QCOMPARE(changes.count(), 2);
        QCOMPARE(changes.at(0).at(0).toBool(), true);
        QCOMPARE(changes.at(1).at(0).toBool(), false);
        QVERIFY(!tx->isTransmitting());
        QTest::qWait(100);
        QCOMPARE(complete.count(), 0);  // nothing went out
        QCOMPARE(changes.count(), 2);
    }
};

QTEST_GUILESS_MAIN(NoDeviceTest)
#include "no_device_test.moc"
