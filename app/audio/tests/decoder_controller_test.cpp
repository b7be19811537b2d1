// The decoder bridge: configuration rows, queued in-order delivery of the
// library's callbacks, and a real decode through the library.
#include "decoder_controller.h"

#include <QSignalSpy>
#include <QStringList>
#include <QTest>

#include <vector>

// Reaches the library-side trampolines, so a test can fire callbacks in a
// known order without depending on what the decoder happens to emit.
class DecoderControllerProbe {
public:
    // The bridge goes in as the trailing argument: a static callback has no object of its own and
    // finds the one to report to there. The 0.9 is filler, since the slot that receives these
    // characters ignores its second value.
    static void character(DecoderController* c, char ch) { DecoderController::onChar(ch, 0.9f, c); }
    static void status(DecoderController* c, float hz, float wpm, float snr) {
        DecoderController::onStatus(hz, wpm, snr, c);
    }
    // Word and length stay separate so that a test can pass a null word, or a length shorter than
    // the text.
    static void preview(DecoderController* c, const char* word, int length) {
        DecoderController::onPreview(word, length, c);
    }
    static void element(DecoderController* c, int isMark) {
        // The mark flag is what the test reads back; 60 and 0.8 are fixed because its slot
        // discards both.
        DecoderController::onElement(isMark, 60.0f, 0.8f, c);
    }
};

// Slots whose names end in _data fill the table for the slot with the same name before the suffix,
// and Qt Test runs that slot once for each row. Renaming one of a pair without the other breaks
// the link.
class DecoderControllerTest : public QObject {
    Q_OBJECT
private slots:
    void configRows_data();
    void configRows();
    void searchBounds();
    void configureBuildsAndReplaces();
    void failedCreationDropsSamples();
    void callbacksArriveQueuedAndInOrder();
    void previewText_data();
    void previewText();
    void statusStoredBeforeSlotsRun();
    void decodesEncodedText();
    void rebuildWithdrawsPendingProvisionalText();
};

// The first seven columns are the arguments of makeConfig in its own order, the last two the
// fields expected back. Values are streamed by position, so a new column needs a value at the same
// place in each row.
void DecoderControllerTest::configRows_data() {
    QTest::addColumn<bool>("afc");
    QTest::addColumn<float>("rate");
    QTest::addColumn<float>("tone");
    QTest::addColumn<float>("hint");
    QTest::addColumn<float>("wpmMax");
    QTest::addColumn<float>("squelch");
    QTest::addColumn<float>("canceller");
    QTest::addColumn<float>("wantHint");
    QTest::addColumn<float>("wantAutolock");

    // Start-up before the device is open: provisional rate, no canceller.
    QTest::newRow("restart, no speed hint") << true << 48000.0f << 800.0f << 0.0f << 50.0f << 0.0f
                                            << 0.0f << 0.0f << 0.0f;
    QTest::newRow("capture started, canceller on") << true << 44100.0f << 650.0f << 0.0f << 50.0f
                                                   << 0.0f << 200.0f << 0.0f << 0.0f;
    QTest::newRow("settings with a speed hint") << false << 48000.0f << 700.0f << 12.0f << 40.0f
                                                << 0.3f << 0.0f << 12.0f << 0.0f;
    // The two lock rows describe a speed window through existing arguments: the hint carries the
    // lower end and wpmMax the upper. 7.5 WPM comes in as 5 to 12.5 and 30 WPM as 25 to 35. The
    // autolock field is expected to stay 0 even here, so the lock must not be passed on through
    // it.
    QTest::newRow("lock at 7.5 WPM") << true << 48000.0f << 800.0f << 5.0f << 12.5f << 0.0f
                                     << 0.0f << 5.0f << 0.0f;
    QTest::newRow("lock at 30 WPM") << true << 48000.0f << 800.0f << 25.0f << 35.0f << 0.0f
                                    << 0.0f << 25.0f << 0.0f;
}

