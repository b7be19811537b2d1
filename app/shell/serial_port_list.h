#ifndef TARVIK_SERIAL_PORT_LIST_H
#define TARVIK_SERIAL_PORT_LIST_H

#include <QStringList>

// The serial ports a user is likely to mean: /dev/ttyUSB*, /dev/ttyACM* and
// /dev/ttyS<n>*, sorted by plain string order.
QStringList listSerialPorts();

#endif
