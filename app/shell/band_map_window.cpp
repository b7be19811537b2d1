/*
 * Keeps a list of heard stations and shows those inside the passband, sorted by frequency.
 * `entries` holds all spots, and `shown` holds one index into it for each table row, so a change
 * to the entries or the passband must end in refill(), which rebuilds `shown` and the table. Ages
 * are renewed by refill() and, while the window is visible, by a timer; both ways also drop
 * stations that have grown too old.
 */
#include "band_map_window.h"

#include <QDateTime>
#include <QHeaderView>
#include <QShowEvent>
#include <QTableWidget>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace {
// The spot finder's own reach for one station on one frequency.
constexpr double SAME_STATION_KHZ = 0.15;
constexpr int AGE_TICK_MS = 1000;
// A station not spotted again for this long has left; a day of listening
// would otherwise fill the list with them.
constexpr qint64 KEEP_S = 1800;
// COLUMNS stands last and so equals the number of columns; the header labels and the cells in
// refill() must keep this order.
enum Column { FREQ, CALL, SNR, WPM, CQ, AGE, COLUMNS };

// A spot time ahead of the clock gives 0 s instead of a negative age. Minutes are cut, not
// rounded: 119 s reads 1 min.
QString ageText(qint64 seconds) {
    seconds = std::max<qint64>(seconds, 0);
    if (seconds < 60)
        return QStringLiteral("%1 s").arg(seconds);
    return QStringLiteral("%1 min").arg(seconds / 60);
}
}

BandMapWindow::BandMapWindow(QWidget* parent)
    : QWidget(parent, Qt::Window), table(new QTableWidget(0, COLUMNS, this)), ageTimer(new QTimer(this)) {
    setWindowTitle(QStringLiteral("Band Map"));
    table->setHorizontalHeaderLabels({QStringLiteral("kHz"), QStringLiteral("Call"), QStringLiteral("SNR"),
                                      QStringLiteral("WPM"), QStringLiteral("CQ"), QStringLiteral("Age")});
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->verticalHeader()->hide();
    table->horizontalHeader()->setStretchLastSection(true);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(table);
    resize(420, 360);
    // Going through `shown` to the entry emits the full frequency, not the two decimals in the
    // cell.
    connect(table, &QTableWidget::cellClicked, this, [this](int row, int) {
        if (row >= 0 && row < shown.size())
            emit spotClicked(entries[shown[row]].freqKhz);
    });
    ageTimer->setInterval(AGE_TICK_MS);
    connect(ageTimer, &QTimer::timeout, this, &BandMapWindow::refreshAges);
}

void BandMapWindow::addSpot(const QString& call, double freqKhz, float snrDb, float wpm, qint64 timeS, bool cq) {
    const Entry entry{call, freqKhz, snrDb, wpm, timeS, cq};
    // A new spot of the same call within 0.15 kHz replaces the old one, time included, so its age
    // starts afresh. The same call at 7030.00 and 7030.20 gets two rows.
    auto same = std::find_if(entries.begin(), entries.end(), [&](const Entry& e) {
        return e.call == call && std::fabs(e.freqKhz - freqKhz) <= SAME_STATION_KHZ;
    });
    if (same != entries.end())
        *same = entry;
    else
        entries.push_back(entry);
    refill();
}

void BandMapWindow::setPassband(double low, double high) {
    if (low == lowKhz && high == highKhz)
        return;
    lowKhz = low;
    highKhz = high;
    refill();
}

int BandMapWindow::rowCount() const { return table->rowCount(); }

// The row must be from 0 to below rowCount(); it is not checked here.
double BandMapWindow::rowFrequencyKhz(int row) const { return entries[shown[row]].freqKhz; }

QString BandMapWindow::rowCall(int row) const { return entries[shown[row]].call; }

// Looks through all entries, those outside the passband too; a spot at exactly timeS counts.
QVector<BandMapWindow::Heard> BandMapWindow::heardSince(qint64 timeS) const {
    QVector<Heard> heard;
    for (const Entry& e : entries)
        if (e.timeS >= timeS)
            heard.push_back(Heard{e.call, e.freqKhz});
    return heard;
}

void BandMapWindow::refill() {
    shown.clear();
    for (int i = 0; i < entries.size(); ++i)
        if (entries[i].freqKhz >= lowKhz && entries[i].freqKhz <= highKhz)
            shown.push_back(i);
    std::sort(shown.begin(), shown.end(), [this](int a, int b) { return entries[a].freqKhz < entries[b].freqKhz; });
    table->setRowCount(int(shown.size()));
    for (int row = 0; row < shown.size(); ++row) {
        const Entry& e = entries[shown[row]];
        // The age cell starts empty but must exist, since refreshAges() writes into it through
        // table->item().
        const QString cells[] = {QString::number(e.freqKhz, 'f', 2), e.call, QString::number(double(e.snrDb), 'f', 0),
                                 QString::number(double(e.wpm), 'f', 0), e.cq ? QStringLiteral("CQ") : QString(),
                                 QString()};
        for (int column = 0; column < COLUMNS; ++column)
            table->setItem(row, column, new QTableWidgetItem(cells[column]));
    }
    refreshAges();
}

void BandMapWindow::refreshAges() {
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    // An entry stays at exactly 1800 s and goes at 1801.
    const auto gone = [now](const Entry& e) { return now - e.timeS > KEEP_S; };
    if (std::any_of(entries.begin(), entries.end(), gone)) {
        entries.erase(std::remove_if(entries.begin(), entries.end(), gone), entries.end());
        // Erasing shifts the indexes, so `shown` is stale until it is rebuilt. refill() calls back
        // into this method, but the nesting ends because each such round removes at least one
        // entry.
        refill();  // refreshes the ages of those left
        return;
    }
    for (int row = 0; row < shown.size(); ++row)
        table->item(row, AGE)->setText(ageText(now - entries[shown[row]].timeS));
}

void BandMapWindow::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // The ages are not ticked while the window is hidden; the first tick after showing brings them
    // up to date.
    ageTimer->start();
    emit shownChanged(true);
}

void BandMapWindow::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    ageTimer->stop();
    emit shownChanged(false);
}
