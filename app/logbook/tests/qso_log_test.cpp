// The QSO log in real files, read back by an ADIF parser other loggers use,
// also after the process writing it was killed.
#include "adif_text.h"
#include "band_plan.h"
#include "qso_log.h"
#include "qso_record.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

#include <cstdio>
#include <sys/stat.h>

namespace {

// Builds a fully filled CW contact that differs only in call, minute and frequency. The minute
// must stay within 0 to 59, or QTime is invalid. The end lies 150 s after the start, so minute 41
// runs from 10:41:05 to 10:43:35. The angle brackets in the comment look like an ADIF tag, so a
// reader must go by the field's length and not search for the next bracket.
QsoRecord contact(const QString& call, int minute, double freqHz = 14025500.0) {
    QsoRecord q;
    q.call = call;
    q.startUtc = QDateTime(QDate(2027, 1, 4), QTime(10, minute, 5), Qt::UTC);
    q.endUtc = q.startUtc.addSecs(150);
    q.freqHz = freqHz;
    q.rstSent = QStringLiteral("599");
    q.rstReceived = QStringLiteral("579");
    q.name = QStringLiteral("BOB");
    q.comment = QStringLiteral("FB SIGS <QSB>");
    q.ownCall = QStringLiteral("DL1ABC");
    return q;
}

// The log as the parser sees it: {"header": {...}, "records": [...]}.
QJsonObject parsed(const QString& path) {
    QProcess node;
    // The script name is relative, so node has to run in the reader's folder. The log path must
    // therefore be absolute, as the paths made from the temporary folder are.
    node.setWorkingDirectory(QStringLiteral(ADIF_READER_DIR));
    node.start(QStringLiteral(NODE_PROGRAM), {QStringLiteral("read_adif.js"), path});
    // A parser that does not start, takes over 30 s or exits with an error gives an empty object.
    // The caller's comparisons then fail, and the parser's own message is in the test output.
    if (!node.waitForFinished(30000) || node.exitCode() != 0) {
        qWarning("%s", node.readAllStandardError().constData());
        return {};
    }
    return QJsonDocument::fromJson(node.readAllStandardOutput()).object();
}

// A file that cannot be opened reads as empty, so this can only tell a file kept from a file lost
// when the expected content is not empty.
QByteArray contentOf(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// QVERIFY leaves the function with a bare return, which is why this returns void. The data is
// flushed when f goes out of scope, so the log can be opened right after the call.
void writeFile(const QString& path, const QByteArray& data) {
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(data);
}

// Run as a child: appends numbered QSOs for ever, saying each number once it
// is logged, until it is killed.
int appendUntilKilled(const QString& path) {
    QsoLog log;
    QString error;
    if (!log.open(path, &error))
        return 1;
    for (int n = 1;; ++n) {
        // Call and minute follow from the number, so the reader can work out what each record must
        // hold: 13 gives K3AB at 10:13:05, 20 gives K0AB at 10:20:05.
        if (!log.append(toAdif(contact(QStringLiteral("K%1AB").arg(n % 10), n % 60)), &error))
            return 1;
        // Printed only after append succeeded, so each number the parent reads stands for a QSO
        // that must survive the kill. Printing first would let the parent expect a record that was
        // never written.
        std::printf("%d\n", n);
        // Standard output into a pipe is held back in a large buffer. Without the flush the parent
        // would see nothing for a long time, and the kill would discard numbers already printed.
        std::fflush(stdout);
        QThread::msleep(2);
    }
}

}  // namespace

// Qt Test runs the private slots in the order declared. A slot ending in _data fills the table for
// the slot of the same name, which then runs once for each row.
class QsoLogTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void recordsReadBackByTheParser();
    void appendedAcrossAKill();
    void exportKeepsOtherLoggersFields();
    void badInputLosesNothing_data();
    void badInputLosesNothing();
    void duplicates_data();
    void duplicates();

private:
    // Owns the folder the current test works in. Replacing it deletes the previous folder with its
    // content.
    std::unique_ptr<QTemporaryDir> dir;
    QString logPath;
};