void DecoderControllerTest::configRows() {
    QFETCH(bool, afc);
    QFETCH(float, rate);
    QFETCH(float, tone);
    QFETCH(float, hint);
    QFETCH(float, wpmMax);
    QFETCH(float, squelch);
    QFETCH(float, canceller);
    QFETCH(float, wantHint);
    QFETCH(float, wantAutolock);

    // makeConfig is static and returns a plain struct, so the mapping is checked without building
    // a decoder or running an event loop.
    const dahdit_config_t c =
        DecoderController::makeConfig(afc, rate, tone, hint, wpmMax, squelch, canceller);
    // Comparing with a fresh default instead of literal numbers keeps the test valid when the
    // library changes its defaults. A field that makeConfig starts to set has to move out of the
    // block of default checks below.
    const dahdit_config_t d = dahdit_default_config();
    QCOMPARE(c.sample_rate, rate);
    QCOMPARE(c.tone_freq, tone);
    QCOMPARE(c.wpm_hint, wantHint);
    QCOMPARE(c.wpm_autolock, wantAutolock);
    QCOMPARE(c.wpm_max, wpmMax);
    QCOMPARE(c.squelch, squelch);
    QCOMPARE(c.afc, afc ? 1 : 0);
    QCOMPARE(c.canceller_ms, canceller);
    // Everything else keeps the library's defaults, whatever the settings say.
    QCOMPARE(c.thresh_high, d.thresh_high);
    QCOMPARE(c.thresh_low, d.thresh_low);
    QCOMPARE(c.attack_ms, d.attack_ms);
    QCOMPARE(c.decay_ms, d.decay_ms);
    QCOMPARE(c.bandwidth_hz, d.bandwidth_hz);
    QCOMPARE(c.smooth_ms, d.smooth_ms);
    QCOMPARE(c.min_space_ms, d.min_space_ms);
    QCOMPARE(c.holdoff_ms, d.holdoff_ms);
    QCOMPARE(c.soft_decoding, d.soft_decoding);
}

// The tone search range reaches the decoder; without one it is the library's.
void DecoderControllerTest::searchBounds() {
    const dahdit_config_t d = dahdit_default_config();
    // The two range arguments are left out here, so their default values must leave the library's
    // own limits in place and not overwrite them with zeros.
    const dahdit_config_t plain =
        DecoderController::makeConfig(true, 48000.0f, 0.0f, 0.0f, 50.0f, 0.0f, 0.0f);
    QCOMPARE(plain.tone_freq_min, d.tone_freq_min);
    QCOMPARE(plain.tone_freq_max, d.tone_freq_max);
    const dahdit_config_t narrowed =
        DecoderController::makeConfig(true, 48000.0f, 0.0f, 0.0f, 50.0f, 0.0f, 0.0f, 450.0f, 950.0f);
    // A tone of 0 has to come through unchanged even though it lies outside 450 to 950: the range
    // must not clamp it.
    QCOMPARE(narrowed.tone_freq, 0.0f);
    QCOMPARE(narrowed.tone_freq_min, 450.0f);
    QCOMPARE(narrowed.tone_freq_max, 950.0f);
}

