#ifndef TARVIK_RIG_LIST_H
#define TARVIK_RIG_LIST_H

#include <QString>
#include <QStringList>

// Entries of the rig list read "<model> — <manufacturer> <model name>".

// The model number before the first blank: 1 when there is no blank after
// the first character, 0 when the number does not parse or fit an int.
int rigModelOf(const QString& entry);

// Everything after "<model> — ", the manufacturer and model name; an entry
// without a blank is its own name.
QString rigNameOf(const QString& entry);

// Sorts by name, case-insensitively; the model number plays no part.
void sortRigList(QStringList& entries);

#endif
