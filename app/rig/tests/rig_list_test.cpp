// Reading and ordering the rig list entries, and Hamlib's own list.
#include "hamlib_controller.h"
#include "rig_list.h"

#include <QtTest>

class RigListTest : public QObject {
    Q_OBJECT
private slots:
    void entryParts_data();
    void entryParts();
    void sortsByNameNotNumber();
    void hamlibListIsSortedByName();
};

// The odd rows pin down the fallbacks. An entry with no blank, or with one in first place, gives
// model 1; text before the blank that is no number, or does not fit an int, gives 0.
void RigListTest::entryParts_data() {
    QTest::addColumn<QString>("entry");
    QTest::addColumn<int>("model");
    QTest::addColumn<QString>("name");
    QTest::newRow("dummy") << "1 — Hamlib Dummy" << 1 << "Hamlib Dummy";
    QTest::newRow("five digits") << "10001 — Elecraft K3" << 10001 << "Elecraft K3";
    QTest::newRow("no blank") << "Hamlib" << 1 << "Hamlib";
    QTest::newRow("blank first") << " 5 — X" << 1 << "— X";
    QTest::newRow("not a number") << "abc — Foo" << 0 << "Foo";
    QTest::newRow("beyond int") << "99999999999 — Big" << 0 << "Big";
}

void RigListTest::entryParts() {
    QFETCH(QString, entry);
    QTEST(rigModelOf(entry), "model");
    QTEST(rigNameOf(entry), "name");
}

// By number the order would be 1, 2, 7, 10, 300. By name, IC-705 precedes IC-7300 because 0 sorts
// before 3, whatever the case of "icom".
void RigListTest::sortsByNameNotNumber() {
    QStringList rigs{"10 — Yaesu FT-991", "2 — icom IC-7300", "300 — Icom IC-705",
                     "1 — Elecraft K3", "7 — ELECRAFT K3"};
    sortRigList(rigs);
    QCOMPARE(rigs.mid(2), (QStringList{"300 — Icom IC-705", "2 — icom IC-7300", "10 — Yaesu FT-991"}));
    // Names differing only in case are equal: either may come first.
    QCOMPARE(QSet<QString>(rigs.begin(), rigs.begin() + 2),
             (QSet<QString>{"1 — Elecraft K3", "7 — ELECRAFT K3"}));
}

void RigListTest::hamlibListIsSortedByName() {
    // Needed only for its construction, which comes before the static call below.
    HamlibController backendsLoaded(nullptr);
    const QStringList rigs = HamlibController::availableRigs();
    // A short or empty list would pass the loop below without proving much.
    QVERIFY2(rigs.size() > 200, qPrintable(QString::number(rigs.size())));
    QVERIFY(rigs.contains(QStringLiteral("1 — Hamlib Dummy")));
    QVERIFY(rigs.contains(QStringLiteral("2 — Hamlib NET rigctl")));
    // Comparing neighbours is enough to prove the whole order; equal names are allowed.
    for (qsizetype i = 1; i < rigs.size(); ++i)
        QVERIFY2(rigNameOf(rigs[i - 1]).compare(rigNameOf(rigs[i]), Qt::CaseInsensitive) <= 0,
                 qPrintable(rigs[i - 1] + " / " + rigs[i]));
}

QTEST_GUILESS_MAIN(RigListTest)
#include "rig_list_test.moc"
