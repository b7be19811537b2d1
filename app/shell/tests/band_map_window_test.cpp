// The band map's list: order, one row per station, the passband, stations
// that left, and the click that asks for a station to be tuned.
#include "band_map_window.h"

#include <QApplication>
#include <QDateTime>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTest>

namespace {
// One spot to feed in; its age is given in seconds so that the rows do not depend on the clock.
struct Heard {
    const char* call;
    double freqKhz;
    qint64 agoS;
};
}
// Lets QVector<Heard> serve as a test column. The macro specialises a Qt template, so it must
// stand outside the anonymous namespace.
Q_DECLARE_METATYPE(Heard)

class BandMapWindowTest : public QObject {
    Q_OBJECT
private slots:
    void listsEachStationOnce_data();
    void listsEachStationOnce();
    void clickAsksForTheStationsFrequency();
};

void BandMapWindowTest::listsEachStationOnce_data() {
    QTest::addColumn<QVector<Heard>>("heard");
    QTest::addColumn<QStringList>("rows");  // "call kHz", lowest first
    QTest::newRow("lowest first") << QVector<Heard>{{"W1AW", 7025.5, 0}, {"DL1ABC", 7012.3, 0}}
                                  << QStringList{"DL1ABC 7012.30", "W1AW 7025.50"};
    // 0.08 kHz apart counts as the same station, and the row takes the newer frequency; the 4.5
    // kHz of the next case makes two rows.
    QTest::newRow("spotted again nearby") << QVector<Heard>{{"W1AW", 7025.50, 60}, {"W1AW", 7025.58, 0}}
                                          << QStringList{"W1AW 7025.58"};
    QTest::newRow("same call elsewhere") << QVector<Heard>{{"W1AW", 7025.5, 0}, {"W1AW", 7030.0, 0}}
                                         << QStringList{"W1AW 7025.50", "W1AW 7030.00"};
    // The test body sets the passband to 7000 to 7040 kHz, so 7050 falls outside.
    QTest::newRow("outside the passband") << QVector<Heard>{{"W1AW", 7025.5, 0}, {"K1ABC", 7050.0, 0}}
                                          << QStringList{"W1AW 7025.50"};
    // 1801 s and 1799 s lie just either side of the half hour.
    QTest::newRow("left half an hour ago") << QVector<Heard>{{"W1AW", 7025.5, 1801}, {"K1ABC", 7020.0, 1799}}
                                           << QStringList{"K1ABC 7020.00"};
}

void BandMapWindowTest::listsEachStationOnce() {
    QFETCH(QVector<Heard>, heard);
    QFETCH(QStringList, rows);
    BandMapWindow map(nullptr);
    map.setPassband(7000.0, 7040.0);
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    for (const Heard& h : heard)
        map.addSpot(QLatin1String(h.call), h.freqKhz, 10.0f, 25.0f, now - h.agoS, true);
    QStringList shown;
    for (int row = 0; row < map.rowCount(); ++row)
        shown << map.rowCall(row) + QLatin1Char(' ') + QString::number(map.rowFrequencyKhz(row), 'f', 2);
    // Comparing whole lists checks order and row count along with the contents.
    QCOMPARE(shown, rows);
}

void BandMapWindowTest::clickAsksForTheStationsFrequency() {
    BandMapWindow map(nullptr);
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    // Added first but higher in frequency, so W1AW lands in row 1 and DL1ABC in row 0. Its age of
    // 75 s must read as "1 min", rounded down.
    map.addSpot(QStringLiteral("W1AW"), 7025.5, 10.0f, 25.0f, now - 75, true);
    map.addSpot(QStringLiteral("DL1ABC"), 7012.3, 10.0f, 25.0f, now, false);
    map.show();
    QVERIFY(QTest::qWaitForWindowExposed(&map));
    auto* table = map.findChild<QTableWidget*>();
    QCOMPARE(table->item(1, 5)->text(), QStringLiteral("1 min"));
    QCOMPARE(table->item(1, 4)->text(), QStringLiteral("CQ"));
    QCOMPARE(table->item(0, 4)->text(), QString());
    QSignalSpy clicked(&map, &BandMapWindow::spotClicked);
    // Item rectangles are in viewport coordinates, so the click goes to the viewport and not to
    // the table itself.
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, table->visualItemRect(table->item(1, 1)).center());
    QCOMPARE(clicked.count(), 1);
    QCOMPARE(clicked.at(0).at(0).toDouble(), 7025.5);
}

// Supplies the main() with a QApplication, which the widgets need.
QTEST_MAIN(BandMapWindowTest)
#include "band_map_window_test.moc"