void DecoderControllerTest::configureBuildsAndReplaces() {
    QObject parent;
    // The bridge belongs to `parent`, a local object, and is deleted with it. That also holds when
    // a failed check returns early from the test, so no delete is needed.
    auto* bridge = new DecoderController(&parent);
    QVERIFY(!bridge->hasDecoder());
    bridge->configure(true, 48000.0f, 700.0f, 0.0f, 50.0f, 0.0f, 0.0f);
    QVERIFY(bridge->hasDecoder());
    QCOMPARE(bridge->config().tone_freq, 700.0f);
    bridge->configure(true, 44100.0f, 900.0f, 15.0f, 50.0f, 0.0f, 0.0f);
    QVERIFY(bridge->hasDecoder());
    QCOMPARE(bridge->config().sample_rate, 44100.0f);
    QCOMPARE(bridge->config().wpm_hint, 15.0f);
    // Options off by default; once set, every rebuild carries them.
    QCOMPARE(bridge->config().fading_envelope, 0);
    QCOMPARE(bridge->config().matched_bandwidth, 0);
    // The options are stored first and read back after the next configure, the call that builds a
    // decoder from them. Going from (true, false) to (false, true) shows that the two flags are
    // not swapped and that false clears a flag set earlier.
    bridge->setReceiveOptions(true, false);
    bridge->configure(true, 44100.0f, 900.0f, 15.0f, 50.0f, 0.0f, 0.0f);
    QCOMPARE(bridge->config().fading_envelope, 1);
    QCOMPARE(bridge->config().matched_bandwidth, 0);
    bridge->setReceiveOptions(false, true);
    bridge->configure(true, 44100.0f, 900.0f, 15.0f, 50.0f, 0.0f, 0.0f);
    QCOMPARE(bridge->config().fading_envelope, 0);
    QCOMPARE(bridge->config().matched_bandwidth, 1);
    QVERIFY(bridge->hasDecoder());
    QCOMPARE(bridge->config().soft_decoding, 0);
    bridge->setSoftDecoding(true);
    bridge->configure(true, 44100.0f, 900.0f, 15.0f, 50.0f, 0.0f, 0.0f);
    QVERIFY(bridge->hasDecoder());
    QCOMPARE(bridge->config().soft_decoding, 1);
    bridge->shutdown();
    QVERIFY(!bridge->hasDecoder());
    // Without a decoder every call is a no-op.
    const std::vector<float> block(480, 0.0f);
    // Nothing is checked after these three calls: the test passes if they return without touching
    // the decoder that shutdown removed.
    bridge->pushSamples(block.data(), int(block.size()));
    bridge->setFrequency(600.0f);
    bridge->rescanWpm(0.0f, 50.0f);
}

void DecoderControllerTest::failedCreationDropsSamples() {
    QObject parent;
    auto* bridge = new DecoderController(&parent);
    QSignalSpy status(bridge, &DecoderController::statusUpdate);
    bridge->configure(true, 0.0f, 800.0f, 0.0f, 50.0f, 0.0f, 0.0f);  // rate the library refuses
    QVERIFY(!bridge->hasDecoder());
    const std::vector<float> second(8000, 0.0f);
    // 8000 samples are the amount that makes a working decoder publish a status in
    // statusStoredBeforeSlotsRun, so a count of 0 here does mean that the block was dropped.
    bridge->pushSamples(second.data(), int(second.size()));
    // Signals arrive through the event loop. Without this call the count would be 0 even if a
    // status had been queued.
    QCoreApplication::processEvents();
    QCOMPARE(status.count(), 0);
    // The last published status survives.
    QCOMPARE(bridge->frequencyHz(), 800.0f);
    QCOMPARE(bridge->wordsPerMinute(), 20.0f);
}

void DecoderControllerTest::callbacksArriveQueuedAndInOrder() {
    QObject parent;
    auto* bridge = new DecoderController(&parent);
    QStringList log;
    // Bridge and receiver live in one thread, so these slots run directly inside the emit. The
    // delay that the test looks for must therefore come from the bridge, which has to queue before
    // it emits.
    connect(bridge, &DecoderController::characterDecoded, &parent,
            [&](char c, float) { log << QStringLiteral("char %1").arg(QLatin1Char(c)); });
    connect(bridge, &DecoderController::wordPreview, &parent,
            [&](const QString& t) { log << QStringLiteral("preview %1").arg(t); });
    connect(bridge, &DecoderController::statusUpdate, &parent,
            [&](float hz, float, float) { log << QStringLiteral("status %1").arg(double(hz)); });
    connect(bridge, &DecoderController::elementDecoded, &parent,
            [&](bool mark, float, float) { log << QStringLiteral("element %1").arg(mark); });

    // The kinds are interleaved on purpose. With a queue for each kind the log would come out
    // grouped, for instance both characters together, and would no longer match.
    DecoderControllerProbe::preview(bridge, "CQ", 2);
    DecoderControllerProbe::element(bridge, 1);
    DecoderControllerProbe::status(bridge, 712.0f, 18.0f, 9.0f);
    DecoderControllerProbe::preview(bridge, "", 0);
    DecoderControllerProbe::character(bridge, 'C');
    DecoderControllerProbe::element(bridge, 0);
    DecoderControllerProbe::character(bridge, 'Q');
    QVERIFY(log.isEmpty());  // nothing runs inside the library's call stack

    QCoreApplication::processEvents();
    // "preview " with its trailing space is the empty preview, and the mark flag prints as 1 or 0.
    const QStringList expected{"preview CQ", "element 1", "status 712", "preview ",
                               "char C",     "element 0", "char Q"};
    QCOMPARE(log, expected);
}

