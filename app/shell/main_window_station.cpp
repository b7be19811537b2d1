// The operating side of the main window: the QSO bar above the send line,
// the memories under it and on the function keys, the speed keys, the call
// grabbed from the decode view and the QSO log.
#include "main_window.h"

#include "band_plan.h"
#include "call_grabber.h"
#include "decode_view.h"
#include "hamlib_controller.h"
#include "memory_bar.h"
#include "memory_editor.h"
#include "memory_text.h"
#include "qso_bar.h"
#include "qso_record.h"
#include "send_panel.h"
#include "settings.h"

#include <QAction>
#include <QDir>
#include <QFileDialog>
#include <QKeySequence>
#include <QMenu>
#include <QMenuBar>
#include <QShortcut>
#include <QStatusBar>
#include <QVBoxLayout>

namespace {
constexpr int SPEED_STEP_WPM = 2;
constexpr int NOTICE_MS = 5000;
constexpr int ERROR_NOTICE_MS = 10000;

QList<Memory> storedMemories() {
    const Settings& s = Settings::instance();
    return memoriesFromStored(s.memoryLabels, s.memoryTexts);
}
}  // namespace

void MainWindow::buildStation() {
    qsoBar = new QsoBar(centralWidget());
    memoryBar = new MemoryBar(centralWidget());
    auto* layout = qobject_cast<QVBoxLayout*>(centralWidget()->layout());
    const int at = layout->indexOf(sendPanel);
    layout->insertWidget(at, qsoBar);
    layout->insertWidget(at + 2, memoryBar);
    memoryBar->setMemories(storedMemories());

    auto* grabber = new CallGrabber(decodeView);
    connect(grabber, &CallGrabber::callGrabbed, qsoBar, &QsoBar::setCall);
    connect(qsoBar, &QsoBar::callChanged, this, &MainWindow::markDuplicate);
    connect(qsoBar, &QsoBar::logClicked, this, &MainWindow::logQso);
    connect(memoryBar, &MemoryBar::memoryClicked, this, &MainWindow::sendMemory);

    for (int i = 0; i < MEMORY_COUNT; ++i)
        connect(new QShortcut(QKeySequence(Qt::Key_F1 + i), this), &QShortcut::activated, this,
                [this, i] { sendMemory(i); });
    connect(new QShortcut(QKeySequence(Qt::Key_PageUp), this), &QShortcut::activated, this,
            [this] { sendPanel->setWpm(sendPanel->wpm() + SPEED_STEP_WPM); });
    connect(new QShortcut(QKeySequence(Qt::Key_PageDown), this), &QShortcut::activated, this,
            [this] { sendPanel->setWpm(sendPanel->wpm() - SPEED_STEP_WPM); });
    connect(new QShortcut(QKeySequence(Qt::Key_Escape), this), &QShortcut::activated, this,
            &MainWindow::onAbortClicked);
    openQsoLog(true);
}

void MainWindow::addLogActions(QMenu* file) {
    QAction* exportLog = file->addAction(QStringLiteral("Export &ADIF…"));
    connect(exportLog, &QAction::triggered, this, [this] {
        const QString path = QFileDialog::getSaveFileName(this, QStringLiteral("Export ADIF"),
                                                          QDir::homePath() + QStringLiteral("/tarvik_log.adi"),
                                                          QStringLiteral("ADIF files (*.adi)"));
        if (!path.isEmpty())
            exportQsoLog(path);
    });
}

void MainWindow::buildStationMenu() {
    QMenu* station = menuBar()->addMenu(QStringLiteral("&Station"));
    QAction* log = station->addAction(QStringLiteral("&Log QSO"));
    log->setShortcut(QKeySequence(QStringLiteral("Ctrl+L")));
    connect(log, &QAction::triggered, this, &MainWindow::logQso);
    connect(station->addAction(QStringLiteral("Edit &Memories…")), &QAction::triggered, this,
            &MainWindow::editMemories);
}

void MainWindow::editMemories() {
    MemoryEditor editor(storedMemories(), this);
    if (editor.exec() != QDialog::Accepted)
        return;
    Settings& s = Settings::instance();
    s.memoryLabels.clear();
    s.memoryTexts.clear();
    for (const Memory& m : editor.memories()) {
        s.memoryLabels.append(m.label);
        s.memoryTexts.append(m.text);
    }
    s.save();
    memoryBar->setMemories(storedMemories());
}