// A skip or failure here keeps all the tests from running, also those that never call the parser.
// A missing parser is a failure where CI is "true", so that the tests cannot drop out there
// unnoticed, and only a skip elsewhere.
void QsoLogTest::initTestCase() {
    const bool haveParser =
        QFileInfo(QStringLiteral(NODE_PROGRAM)).isExecutable() &&
        QFileInfo::exists(QStringLiteral(ADIF_READER_DIR "/node_modules/adif-parser-ts/package.json"));
    if (!haveParser) {
        if (qEnvironmentVariable("CI") == QLatin1String("true"))
            QFAIL("no ADIF parser: scripts/install_deps.sh installs node and the parser");
        QSKIP("no ADIF parser: run scripts/install_deps.sh");
    }
}

// Runs before each test and before each data row, so no log carries over from one to the next.
void QsoLogTest::init() {
    dir = std::make_unique<QTemporaryDir>();
    logPath = dir->filePath(QStringLiteral("log/qso_log.adi"));  // the folder is made on the first QSO
}

void QsoLogTest::recordsReadBackByTheParser() {
    QsoLog log;
    QString error;
    QVERIFY(log.open(logPath, &error));
    QVERIFY2(log.append(toAdif(contact(QStringLiteral("K1XYZ"), 41)), &error), qPrintable(error));
    // The second contact has no frequency, name or comment, to show which fields are then left
    // out.
    QsoRecord bare = contact(QStringLiteral("G4XYZ/P"), 59, 0.0);
    bare.name.clear();
    bare.comment.clear();
    // Starts at 10:59:05 on the 4th and ends on the 5th, so the end date must come from endUtc and
    // not be copied from the start.
    bare.endUtc = QDateTime(QDate(2027, 1, 5), QTime(0, 1, 2), Qt::UTC);  // past midnight
    QVERIFY2(log.append(toAdif(bare), &error), qPrintable(error));

    const QJsonObject adif = parsed(logPath);
    QCOMPARE(adif.value("header").toObject().value("adif_ver").toString(), QStringLiteral("3.1.4"));
    const QJsonArray records = adif.value("records").toArray();
    QCOMPARE(records.size(), 2);
    const QJsonObject first = records[0].toObject();
    // Names are in lower case as the parser reports them, whatever the case in the file. The
    // frequency goes from Hz to MHz with six decimals: 14025500 becomes 14.025500.
    const QList<QPair<const char*, const char*>> expected = {
        {"call", "K1XYZ"},         {"qso_date", "20270104"}, {"time_on", "104105"},
        {"qso_date_off", "20270104"}, {"time_off", "104335"}, {"freq", "14.025500"},
        {"band", "20m"},           {"mode", "CW"},           {"rst_sent", "599"},
        {"rst_rcvd", "579"},       {"name", "BOB"},          {"comment", "FB SIGS <QSB>"},
        {"station_callsign", "DL1ABC"},
    };
    for (const auto& [name, value] : expected)
        QCOMPARE(first.value(QLatin1String(name)).toString(), QString::fromLatin1(value));
    // The loop above only finds missing or wrong fields. Equal counts also rule out a field nobody
    // expected.
    QCOMPARE(first.size(), expected.size());

    const QJsonObject second = records[1].toObject();
    QCOMPARE(second.value("call").toString(), QStringLiteral("G4XYZ/P"));
    QCOMPARE(second.value("qso_date_off").toString(), QStringLiteral("20270105"));
    QCOMPARE(second.value("time_off").toString(), QStringLiteral("000102"));
    // The key itself must be absent. Comparing values would not do, since a missing key and an
    // empty value both read as an empty string.
    for (const char* absent : {"freq", "band", "name", "comment"})
        QVERIFY2(!second.contains(QLatin1String(absent)), absent);
}