// Length decides, not a terminator: "TESTXYZ" with 4 gives "TEST". Length 0 and a null word both
// give empty text, the null word even with length 3. The byte C4 must be read as Latin-1; taken as
// UTF-8 it would be an incomplete sequence.
void DecoderControllerTest::previewText_data() {
    QTest::addColumn<QByteArray>("word");
    QTest::addColumn<int>("length");
    QTest::addColumn<QString>("text");
    QTest::newRow("whole word") << QByteArray("CQ") << 2 << QStringLiteral("CQ");
    QTest::newRow("unterminated, length counts") << QByteArray("TESTXYZ") << 4 << QStringLiteral("TEST");
    QTest::newRow("length 0 clears") << QByteArray("CQ") << 0 << QString();
    QTest::newRow("null word clears") << QByteArray() << 3 << QString();
    QTest::newRow("latin-1 byte") << QByteArray("\xC4") << 1 << QStringLiteral("Ä");
}

void DecoderControllerTest::previewText() {
    QFETCH(QByteArray, word);
    QFETCH(int, length);
    QFETCH(QString, text);
    QObject parent;
    auto* bridge = new DecoderController(&parent);
    QSignalSpy spy(bridge, &DecoderController::wordPreview);
    // constData() of a null QByteArray points to an empty string, so the null pointer has to be
    // passed explicitly for that row to test it.
    DecoderControllerProbe::preview(bridge, word.isNull() ? nullptr : word.constData(), length);
    QCOMPARE(spy.count(), 0);
    QCoreApplication::processEvents();
    QCOMPARE(spy.count(), 1);  // an empty preview is delivered too: it removes the shown one
    QCOMPARE(spy.at(0).at(0).toString(), text);
}

void DecoderControllerTest::statusStoredBeforeSlotsRun() {
    QObject parent;
    auto* bridge = new DecoderController(&parent);
    bridge->configure(true, 8000.0f, 650.0f, 0.0f, 50.0f, 0.0f, 0.0f);
    float seenHz = 0.0f;
    // The slot ignores the signal's arguments and asks the bridge instead. It sees 650 only if the
    // stored status is already valid when slots run, which a receiver that calls the getters
    // relies on.
    connect(bridge, &DecoderController::statusUpdate, &parent,
            [&](float, float, float) { seenHz = bridge->frequencyHz(); });
    QSignalSpy spy(bridge, &DecoderController::statusUpdate);

    // One second of audio makes the library publish its status once.
    const std::vector<float> second(8000, 0.0f);
    bridge->pushSamples(second.data(), int(second.size()));
    QCOMPARE(spy.count(), 0);
    QCOMPARE(bridge->frequencyHz(), 650.0f);

    QCoreApplication::processEvents();
    QCOMPARE(spy.count(), 1);
    QCOMPARE(spy.at(0).at(0).toFloat(), 650.0f);
    QCOMPARE(seenHz, 650.0f);
}

