// Memory fields, the editor's field errors and the QSO bar's call field.
#include "memory_editor.h"
#include "memory_text.h"
#include "qso_bar.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>

// Qt Test runs the private slots as tests, except expansion_data, which fills the table that
// expansion() is run on once per row.
class MemoryTest : public QObject {
    Q_OBJECT
private slots:
    void expansion_data();
    void expansion();
    void serialHasThreeDigits();
    void storedMemoriesKeepDefaultsForMissingEntries();
    void editorShowsUnknownFields();
    void qsoBarCallStartsAndEndsTheQso();
};

namespace {
// Every field has a value, so a field reported as empty was emptied by the test itself. The
// expected texts in expansion_data are built from these values and must change with them.
MemoryFields station() {
    MemoryFields f;
    f.myCall = QStringLiteral("DL1ABC");
    f.myName = QStringLiteral("JAN");
    f.myQth = QStringLiteral("BERLIN");
    f.call = QStringLiteral("K1XYZ");
    f.rst = QStringLiteral("579");
    f.nr = QStringLiteral("007");
    f.name = QStringLiteral("BOB");
    return f;
}
}  // namespace

void MemoryTest::expansion_data() {
    // A row holds the memory, whether the call is emptied first, and then the three parts of the
    // expected MemoryExpansion. The column names must match the names fetched in expansion().
    QTest::addColumn<QString>("memory");
    QTest::addColumn<bool>("emptyCall");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("unknown");
    QTest::addColumn<QStringList>("empty");
    const QStringList none;
    QTest::newRow("every field") << "{CALL} DE {MYCALL} {RST} {NR} {NAME} {MYNAME} {MYQTH}" << false
                                 << "K1XYZ DE DL1ABC 579 007 BOB JAN BERLIN" << none << none;
    // Only the field names ignore case; the plain "de" between them must stay in lower case.
    QTest::newRow("lower case field") << "{call} de {mycall}" << false << "K1XYZ de DL1ABC" << none << none;
    QTest::newRow("field inside a word") << "R{RST}K" << false << "R579K" << none << none;
    // A blank inside the braces does not stop {MY CALL} from counting as a field. Unknown fields
    // are listed with their braces, in the order they are written.
    QTest::newRow("unknown field left as written")
        << "{CALL} {FOO} {MY CALL} K" << false << "K1XYZ {FOO} {MY CALL} K"
        << QStringList{"{FOO}", "{MY CALL}"} << none;
    // "{ }" is a closed pair and so is reported as an unknown field, while the braces in "}{"
    // enclose nothing and pass as text.
    QTest::newRow("lone braces are text") << "{CALL} { } }{" << false << "K1XYZ { } }{"
                                          << QStringList{"{ }"} << none;
    // The blank after the missing call goes too, so the text starts with DE. Empty fields are
    // listed by bare name, without the braces unknown ones keep.
    QTest::newRow("empty call leaves no gap") << "{CALL} DE {MYCALL} K" << true << "DE DL1ABC K" << none
                                              << QStringList{"CALL"};
    QTest::newRow("empty call reported once") << "{CALL} {CALL} DE {MYCALL}" << true << "DE DL1ABC" << none
                                              << QStringList{"CALL"};
    QTest::newRow("prosign kept") << "73 {CALL} <SK>" << false << "73 K1XYZ <SK>" << none << none;
}

void MemoryTest::expansion() {
    QFETCH(QString, memory);
    QFETCH(bool, emptyCall);
    QFETCH(QString, text);
    QFETCH(QStringList, unknown);
    QFETCH(QStringList, empty);
    MemoryFields fields = station();
    // The call is the one value these rows empty; the other fields stay as station() sets them.
    if (emptyCall)
        fields.call.clear();
    const MemoryExpansion e = expandMemory(memory, fields);
    QCOMPARE(e.text, text);
    QCOMPARE(e.unknownFields, unknown);
    QCOMPARE(e.emptyFields, empty);
}

// Three digits are a minimum, not a fixed width: 42 is padded to 042, while 1234 keeps its fourth
// digit.
void MemoryTest::serialHasThreeDigits() {
    QCOMPARE(serialText(1), QStringLiteral("001"));
    QCOMPARE(serialText(42), QStringLiteral("042"));
    QCOMPARE(serialText(1234), QStringLiteral("1234"));
}

