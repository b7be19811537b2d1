// The decode view: stamps, final characters, the live preview and clearing.
#include "decode_view.h"

#include <QRegularExpression>
#include <QScrollBar>
#include <QTest>
#include <QTextBlock>
#include <QTextDocument>

namespace {
// A regular expression, not literal text: it matches a stamp such as "[12:34:56] ", including the
// blank after it.
const QString STAMP = QStringLiteral(R"(\[\d\d:\d\d:\d\d\] )");

// Events as short words: "c:X" a character (c:\n, c:\0 and c:space
// spelled out), "p:TEXT" a preview (p: clears it), "s:TEXT" text sent, "x" a
// clear, "w" a pause on the air, "v:N:TEXT" provisional text: N characters
// withdrawn, then TEXT appended.
void play(DecodeView& view, const QStringList& events) {
    // The spelled-out events must be tested before the general "c:" branch, which takes just the
    // character at index 2 and would turn "c:space" into an "s". Whatever matches no branch is
    // treated as a preview, so "p:" passes an empty string. For "v:3:" the sections give 3 and an
    // empty text; a colon inside the last section is kept.
    for (const QString& e : events) {
        if (e == QLatin1String("x"))
            view.clearTranscript();
        else if (e == QLatin1String("w"))
            view.notePause();
        else if (e == QLatin1String("c:space"))
            view.appendDecoded(' ');
        else if (e == QLatin1String("c:\\n"))
            view.appendDecoded('\n');
        else if (e == QLatin1String("c:\\0"))
            view.appendDecoded('\0');
        else if (e.startsWith(QLatin1String("v:")))
            view.showProvisional(e.section(QLatin1Char(':'), 1, 1).toInt(), e.section(QLatin1Char(':'), 2));
        else if (e.startsWith(QLatin1String("s:")))
            view.appendSent(e.mid(2));
        else if (e.startsWith(QLatin1String("c:")))
            view.appendDecoded(e.at(2).toLatin1());
        else
            view.showPreview(e.mid(2));
    }
}

// A stretch of text with one look. A line break is a run of its own with an empty colour.
struct Run {
    QString text;
    QString colour;
    bool italic;
};

// The document as runs of one format each, so format mix-ups show.
QList<Run> runs(const QTextDocument* doc) {
    QList<Run> out;
    for (QTextBlock b = doc->begin(); b.isValid(); b = b.next()) {
        // Since no text run has an empty colour, this entry also stops text on either side of the
        // break from being merged.
        if (b != doc->begin())
            out.append({QStringLiteral("\n"), QString(), false});
        for (auto it = b.begin(); !it.atEnd(); ++it) {
            const QTextFragment f = it.fragment();
            const QString colour = f.charFormat().foreground().color().name();
            const bool italic = f.charFormat().fontItalic();
            // Qt may split text into fragments that differ in properties not compared here;
            // joining them makes the run count depend on visible format alone.
            if (!out.isEmpty() && out.last().colour == colour && out.last().italic == italic)
                out.last().text += f.text();
            else
                out.append({f.text(), colour, italic});
        }
    }
    return out;
}
}

class DecodeViewTest : public QObject {
    Q_OBJECT
private slots:
    void transcript_data();
    void transcript();
    void previewFormats();
    void nulChangesNothing();
    void doubtfulCharactersDimmer();
    void finalTextSignalMatchesTranscript();
    void selectionKeptWhileTextArrives();
    void scrollPositionKeptUnlessAtEnd();
};

