/*
 * Supplies the default memories and turns a memory with fields in braces into the text to send.
 * expandMemory() finds the fields with fieldPattern(), looks each one up through fieldValue() and
 * lists the unknown and the empty ones beside the text. unknownMemoryFields() runs the same
 * expansion without values, so the check made while editing cannot differ from the one made on
 * expanding.
 */
#include "memory_text.h"

#include <QRegularExpression>

namespace {

// A field is a pair of braces with no brace between them: in "{A{CALL}" only "{CALL}" matches, and
// "{}" is a field with an empty, hence unknown, name.
const QRegularExpression& fieldPattern() {
    static const QRegularExpression pattern(QStringLiteral("\\{([^{}]*)\\}"));
    return pattern;
}

// The value of a field by its upper-case name; null for an unknown name.
const QString* fieldValue(const QString& name, const MemoryFields& f) {
    // Pairs each name with a pointer to a member, so a new field needs a member in MemoryFields
    // and an entry here. The result points into f and is valid only as long as f is.
    static const struct {
        const char* name;
        QString MemoryFields::*value;
    } KNOWN[] = {
        {"MYCALL", &MemoryFields::myCall}, {"MYNAME", &MemoryFields::myName}, {"MYQTH", &MemoryFields::myQth},
        {"CALL", &MemoryFields::call},     {"RST", &MemoryFields::rst},       {"NR", &MemoryFields::nr},
        {"NAME", &MemoryFields::name},
    };
    for (const auto& known : KNOWN)
        if (name == QLatin1String(known.name))
            return &(f.*known.value);
    return nullptr;
}

}  // namespace

QList<Memory> defaultMemories() {
    static const char* const DEFAULTS[MEMORY_COUNT][2] = {
        {"CQ", "CQ CQ CQ DE {MYCALL} {MYCALL} {MYCALL} K"},
        {"Answer", "{CALL} DE {MYCALL} {MYCALL} K"},
        {"Report", "{CALL} DE {MYCALL} TNX FER CALL UR RST {RST} {RST} NAME {MYNAME} {MYNAME} "
                   "QTH {MYQTH} {MYQTH} HW? {CALL} DE {MYCALL} K"},
        {"73", "{CALL} TNX FER QSO {NAME} 73 DE {MYCALL} TU <SK>"},
        {"QRZ?", "QRZ? DE {MYCALL} K"},
        {"Exchange", "{CALL} {RST} {NR}"},
        {"TU", "TU {MYCALL}"},
        {"AGN?", "AGN?"},
        {"My call", "{MYCALL}"},
        {"", ""},
        {"", ""},
        {"", ""},
    };
    QList<Memory> memories;
    for (const auto& d : DEFAULTS)
        memories.append({QString::fromLatin1(d[0]), QString::fromLatin1(d[1])});
    return memories;
}

// Labels and texts fall back separately: with three labels and one text stored, the second memory
// has its stored label and the default text. A stored empty string counts as stored, so a cleared
// memory does not get its default back.
QList<Memory> memoriesFromStored(const QStringList& labels, const QStringList& texts) {
    QList<Memory> memories = defaultMemories();
    for (int i = 0; i < MEMORY_COUNT; ++i) {
        if (i < labels.size())
            memories[i].label = labels[i];
        if (i < texts.size())
            memories[i].text = texts[i];
    }
    return memories;
}

// With call "X1X", rst "599" and nr empty, "{CALL} {RST} {NR}" becomes "X1X 599" and emptyFields
// holds NR. An unknown field stays in the text as written and is listed at each occurrence, an
// empty one just once.
MemoryExpansion expandMemory(const QString& memory, const MemoryFields& fields) {
    MemoryExpansion result;
    QString text;
    qsizetype last = 0;
    for (const QRegularExpressionMatch& m : fieldPattern().globalMatch(memory)) {
        text += memory.mid(last, m.capturedStart() - last);
        last = m.capturedEnd();
        // Upper case to match the table, so "{call}" works like "{CALL}".
        const QString name = m.captured(1).toUpper();
        const QString* value = fieldValue(name, fields);
        if (!value) {
            result.unknownFields.append(m.captured(0));
            text += m.captured(0);
        } else if (value->trimmed().isEmpty()) {
            if (!result.emptyFields.contains(name))
                result.emptyFields.append(name);
        } else {
            text += value->trimmed();
        }
    }
    text += memory.mid(last);
    // A field left empty must not leave a longer gap on the air.
    result.text = text.simplified();
    return result;
}

QStringList unknownMemoryFields(const QString& memory) { return expandMemory(memory, {}).unknownFields; }

// Three digits are a minimum and not a limit: 7 gives "007" and 1234 stays "1234".
QString serialText(int serial) { return QStringLiteral("%1").arg(serial, 3, 10, QLatin1Char('0')); }
