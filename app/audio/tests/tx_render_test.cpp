// The transmit renderer's Farnsworth synthesis and 16-bit conversion.
#include "tx_render.h"

#include <QTest>

#include <cmath>
#include <cstdint>

class TxRenderTest : public QObject {
    Q_OBJECT
private slots:
    void markRamps_data();
    void markRamps();
    void phaseRunsOnThroughGaps();
    void pcm16Conversion_data();
    void pcm16Conversion();
};

void TxRenderTest::markRamps_data() {
    QTest::addColumn<uint>("ms");
    QTest::addColumn<int>("samples");
    QTest::addColumn<int>("ramp");
    QTest::newRow("60 ms: 220-sample ramps") << 60u << 2646 << 220;
    QTest::newRow("10 ms: just 440 samples") << 10u << 441 << 220;
    QTest::newRow("8 ms: half the mark each way") << 8u << 353 << 176;
    QTest::newRow("1 ms: 44 samples") << 1u << 44 << 22;
}

// The gain is recovered by dividing out the known phase of a tone whose
// phase starts at 0.
void TxRenderTest::markRamps() {
    QFETCH(uint, ms);
    QFETCH(int, samples);
    QFETCH(int, ramp);
    constexpr float A = 0.5f, HZ = 700.0f;
    const std::vector<float> out = synthesiseTimeline({{true, ms, true}}, HZ, A);
    QCOMPARE(int(out.size()), samples);
    const double step = 2.0 * M_PI * double(HZ) / double(TX_SAMPLE_RATE_HZ);
    for (int i = 0; i < samples; ++i) {
        const double s = std::sin(step * i);
        if (std::fabs(s) < 0.2)
            continue;  // the gain is not readable near a zero crossing
        const double gain = double(out[size_t(i)]) / s;
        double expected = A;
        if (i < ramp)
            expected = double(A) * i / ramp;
        else if (i >= samples - ramp)
            expected = double(A) * (samples - 1 - i) / ramp;
        QVERIFY2(std::fabs(gain - expected) < 1e-3, qPrintable(QStringLiteral("sample %1: %2").arg(i).arg(gain)));
    }
    QCOMPARE(out.front(), 0.0f);
    QCOMPARE(out.back(), 0.0f);
    if (samples == 353)
        QVERIFY(std::fabs(out[176] - A * float(std::sin(step * 176))) < 1e-4f);  // the one full sample
}

// One tone through the whole text: a mark after a gap continues the phase
// the gap ran on, so consecutive marks join without a phase jump.
void TxRenderTest::phaseRunsOnThroughGaps() {
    const std::vector<float> out =
        synthesiseTimeline({{true, 60, true}, {false, 7, false}, {true, 60, true}}, 800.0f, 1.0f);
    QCOMPARE(int(out.size()), 2646 + 309 + 2646);
    for (int i = 2646; i < 2646 + 309; ++i)
        QCOMPARE(out[size_t(i)], 0.0f);
    const double step = 2.0 * M_PI * 800.0 / 44100.0;
    const int mid = 2646 + 309 + 1323;  // full amplitude in the second mark
    QVERIFY(std::fabs(double(out[size_t(mid)]) - std::sin(step * mid)) < 2e-3);
}

void TxRenderTest::pcm16Conversion_data() {
    QTest::addColumn<float>("in");
    QTest::addColumn<int>("out");
    QTest::newRow("full scale") << 1.0f << 32767;
    QTest::newRow("negative full scale") << -1.0f << -32767;
    QTest::newRow("over full scale clamps") << 1.5f << 32767;
    QTest::newRow("under full scale clamps") << -2.0f << -32767;
    QTest::newRow("truncated toward zero, positive") << 0.5f << 16383;
    QTest::newRow("truncated toward zero, negative") << -0.5f << -16383;
    QTest::newRow("below one step") << 0.00003f << 0;
}

void TxRenderTest::pcm16Conversion() {
    QFETCH(float, in);
    QFETCH(int, out);
    const QByteArray bytes = toPcm16(&in, 1);
    QCOMPARE(bytes.size(), 2);
    QCOMPARE(int(*reinterpret_cast<const int16_t*>(bytes.constData())), out);
}

QTEST_GUILESS_MAIN(TxRenderTest)
#include "tx_render_test.moc"