void MainWindow::sendMemory(int index) {
    const Settings& s = Settings::instance();
    MemoryFields fields;
    fields.myCall = s.myCall;
    fields.myName = s.myName;
    fields.myQth = s.myQth;
    fields.call = qsoBar->call();
    fields.rst = qsoBar->rstSent();
    fields.nr = serialText(s.qsoSerial);
    fields.name = qsoBar->name();
    const MemoryExpansion memory = expandMemory(storedMemories().value(index).text, fields);
    // Without the call it was written around, a memory would go out as nonsense.
    if (memory.emptyFields.contains(QStringLiteral("CALL"))) {
        statusBar()->showMessage(QStringLiteral("F%1 not sent: the QSO has no call").arg(index + 1), NOTICE_MS);
        return;
    }
    if (memory.emptyFields.contains(QStringLiteral("MYCALL"))) {
        statusBar()->showMessage(
            QStringLiteral("F%1 not sent: set your call in Settings → Station").arg(index + 1), NOTICE_MS);
        return;
    }
    if (memory.text.isEmpty())
        return;
    // Into the send line as if typed there, so the memory takes the send
    // line's road: it goes out now, or after what is still being sent.
    const QString line = sendPanel->text();
    const bool joined = line.isEmpty() || line.back().isSpace();
    const QString text = joined ? line + memory.text : line + QLatin1Char(' ') + memory.text;
    sendPanel->setText(text);
    onTextEdited(text);
}

double MainWindow::qsoFrequencyHz() const {
    // The dial the poll keeps: the duplicate check runs at every keystroke
    // and must not wait for the rig.
    const qint64 rigHz = rig->knownFrequencyHz();
    return rigHz > 0 ? double(rigHz) : double(Settings::instance().dialFreqKhz) * 1000.0;
}

bool MainWindow::openQsoLog(bool report) {
    const QString path = qsoLogFilePath();
    if (qsoLog.isOpen() && qsoLog.path() == path)
        return true;
    QString error;
    if (qsoLog.open(path, &error))
        return true;
    if (report)
        statusBar()->showMessage(QStringLiteral("QSO log: %1").arg(error), ERROR_NOTICE_MS);
    return false;
}

void MainWindow::markDuplicate(const QString& call) {
    if (call.isEmpty() || !openQsoLog(false)) {
        qsoBar->setDuplicate(false, QString());
        return;
    }
    const QString band = bandOf(qsoFrequencyHz() / 1e6);
    const bool dupe = qsoLog.contains(call, band, QDateTime::currentDateTimeUtc().date());
    qsoBar->setDuplicate(dupe, QStringLiteral("%1 is in the log today (UTC) on %2")
                                   .arg(call, band.isEmpty() ? QStringLiteral("an unknown band") : band));
}

void MainWindow::logQso() {
    const QString call = qsoBar->call();
    if (call.isEmpty()) {
        statusBar()->showMessage(QStringLiteral("Nothing to log: the QSO has no call"), NOTICE_MS);
        return;
    }
    if (!openQsoLog(true))
        return;
    Settings& s = Settings::instance();
    QsoRecord qso;
    qso.call = call;
    qso.endUtc = QDateTime::currentDateTimeUtc();
    qso.startUtc = qsoBar->startedUtc().isValid() ? qsoBar->startedUtc() : qso.endUtc;
    qso.freqHz = qsoFrequencyHz();
    qso.rstSent = qsoBar->rstSent();
    qso.rstReceived = qsoBar->rstReceived();
    qso.name = qsoBar->name();
    qso.comment = qsoBar->comment();
    qso.ownCall = s.myCall;
    QString error;
    // A QSO the log refused stays in the bar, to be mended and logged again.
    if (!qsoLog.append(toAdif(qso), &error)) {
        statusBar()->showMessage(QStringLiteral("QSO not logged: %1").arg(error), ERROR_NOTICE_MS);
        return;
    }
    ++s.qsoSerial;
    s.save();
    qsoBar->clear();
    statusBar()->showMessage(QStringLiteral("Logged %1 in %2").arg(call, qsoLog.path()), NOTICE_MS);
}

bool MainWindow::exportQsoLog(const QString& path) {
    QString error;
    if (!openQsoLog(true))
        return false;
    if (!qsoLog.exportTo(path, &error)) {
        statusBar()->showMessage(QStringLiteral("Export failed: %1").arg(error), ERROR_NOTICE_MS);
        return false;
    }
    statusBar()->showMessage(
        QStringLiteral("Exported %1 QSOs to %2").arg(qsoLog.records().size()).arg(path), NOTICE_MS);
    return true;
}