// Each pattern is a regular expression, so a question mark in the text needs escaping, while a
// line break may be written as an escape or as a real newline. atLineStart is the expected state
// after the last event.
void DecodeViewTest::transcript_data() {
    QTest::addColumn<QStringList>("events");
    QTest::addColumn<QString>("pattern");  // the whole plain text, STAMP marks a stamp
    QTest::addColumn<bool>("atLineStart");

    QTest::newRow("one stamp before the first character")
        << QStringList{"c:C", "c:Q", "c:space", "c:D", "c:E"} << "^STAMPCQ DE$" << false;
    QTest::newRow("leading blank gets no stamp, the next character does")
        << QStringList{"c:space", "c:K"} << "^ STAMPK$" << false;
    QTest::newRow("growing preview replaced by the final word")
        << QStringList{"p:C", "p:CQ", "p:", "c:C", "c:Q"} << "^STAMPCQ$" << false;
    QTest::newRow("removed preview keeps its stamp, no second stamp")
        << QStringList{"p:TE", "p:", "c:K"} << "^STAMPK$" << false;
    QTest::newRow("line feed ends the line, next line stamped")
        << QStringList{"c:A", "c:\\n", "c:space", "c:B"} << "^STAMPA\\n STAMPB$" << false;
    QTest::newRow("line feed leaves the next line open") << QStringList{"c:A", "c:\\n"}
                                                         << "^STAMPA\\n$" << true;
    // There is no "p:" before the K, so the preview is not withdrawn and stays in front of it.
    QTest::newRow("character after a shown preview goes after it")
        << QStringList{"p:CQ", "c:K"} << "^STAMPCQK$" << false;
    QTest::newRow("clear restarts with a stamp") << QStringList{"c:A", "x", "c:B"} << "^STAMPB$"
                                                 << false;
    // The word space received before the pause stays at the end of the old line.
    QTest::newRow("pause: the next character starts a stamped line")
        << QStringList{"c:C", "c:Q", "c:space", "w", "c:D"} << "^STAMPCQ \nSTAMPD$" << false;
    // "v:3:" withdraws from the front: "CQ DE" loses "CQ " and leaves "DE", the final "CQ " goes
    // in before it, then "v:2:" removes "DE" to make way for the final D and E.
    QTest::newRow("provisional text replaced in place, word by word")
        << QStringList{"v:0:CQ DE", "v:3:", "c:C", "c:Q", "c:space", "v:2:", "c:D", "c:E"}
        << "^STAMPCQ DE$" << false;
    // The two provisional pieces add up to "CQ DE"; after three characters are withdrawn, "DE" is
    // still pending behind the final "CQ ".
    QTest::newRow("final text goes in ahead of provisional text still pending")
        << QStringList{"v:0:CQ", "v:0: DE", "v:3:", "c:C", "c:Q", "c:space"} << "^STAMPCQ DE$" << false;
    // The stamp comes with the preview and stands before both texts.
    QTest::newRow("preview goes ahead of provisional text")
        << QStringList{"v:0:CQ D", "p:CQ"} << "^STAMPCQCQ D$" << false;
    QTest::newRow("a pause's new line comes ahead of provisional text")
        << QStringList{"c:A", "c:space", "w", "v:0:BC", "v:2:", "c:B", "c:C"} << "^STAMPA \nSTAMPBC$" << false;
    // The two withdrawn characters are the "AB" that the clear already removed, so the later "C"
    // must survive. Provisional text alone brings no stamp and leaves the view at a line start.
    QTest::newRow("withdrawn after a clear: nothing shown is removed")
        << QStringList{"v:0:AB", "x", "v:0:C", "v:2:"} << "^C$" << true;
    QTest::newRow("pause: a preview starts the new line too")
        << QStringList{"c:A", "c:space", "w", "p:BC"} << "^STAMPA \nSTAMPBC$" << false;
    // The blank joins the old line and the pause stays pending until the B arrives.
    QTest::newRow("pause: a blank alone does not break the line")
        << QStringList{"c:A", "w", "c:space", "c:B"} << "^STAMPA \nSTAMPB$" << false;
    // "c:\n" holds a real newline here and reaches the view through the general "c:" branch.
    QTest::newRow("pause at a line start adds no empty line")
        << QStringList{"w", "c:A", "c:\n", "w", "c:B"} << "^STAMPA\nSTAMPB$" << false;
    QTest::newRow("clear forgets a pause") << QStringList{"c:A", "w", "x", "c:B"} << "^STAMPB$"
                                           << false;
    QTest::newRow("sent text starts a line of its own")
        << QStringList{"c:C", "c:Q", "s:QRL?"} << "^STAMPCQ\nSTAMPQRL\\?$" << false;
    QTest::newRow("sent characters one by one share their line")
        << QStringList{"s:Q", "s:R", "s:L"} << "^STAMPQRL$" << false;
    // Each change between sent and received text opens a new stamped line, even when the same
    // sender resumes.
    QTest::newRow("received text during a send goes on its own line")
        << QStringList{"s:Q", "c:W", "c:E", "s:R"} << "^STAMPQ\nSTAMPWE\nSTAMPR$" << false;
    // Unlike the blank after a pause, this one appears on neither line.
    QTest::newRow("a word space after a sent line is dropped")
        << QStringList{"s:K", "c:space", "c:R"} << "^STAMPK\nSTAMPR$" << false;
    // The first preview "BC" vanishes from the line of the A, and the longer one opens a line
    // below the sent K.
    QTest::newRow("a preview moves off the sent line")
        << QStringList{"c:A", "p:BC", "s:K", "p:BCD"} << "^STAMPA\nSTAMPK\nSTAMPBCD$" << false;
    // If the clear left the old preview length of 2 in force, showing "D" would remove the final
    // "AB".
    QTest::newRow("clear during a preview loses no later character")
        << QStringList{"p:CQ", "x", "c:A", "c:B", "p:D"} << "^STAMPABD$" << false;
}

