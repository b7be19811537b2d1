#include "serial_port_list.h"

#include <QDir>

QStringList listSerialPorts() {
    // Device nodes count as system files, so System is needed to see them.
    const QDir dev(QStringLiteral("/dev"));
    const QStringList names = dev.entryList(
        {QStringLiteral("ttyUSB*"), QStringLiteral("ttyACM*"), QStringLiteral("ttyS[0-9]*")},
        QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot, QDir::NoSort);
    QStringList ports;
    for (const QString& name : names)
        ports << QStringLiteral("/dev/") + name;
    ports.sort(Qt::CaseSensitive);
    return ports;
}
