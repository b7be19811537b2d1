// The transmit sequencer: a text rendered a character at a time is the
// library's rendering of the whole text, and appended text takes the gap it
// would have had.
#include "dahdit.h"
#include "tx_sequencer.h"

#include <QTest>

#include <vector>

namespace {
constexpr TxParams PARAMS{20, 700.0f, 0.5f, 0};
constexpr int64_t LEAD = int64_t(TxSequencer::LEAD_MS) * TX_SAMPLE_RATE_HZ / 1000;

std::vector<float> encoded(const char* text) {
    dahdit_tx_config_t config = dahdit_tx_default_config();
    config.sample_rate = float(TX_SAMPLE_RATE_HZ);
    config.freq = PARAMS.toneHz;
    config.amplitude = PARAMS.amplitude;
    config.wpm = PARAMS.wpm;
    float* samples = nullptr;
    int count = 0;
    if (dahdit_encode(text, &config, &samples, &count) != 0)
        return {};
    std::vector<float> out(samples, samples + count);
    dahdit_free(samples);
    return out;
}

// Pulls in the odd blocks a sound server asks for, after what `out` holds
// already, until the text is done.
std::vector<float> pullAll(TxSequencer& sequencer, std::vector<float> out = {}) {
    std::vector<float> block(941);
    while (!sequencer.textDone()) {
        sequencer.render(block.data(), int64_t(block.size()));
        out.insert(out.end(), block.begin(), block.end());
    }
    out.resize(size_t(sequencer.textEnd()));
    return out;
}
}

class TxSequencerTest : public QObject {
    Q_OBJECT
private slots:
    void wholeTextAsTheLibraryRendersIt_data();
    void wholeTextAsTheLibraryRendersIt();
    void appendedTextTakesItsGap_data();
    void appendedTextTakesItsGap();
};

void TxSequencerTest::wholeTextAsTheLibraryRendersIt_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("asEncoded");  // what the library gets for the same sound
    QTest::newRow("words") << "CQ DE K" << "CQ DE K";
    QTest::newRow("blank runs and lower case") << "  cq \t de  " << "CQ DE";
    QTest::newRow("a prosign, either case") << "K <ar> K" << "K <AR> K";
    // Like the keyer: what it cannot send leaves no gap.
    QTest::newRow("unsendable characters leave no trace") << "A#B" << "AB";
}

void TxSequencerTest::wholeTextAsTheLibraryRendersIt() {
    QFETCH(QString, text);
    QFETCH(QString, asEncoded);
    TxSequencer sequencer(PARAMS);
    sequencer.append(text, false);
    const std::vector<float> got = pullAll(sequencer);
    std::vector<float> want = encoded(asEncoded.toLatin1().constData());
    QVERIFY(!want.empty());
    // The library closes with a word gap; the sequencer ends with the last tone.
    while (!want.empty() && want.back() == 0.0f)
        want.pop_back();
    for (int64_t i = 0; i < LEAD; ++i)
        QCOMPARE(got[size_t(i)], 0.0f);
    QVERIFY(got.size() >= size_t(LEAD) + want.size());
    for (size_t i = 0; i < want.size(); ++i)
        QVERIFY2(got[size_t(LEAD) + i] == want[i], qPrintable(QStringLiteral("sample %1").arg(i)));
    for (size_t i = size_t(LEAD) + want.size(); i < got.size(); ++i)
        QCOMPARE(got[i], 0.0f);
}

void TxSequencerTest::appendedTextTakesItsGap_data() {
    QTest::addColumn<QString>("first");
    QTest::addColumn<QString>("then");
    QTest::addColumn<bool>("wordBreak");
    QTest::addColumn<QString>("whole");
    QTest::addColumn<int>("farnsworthWpm");
    QTest::newRow("a letter after a letter") << "C" << "Q" << false << "CQ" << 0;
    QTest::newRow("a word break asked for") << "CQ" << "DE" << true << "CQ DE" << 0;
    QTest::newRow("a blank ending the first text") << "CQ " << "DE" << false << "CQ DE" << 0;
    QTest::newRow("a blank starting the next") << "CQ" << " DE" << false << "CQ DE" << 0;
    QTest::newRow("Farnsworth letter gap") << "C" << "Q" << false << "CQ" << 10;
    QTest::newRow("Farnsworth word gap") << "CQ" << "DE" << true << "CQ DE" << 10;
}

// Text appended while the first one still sounds goes out as if sent whole.
void TxSequencerTest::appendedTextTakesItsGap() {
    QFETCH(QString, first);
    QFETCH(QString, then);
    QFETCH(bool, wordBreak);
    QFETCH(QString, whole);
    QFETCH(int, farnsworthWpm);
    TxParams params = PARAMS;
    params.farnsworthWpm = farnsworthWpm;
    TxSequencer joined(params);
    joined.append(first, false);
    std::vector<float> got(size_t(LEAD) + 100);
    joined.render(got.data(), int64_t(got.size()));
    joined.append(then, wordBreak);
    got = pullAll(joined, got);

    TxSequencer sent(params);
    sent.append(whole, false);
    QCOMPARE(got, pullAll(sent));
}

QTEST_GUILESS_MAIN(TxSequencerTest)
#include "tx_sequencer_test.moc"