// Lets a second process log at full pace, kills it at an arbitrary moment, then checks that each
// QSO it reported is still there, in order, and that the file can be continued.
void QsoLogTest::appendedAcrossAKill() {
    QProcess writer;
    // Starts this same program again; main sees the flag and runs appendUntilKilled instead of the
    // tests.
    writer.start(QCoreApplication::applicationFilePath(), {QStringLiteral("--append-until-killed"), logPath});
    QVERIFY(writer.waitForStarted());
    int lastReported = 0;
    QByteArray out;
    while (lastReported < 20) {
        QVERIFY2(writer.waitForReadyRead(10000), "the writer stopped logging");
        out += writer.readAllStandardOutput();
        // Output arrives in arbitrary pieces, so it is collected and split anew each time. A
        // number cut in half reads too small, for example 2 for 20, which only makes the loop wait
        // for more.
        const QList<QByteArray> lines = out.trimmed().split('\n');
        lastReported = lines.last().toInt();
    }
    writer.kill();  // SIGKILL: no chance to finish anything
    QVERIFY(writer.waitForFinished());
    // Fetches numbers printed between the last read and the kill. They count as reported too, so
    // the check covers the very last QSOs.
    out += writer.readAllStandardOutput();
    lastReported = out.trimmed().split('\n').last().toInt();

    // After the kill the log opens clean and takes the next QSO.
    QsoLog log;
    QString error;
    QVERIFY2(log.open(logPath, &error), qPrintable(error));
    // Not equality: the kill can fall after a QSO is logged and before its number is printed,
    // which leaves the log ahead of the report.
    QVERIFY(log.records().size() >= lastReported);
    QVERIFY2(log.append(toAdif(contact(QStringLiteral("W1AW"), 30)), &error), qPrintable(error));

    const QJsonArray records = parsed(logPath).value("records").toArray();
    QCOMPARE(records.size(), log.records().size());
    for (int n = 1; n <= lastReported; ++n) {
        // Numbers start at 1 and records at 0, so QSO n is record n - 1.
        const QJsonObject r = records[n - 1].toObject();
        QCOMPARE(r.value("call").toString(), QStringLiteral("K%1AB").arg(n % 10));
        QCOMPARE(r.value("station_callsign").toString(), QStringLiteral("DL1ABC"));
    }
    QCOMPARE(records.last().toObject().value("call").toString(), QStringLiteral("W1AW"));
    QCOMPARE(records.last().toObject().value("time_on").toString(), QStringLiteral("103005"));
}

void QsoLogTest::exportKeepsOtherLoggersFields() {
    // The log file is written here before any QSO is logged, so its folder must be made first.
    QDir().mkpath(QFileInfo(logPath).absolutePath());
    // A foreign file: its own header text, an older version, lower-case tags, a time without
    // seconds, and a blank after the four characters the last field declares.
    writeFile(logPath, "Made by another logger\n<ADIF_VER:5>3.1.0<EOH>\n"
                       "<call:6>OK1XYZ<qso_date:8>20270103<time_on:4>2201<band:3>40m<mode:2>CW"
                       "<gridsquare:4>JO70 <eor>\n");
    QsoLog log;
    QString error;
    QVERIFY2(log.open(logPath, &error), qPrintable(error));
    QCOMPARE(log.records().size(), 1);
    QVERIFY(log.append(toAdif(contact(QStringLiteral("K1XYZ"), 41)), &error));

    const QString exported = dir->filePath(QStringLiteral("export.adi"));
    QVERIFY2(log.exportTo(exported, &error), qPrintable(error));
    const QJsonObject adif = parsed(exported);
    QCOMPARE(adif.value("header").toObject().value("programid").toString(), QStringLiteral("tarvik"));
    const QJsonArray records = adif.value("records").toArray();
    QCOMPARE(records.size(), 2);
    // QsoRecord has no grid square, so the field can only reach the export if the log keeps
    // records as the fields it read.
    QCOMPARE(records[0].toObject().value("gridsquare").toString(), QStringLiteral("JO70"));
    QCOMPARE(records[0].toObject().value("call").toString(), QStringLiteral("OK1XYZ"));
    QCOMPARE(records[1].toObject().value("call").toString(), QStringLiteral("K1XYZ"));
}

void QsoLogTest::badInputLosesNothing_data() {
    // For rows that open, the message is expected from the refused append; for the others, from
    // open.
    QTest::addColumn<QByteArray>("existing");  // the log before; "FIFO" makes a FIFO
    QTest::addColumn<QString>("name");         // the QSO's name field
    QTest::addColumn<bool>("opens");
    QTest::addColumn<QString>("message");
    const QByteArray whole = "<ADIF_VER:5>3.1.4<EOH>\n<CALL:5>K1ABC <EOR>\n";
    QTest::newRow("name not ASCII") << whole << QStringLiteral("JÜRGEN") << true << QStringLiteral("NAME");
    QTest::newRow("line feed in comment") << whole << QStringLiteral("A\nB") << true << QStringLiteral("NAME");
    // The field declares five characters and the file ends after three.
    QTest::newRow("record cut short") << whole + "<CALL:5>W1A" << QStringLiteral("BOB") << false
                                      << QStringLiteral("cut short");
    // Here the field itself is complete and only the end of record is missing.
    QTest::newRow("fields without end of record")
        << whole + "<CALL:4>W1AW " << QStringLiteral("BOB") << false << QStringLiteral("cut short");
    QTest::newRow("length not a number") << whole + "<CALL:X>W1AW<EOR>" << QStringLiteral("BOB") << false
                                         << QStringLiteral("no valid length");
    // Opening a FIFO for reading normally waits for a writer, so a log that did not check the file
    // type could hang here.
    QTest::newRow("a FIFO") << QByteArray("FIFO") << QStringLiteral("BOB") << false
                            << QStringLiteral("not a regular file");
}