void DecodeViewTest::transcript() {
    QFETCH(QStringList, events);
    QFETCH(QString, pattern);
    QFETCH(bool, atLineStart);
    QWidget parent;
    // The parent on the stack owns the view and deletes it when the test returns, even after a
    // failed check.
    auto* view = new DecodeView(&parent);
    play(*view, events);
    const QString text = view->toPlainText();
    // The replacement is done on a copy of the pattern. Without the multiline option "^" matches
    // only at the very start, so text ahead of the first stamp fails the match.
    const QRegularExpression re(QString(pattern).replace(QLatin1String("STAMP"), STAMP));
    QVERIFY2(re.match(text).hasMatch(), qPrintable(text));
    QCOMPARE(view->atLineStart(), atLineStart);
}

void DecodeViewTest::previewFormats() {
    QWidget parent;
    auto* view = new DecodeView(&parent);
    play(*view, {"c:C", "c:Q", "c:space", "p:D", "p:DE"});
    QList<Run> r = runs(view->document());
    // Two runs show that "DE" replaced the preview "D", and that the stamp has the same colour and
    // slant as the final text.
    QCOMPARE(r.size(), 2);
    QVERIFY(QRegularExpression("^" + STAMP + "CQ $").match(r[0].text).hasMatch());
    QCOMPARE(r[0].colour, QStringLiteral("#00ff80"));
    QVERIFY(!r[0].italic);
    QCOMPARE(r[1].text, QStringLiteral("DE"));
    QCOMPARE(r[1].colour, QStringLiteral("#006630"));
    QVERIFY(r[1].italic);
    QCOMPARE(view->previewLength(), qint64(2));

    // The final characters replace the preview; no italic text remains.
    play(*view, {"p:", "c:D", "c:E"});
    r = runs(view->document());
    QCOMPARE(r.size(), 1);
    QVERIFY(QRegularExpression("^" + STAMP + "CQ DE$").match(r[0].text).hasMatch());
    QVERIFY(!r[0].italic);
    QCOMPARE(view->previewLength(), qint64(0));
}

void DecodeViewTest::nulChangesNothing() {
    QWidget parent;
    auto* view = new DecodeView(&parent);
    play(*view, {"c:\\0"});
    // An empty document means that not even a stamp was written.
    QVERIFY(view->document()->isEmpty());
    QVERIFY(view->atLineStart());
    play(*view, {"c:A", "c:\\n", "c:\\0"});
    // A stamp added by the NUL would follow the newline and change these last two characters.
    QCOMPARE(view->toPlainText().right(2), QStringLiteral("A\n"));
    QVERIFY(view->atLineStart());
}

void DecodeViewTest::doubtfulCharactersDimmer() {
    QWidget parent;
    auto* view = new DecodeView(&parent);
    view->appendDecoded('K', 0.9f);
    view->appendDecoded('Q', 0.2f);
    // The blank has the lowest confidence of the three yet must keep the normal colour, so it
    // forms a third run.
    view->appendDecoded(' ', 0.1f);
    const QList<Run> r = runs(view->document());
    QCOMPARE(r.size(), 3);
    QVERIFY(r[0].text.endsWith(QLatin1Char('K')));
    QCOMPARE(r[1].text, QStringLiteral("Q"));
    QCOMPARE(r[1].colour, QStringLiteral("#00a050"));
    QVERIFY(!r[1].italic);
    QCOMPARE(r[2].colour, QStringLiteral("#00ff80"));
}