// The signal is encoded at the same 48000 Hz and 700 Hz that the decoder is configured for. It
// gets 24000 samples, half a second, of silence in front and 96000, two seconds, behind.
void DecoderControllerTest::decodesEncodedText() {
    dahdit_tx_config_t tx = dahdit_tx_default_config();
    tx.sample_rate = 48000.0f;
    tx.freq = 700.0f;
    tx.amplitude = 0.5f;
    tx.wpm = 20;
    float* tone = nullptr;
    int toneCount = 0;
    // "VVV" gives the decoder the first word to learn the speed on.
    QCOMPARE(dahdit_encode("VVV CQ CQ DE TEST K", &tx, &tone, &toneCount), 0);
    // The encoder hands out a buffer that the caller must return with dahdit_free, so the samples
    // are copied into the vector first.
    std::vector<float> signal(tone, tone + toneCount);
    dahdit_free(tone);
    signal.insert(signal.begin(), 24000, 0.0f);
    signal.insert(signal.end(), 96000, 0.0f);  // silence lets the last word out

    QObject parent;
    auto* bridge = new DecoderController(&parent);
    bridge->configure(true, 48000.0f, 700.0f, 0.0f, 50.0f, 0.0f, 0.0f);
    QString text;
    connect(bridge, &DecoderController::characterDecoded, &parent,
            [&](char c, float) { text += QLatin1Char(c); });
    constexpr int BLOCK = 4096;  // what a capture device delivers per notification
    for (size_t i = 0; i < signal.size(); i += BLOCK)
        bridge->pushSamples(signal.data() + i, int(std::min<size_t>(BLOCK, signal.size() - i)));
    // The whole signal has been processed by now, yet no slot has run: the characters wait in the
    // event queue, where the rebuild below must leave them.
    QVERIFY(text.isEmpty());
    // A rebuild in between does not lose what the old decoder queued.
    bridge->configure(true, 48000.0f, 700.0f, 0.0f, 50.0f, 0.0f, 0.0f);
    QCoreApplication::processEvents();
    // Just the end of the text is compared, because the first word may be misread while the speed
    // is still being learned. simplified() removes the trailing gap and reduces runs of spaces to
    // one.
    QVERIFY2(text.simplified().endsWith(QStringLiteral(" CQ CQ DE TEST K")), qPrintable(text));
}

// The library drops a destroyed decoder's pending provisional text; the
// receivers must still be told, or a view keeps it for good.
void DecoderControllerTest::rebuildWithdrawsPendingProvisionalText() {
    dahdit_tx_config_t tx = dahdit_tx_default_config();
    tx.sample_rate = 8000.0f;
    tx.freq = 700.0f;
    float* tone = nullptr;
    int toneCount = 0;
    QCOMPARE(dahdit_encode("CQ CQ CQ DE TEST", &tx, &tone, &toneCount), 0);
    std::vector<float> signal(4000, 0.0f);
    // Up to the middle of the call: the soft text is still behind.
    signal.insert(signal.end(), tone, tone + toneCount / 2);
    dahdit_free(tone);

    QObject parent;
    auto* bridge = new DecoderController(&parent);
    bridge->setSoftDecoding(true);
    bridge->configure(true, 8000.0f, 700.0f, 0.0f, 50.0f, 0.0f, 0.0f);
    QSignalSpy spy(bridge, &DecoderController::provisionalText);
    bridge->pushSamples(signal.data(), int(signal.size()));
    bridge->configure(true, 8000.0f, 700.0f, 0.0f, 50.0f, 0.0f, 0.0f);
    QCoreApplication::processEvents();
    // `pending` replays what a view would hold. Each change takes back as many characters as its
    // first value says and adds its second: (0, "CQ") makes it 2, and (2, "") brings it back to 0.
    // A change may not take back more than is there, and after the rebuild the balance must be 0.
    qsizetype pending = 0;
    for (const QList<QVariant>& change : spy) {
        QVERIFY(change.at(0).toInt() <= pending);
        pending += change.at(1).toString().size() - change.at(0).toInt();
    }
    // Two changes are the least that can prove the point: one that adds text and the one that
    // withdraws it.
    QVERIFY(spy.count() >= 2);
    QVERIFY(spy.last().at(0).toInt() > 0);  // the rebuild's withdrawal came last
    QCOMPARE(pending, 0);
}

// The guiless main sets up a QCoreApplication, which processEvents needs, and does without a
// display.
QTEST_GUILESS_MAIN(DecoderControllerTest)
#include "decoder_controller_test.moc"