void QsoLogTest::badInputLosesNothing() {
    QFETCH(QByteArray, existing);
    QFETCH(QString, name);
    QFETCH(bool, opens);
    QFETCH(QString, message);
    QDir().mkpath(QFileInfo(logPath).absolutePath());
    if (existing == "FIFO")
        QCOMPARE(mkfifo(QFile::encodeName(logPath).constData(), 0600), 0);
    else
        writeFile(logPath, existing);

    QsoLog log;
    QString error;
    QCOMPARE(log.open(logPath, &error), opens);
    if (opens) {
        QsoRecord q = contact(QStringLiteral("W1AW"), 10);
        q.name = name;
        QVERIFY(!log.append(toAdif(q), &error));
        QCOMPARE(log.records().size(), 1);  // the refused QSO is not counted as logged
    }
    // Stands before the next append, which is handed the same error string.
    QVERIFY2(error.contains(message), qPrintable(error));
    if (!opens)  // nothing is glued onto a broken log
        QVERIFY(!log.append(toAdif(contact(QStringLiteral("W1AW"), 10)), &error));
    // The FIFO is left out because reading it could wait for a writer.
    if (existing != "FIFO")
        QCOMPARE(contentOf(logPath), existing);
}

void QsoLogTest::duplicates_data() {
    // Each row is one question put to the log that duplicates() builds. The frequency here is in
    // MHz, while contact() takes Hz.
    QTest::addColumn<QString>("call");
    QTest::addColumn<double>("freqMhz");
    QTest::addColumn<QDate>("day");
    QTest::addColumn<bool>("duplicate");
    const QDate day(2027, 1, 4);
    QTest::newRow("same call, band and day") << "K1XYZ" << 14.060 << day << true;
    // 14.001 and the logged 14.0255 MHz are both on 20m, so only the case of the call differs.
    QTest::newRow("typed in lower case") << "k1xyz" << 14.001 << day << true;
    QTest::newRow("other band") << "K1XYZ" << 7.030 << day << false;
    QTest::newRow("next day") << "K1XYZ" << 14.025 << day.addDays(1) << false;
    QTest::newRow("other call") << "K1XY" << 14.025 << day << false;
    QTest::newRow("portable is another call") << "K1XYZ/P" << 14.025 << day << false;
    // The logged record has 3.555 MHz and no band field, so its band must be derived to match
    // 3.560.
    QTest::newRow("band only from the frequency") << "OK1XYZ" << 3.560 << day << true;
    QTest::newRow("no frequency, none logged") << "G4ABC" << 0.0 << day << true;
    // K1XYZ is logged on 20m, and an unknown band does not match a known one; for G4ABC both sides
    // are unknown and do match.
    QTest::newRow("no frequency, one logged") << "K1XYZ" << 0.0 << day << false;
}

void QsoLogTest::duplicates() {
    QFETCH(QString, call);
    QFETCH(double, freqMhz);
    QFETCH(QDate, day);
    QFETCH(bool, duplicate);
    QDir().mkpath(QFileInfo(logPath).absolutePath());
    // Another logger's record gives only a frequency.
    writeFile(logPath, "<CALL:6>OK1XYZ<QSO_DATE:8>20270104<FREQ:5>3.555<EOR>\n");
    QsoLog log;
    QString error;
    QVERIFY(log.open(logPath, &error));
    QVERIFY(log.append(toAdif(contact(QStringLiteral("K1XYZ"), 41)), &error));
    QVERIFY(log.append(toAdif(contact(QStringLiteral("G4ABC"), 42, 0.0)), &error));
    QCOMPARE(log.contains(call, bandOf(freqMhz), day), duplicate);
}

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    // Checked before qExec, which would take the flag for one of its own options.
    if (argc == 3 && qstrcmp(argv[1], "--append-until-killed") == 0)
        return appendUntilKilled(QString::fromLocal8Bit(argv[2]));
    QsoLogTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "qso_log_test.moc"
