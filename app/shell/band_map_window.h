#ifndef TARVIK_BAND_MAP_WINDOW_H
#define TARVIK_BAND_MAP_WINDOW_H

#include <QString>
#include <QVector>
#include <QWidget>

class QTableWidget;
class QTimer;

// The spots heard in the passband, lowest frequency first, each with its age,
// for half an hour after its last spot; a click on one asks for that station
// to be tuned. Knows no decoder: the
// main window fills it and acts on the click.
class BandMapWindow : public QWidget {
    Q_OBJECT
public:
    explicit BandMapWindow(QWidget* parent);

    // A spot of a call already listed near the same frequency replaces it.
    void addSpot(const QString& call, double freqKhz, float snrDb, float wpm, qint64 timeS, bool cq);
    // Only spots from lowKhz to highKhz are shown (the others are kept).
    void setPassband(double lowKhz, double highKhz);
    int rowCount() const;
    // The frequency of the row shown at `row`, kHz.
    double rowFrequencyKhz(int row) const;
    QString rowCall(int row) const;
    // Calls spotted at timeS or later, in the passband or not.
    struct Heard {
        QString call;
        double freqKhz;
    };
    QVector<Heard> heardSince(qint64 timeS) const;

signals:
    void spotClicked(double freqKhz);
    void shownChanged(bool shown);

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    struct Entry {
        QString call;
        double freqKhz;
        float snrDb;
        float wpm;
        qint64 timeS;
        bool cq;
    };
    void refill();
    void refreshAges();

    QTableWidget* table;
    QTimer* ageTimer;
    QVector<Entry> entries;
    QVector<int> shown;  // entries' indices in table order
    double lowKhz = -1e12;
    double highKhz = 1e12;
};

#endif
