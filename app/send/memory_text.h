#pragma once

#include <QString>
#include <QStringList>

// The function-key memories and the fields they are written with.
constexpr int MEMORY_COUNT = 12;

struct Memory {
    QString label;
    QString text;
};

// The twelve memories: the stored labels and texts, each entry missing
// there taken from the built-in set (CQ, answer, report, 73, QRZ? ...).
QList<Memory> memoriesFromStored(const QStringList& labels, const QStringList& texts);
QList<Memory> defaultMemories();

// What the fields of a memory are replaced with when it is sent.
struct MemoryFields {
    QString myCall;  // {MYCALL}
    QString myName;  // {MYNAME}
    QString myQth;   // {MYQTH}
    QString call;    // {CALL}: the QSO's call
    QString rst;     // {RST}: the report sent
    QString nr;      // {NR}: the serial number, see serialText
    QString name;    // {NAME}: the other operator's name
};

struct MemoryExpansion {
    QString text;              // fields replaced, runs of blanks made one
    QStringList unknownFields;  // as written, e.g. "{FOO}"; left in the text
    QStringList emptyFields;    // known fields that had nothing to put in
};

// Replaces every {FIELD} (upper or lower case) by its value. An unknown
// field stays as written; an empty value leaves nothing, and the blanks
// around it become one.
MemoryExpansion expandMemory(const QString& memory, const MemoryFields& fields);

// The unknown fields of a memory, for the editor.
QStringList unknownMemoryFields(const QString& memory);

// A serial number as sent: at least three digits (7 -> "007").
QString serialText(int serial);
