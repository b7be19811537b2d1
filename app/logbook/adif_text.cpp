/*
 * Turns records into ADIF text and back. Writing puts each field through appendField(), which
 * states the data's length in its tag, and reading relies on that length to step over the data.
 * readAdif() walks from one '<' to the next with parseTag(), gathers fields into a current record
 * and stores it at <EOR>. The first malformed tag stops the reading, with the records before it
 * kept and the reason in error.
 */
#include "adif_text.h"

namespace {

// The length counts Latin-1 bytes, one for each UTF-16 unit of the value: BAND with 20m becomes
// "<BAND:3>20m " with a blank after the data.
void appendField(QByteArray& out, const QString& name, const QString& value) {
    const QByteArray data = value.toLatin1();
    out += '<' + name.toLatin1() + ':' + QByteArray::number(data.size()) + '>' + data + ' ';
}

// A field specifier "<NAME:LENGTH[:TYPE]>" or a bare tag "<EOR>", parsed at `at`.
struct Tag {
    QByteArray name;
    qsizetype length = -1;  // -1: a tag without data
    qsizetype end = 0;      // index after '>'
};

// For "<BAND:3>20m" at 0, the '>' is at 7, so end is 8 and length 3; 8 + 3 equals the size of 11,
// which still fits. A third part, the type, is ignored.
bool parseTag(const QByteArray& text, qsizetype at, Tag& tag, QString& error) {
    const qsizetype close = text.indexOf('>', at);
    if (close < 0) {
        error = QStringLiteral("field at byte %1 is not closed").arg(at);
        return false;
    }
    const QList<QByteArray> parts = text.mid(at + 1, close - at - 1).split(':');
    tag.name = parts[0].trimmed().toUpper();
    tag.end = close + 1;
    tag.length = -1;
    if (parts.size() >= 2) {
        bool ok = false;
        tag.length = parts[1].trimmed().toLongLong(&ok);
        if (!ok || tag.length < 0) {
            error = QStringLiteral("field %1 at byte %2 has no valid length")
                        .arg(QString::fromLatin1(tag.name))
                        .arg(at);
            return false;
        }
        if (tag.end + tag.length > text.size()) {
            error = QStringLiteral("field %1 at byte %2 runs past the end").arg(QString::fromLatin1(tag.name)).arg(at);
            return false;
        }
    }
    return true;
}

}  // namespace

QString adifValue(const AdifRecord& record, const QString& name) {
    for (const AdifField& f : record)
        if (f.name == name)
            return f.value;
    return QString();
}

QByteArray adifHeader(const QDateTime& createdUtc, const QString& programVersion) {
    QByteArray out = "ADIF log of tarvik\n";
    appendField(out, QStringLiteral("ADIF_VER"), QStringLiteral("3.1.4"));
    appendField(out, QStringLiteral("CREATED_TIMESTAMP"),
                createdUtc.toUTC().toString(QStringLiteral("yyyyMMdd HHmmss")));
    appendField(out, QStringLiteral("PROGRAMID"), QStringLiteral("tarvik"));
    appendField(out, QStringLiteral("PROGRAMVERSION"), programVersion);
    out += "<EOH>\n";
    return out;
}

QByteArray adifRecordText(const AdifRecord& record) {
    QByteArray out;
    for (const AdifField& f : record)
        appendField(out, f.name, f.value);
    out += "<EOR>\n";
    return out;
}

// Only 0x20 to 0x7e pass, so a tab or line break in a comment is refused as well. Names are not
// checked.
QString adifTextError(const AdifRecord& record) {
    for (const AdifField& f : record)
        for (const QChar c : f.value)
            if (c.unicode() < 0x20 || c.unicode() > 0x7e)
                return QStringLiteral("%1 holds a character an ADIF file cannot: use plain ASCII")
                    .arg(f.name);
    return QString();
}

AdifContent readAdif(const QByteArray& text) {
    AdifContent content;
    AdifRecord current;
    // A file that does not start with '<' has a header, which ends at <EOH>.
    bool inHeader = !text.trimmed().startsWith('<');
    qsizetype afterLastEnd = 0;
    qsizetype at = text.indexOf('<');
    while (at >= 0) {
        Tag tag;
        if (!parseTag(text, at, tag, content.error)) {
            content.endsWhole = false;
            return content;
        }
        if (tag.name == "EOH") {
            inHeader = false;
            current.clear();
            afterLastEnd = tag.end;
        } else if (tag.name == "EOR") {
            // Until <EOH> is seen, neither fields nor records are taken from the text.
            if (!inHeader)
                content.records.append(current);
            current.clear();
            afterLastEnd = tag.end;
        } else if (tag.length >= 0) {
            if (!inHeader)
                current.append({QString::fromLatin1(tag.name), QString::fromLatin1(text.mid(tag.end, tag.length))});
            // Skipping the data by its length keeps a '<' inside a value from being read as a tag.
            tag.end += tag.length;
        }
        at = text.indexOf('<', tag.end);
    }
    // Catches what parseTag() cannot: "<BAND:3>20m" without <EOR> has whole fields but no whole
    // record. Plain text or line breaks after the last end do no harm, and empty text counts as
    // whole.
    content.endsWhole = text.indexOf('<', afterLastEnd) < 0;
    return content;
}