void MemoryTest::storedMemoriesKeepDefaultsForMissingEntries() {
    const QList<Memory> defaults = defaultMemories();
    QCOMPARE(defaults.size(), MEMORY_COUNT);
    QCOMPARE(defaults[0].label, QStringLiteral("CQ"));
    // Unknown fields stay in the text as written, so a misspelt one in a built-in memory would end
    // up in the expanded text.
    for (const Memory& m : defaults)
        QVERIFY2(unknownMemoryFields(m.text).isEmpty(), qPrintable(m.text));
    // One label and two texts show that labels and texts are filled up separately: entry 1 has a
    // stored, empty text but takes the default label, and entry 4 is past the end of both lists.
    const QList<Memory> stored = memoriesFromStored({"Call"}, {"CQ TEST {MYCALL}", ""});
    QCOMPARE(stored.size(), MEMORY_COUNT);
    QCOMPARE(stored[0].label, QStringLiteral("Call"));
    QCOMPARE(stored[0].text, QStringLiteral("CQ TEST {MYCALL}"));
    QCOMPARE(stored[1].label, defaults[1].label);
    QCOMPARE(stored[1].text, QString());  // emptied by the user, not refilled
    QCOMPARE(stored[4].text, defaults[4].text);
}

void MemoryTest::editorShowsUnknownFields() {
    QList<Memory> memories = defaultMemories();
    // {QTH} is no field, although {MYQTH} is, so memory 2 has an error as soon as the editor opens
    // while memory 0 has none.
    memories[2].text = QStringLiteral("{CALL} {QTH}");
    MemoryEditor editor(memories, nullptr);
    QVERIFY(editor.errorText(0).isEmpty());
    QVERIFY(editor.errorText(2).contains(QStringLiteral("{QTH}")));

    // The widget names count from 1 and the editor's indexes from 0, so memoryText1 edits memory
    // 0.
    auto* text = editor.findChild<QLineEdit*>(QStringLiteral("memoryText1"));
    QVERIFY(text);
    // With all the text selected, the first key typed replaces the old memory.
    text->selectAll();
    QTest::keyClicks(text, QStringLiteral("CQ {MYCAL}"));
    QVERIFY(editor.errorText(0).contains(QStringLiteral("{MYCAL}")));
    // Removes just the closing brace; typing "L}" then turns {MYCAL} into {MYCALL}, and the error
    // must vanish with that edit.
    QTest::keyClick(text, Qt::Key_Backspace);
    QTest::keyClicks(text, QStringLiteral("L}"));
    QVERIFY(editor.errorText(0).isEmpty());
    QCOMPARE(editor.memories()[0].text, QStringLiteral("CQ {MYCALL}"));
    QCOMPARE(editor.memories()[2].text, QStringLiteral("{CALL} {QTH}"));  // kept as written
}

void MemoryTest::qsoBarCallStartsAndEndsTheQso() {
    QsoBar bar(nullptr);
    QSignalSpy calls(&bar, &QsoBar::callChanged);
    QVERIFY(!bar.startedUtc().isValid());
    QCOMPARE(bar.rstSent(), QStringLiteral("599"));

    auto* call = bar.findChild<QLineEdit*>(QStringLiteral("qsoCall"));
    // Lower-case letters make onCallText rewrite the field while typing goes on, so K1AB in the
    // right order also shows that the cursor keeps its place.
    QTest::keyClicks(call, QStringLiteral("k1a<b"));  // "<" is no part of a call
    QCOMPARE(bar.call(), QStringLiteral("K1AB"));
    QCOMPARE(calls.last().at(0).toString(), QStringLiteral("K1AB"));
    const QDateTime started = bar.startedUtc();
    QVERIFY(started.isValid());
    QCOMPARE(started.timeSpec(), Qt::UTC);

    // The text is replaced in one step and is never empty in between, so the start time has to
    // survive.
    bar.setCall(QStringLiteral("k1abc"));
    QCOMPARE(bar.call(), QStringLiteral("K1ABC"));
    QCOMPARE(bar.startedUtc(), started);  // the same QSO

    auto* rst = bar.findChild<QLineEdit*>(QStringLiteral("qsoRstSent"));
    rst->clear();
    QCOMPARE(bar.rstSent(), QStringLiteral("599"));  // empty sends the default
    rst->setText(QStringLiteral("559"));
    QCOMPARE(bar.rstSent(), QStringLiteral("559"));

    // Clearing must also reach the listeners: the last callChanged carries an empty call.
    bar.clear();
    QVERIFY(!bar.startedUtc().isValid());
    QCOMPARE(bar.rstSent(), QStringLiteral("599"));
    QCOMPARE(calls.last().at(0).toString(), QString());
}

// Supplies main() with the application object that the widgets need.
QTEST_MAIN(MemoryTest)
#include "memory_test.moc"