// The log file is fed from this signal: it must carry exactly the final text.
void DecodeViewTest::finalTextSignalMatchesTranscript() {
    QWidget parent;
    auto* view = new DecodeView(&parent);
    QString fed;
    connect(view, &DecodeView::finalTextAppended, [&fed](const QString& t) { fed += t; });
    // The line after the pause is opened by a preview that is then withdrawn, and the last K stays
    // a preview: two places where the signal and the transcript could drift apart.
    play(*view, {"p:C", "p:CQ", "p:", "c:C", "c:Q", "c:space", "w", "p:D", "p:", "c:D", "c:E",
                 "c:space", "p:K"});
    QCOMPARE(fed, view->transcript());
    // The plain text includes the pending K, the transcript does not.
    QVERIFY(view->toPlainText().endsWith(QStringLiteral("DE K")));
    QVERIFY(view->transcript().endsWith(QStringLiteral("DE ")));
}

void DecodeViewTest::selectionKeptWhileTextArrives() {
    DecodeView view(nullptr);
    view.resize(400, 200);
    view.show();
    // Going through QByteArray leaves out the terminating NUL that a loop over the literal itself
    // would visit.
    for (char c : QByteArray("CQ DE DL1ABC "))
        view.appendDecoded(c);
    const qsizetype at = view.toPlainText().indexOf(QStringLiteral("DL1ABC"));
    QTextCursor selection(view.document());
    selection.setPosition(int(at));
    // Six is the length of "DL1ABC".
    selection.setPosition(int(at + 6), QTextCursor::KeepAnchor);
    view.setTextCursor(selection);
    // The newline makes the text run on into another line while the selection stands.
    for (char c : QByteArray("K\nAGN "))
        view.appendDecoded(c);
    view.showPreview(QStringLiteral("PS"));
    QCOMPARE(view.textCursor().selectedText(), QStringLiteral("DL1ABC"));
    view.showPreview(QString());
    QCOMPARE(view.textCursor().selectedText(), QStringLiteral("DL1ABC"));

    // Provisional text shown at once, then replaced where it stands.
    view.showProvisional(0, QStringLiteral("TU 73"));
    QCOMPARE(view.textCursor().selectedText(), QStringLiteral("DL1ABC"));
    // Takes "TU " off the front of "TU 73", leaving "73" as the two provisional characters. The
    // final "TU " below must go in ahead of them.
    view.showProvisional(3, QString());
    for (char c : QByteArray("TU "))
        view.appendDecoded(c);
    QCOMPARE(view.textCursor().selectedText(), QStringLiteral("DL1ABC"));
    QVERIFY(view.toPlainText().endsWith(QStringLiteral("AGN TU 73")));
    QCOMPARE(view.provisionalLength(), 2);
    QVERIFY(view.transcript().endsWith(QStringLiteral("AGN TU ")));
    const QList<Run> r = runs(view.document());
    QCOMPARE(r.last().text, QStringLiteral("73"));
    QCOMPARE(r.last().colour, QStringLiteral("#006630"));
    // The run before the last is final text, so the inserted "TU " did not pick up the provisional
    // colour.
    QCOMPARE(r.at(r.size() - 2).colour, QStringLiteral("#00ff80"));
}

void DecodeViewTest::scrollPositionKeptUnlessAtEnd() {
    DecodeView view(nullptr);
    view.resize(400, 150);
    view.show();
    auto addLines = [&view](int n) {
        for (int i = 0; i < n; ++i) {
            view.appendDecoded('E');
            view.appendDecoded('\n');
        }
    };
    addLines(60);
    QScrollBar* bar = view.verticalScrollBar();
    // Makes sure the 60 lines overflow the 150-pixel view; with nothing to scroll, the checks
    // below would pass without proving anything.
    QVERIFY(bar->maximum() > 0);
    QCOMPARE(bar->value(), bar->maximum());  // following the end

    bar->setValue(bar->maximum() / 3);  // the operator scrolls back to read
    const int readingAt = bar->value();
    addLines(20);
    // The maximum has grown by now, so the position is kept as an absolute value, not as a share
    // of the range.
    QCOMPARE(bar->value(), readingAt);

    bar->setValue(bar->maximum());  // back at the end: following again
    addLines(20);
    // A preview is added last because it too must keep the view at the end.
    view.showPreview(QStringLiteral("TEST"));
    QCOMPARE(bar->value(), bar->maximum());
}

// The views are widgets and need the QApplication that this main() creates.
QTEST_MAIN(DecodeViewTest)
#include "decode_view_test.moc"
