// Capture with no audio server reachable: the platform lists no input.
#include "audio_controller.h"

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
};

QTEST_GUILESS_MAIN(NoDeviceTest)
#include "no_device_test.moc"
