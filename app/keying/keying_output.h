#ifndef TARVIK_KEYING_OUTPUT_H
#define TARVIK_KEYING_OUTPUT_H

#include <QString>

// A line the transmitter is keyed from. Outputs are plain objects owned by
// whoever drives them; a failed open leaves the output closed and every later
// setKey and close does nothing.
class KeyingOutput {
public:
    virtual ~KeyingOutput() = default;
    // Makes the line usable; on failure returns false and, when given a
    // string, stores the message the user should see.
    virtual bool open(QString* error = nullptr) = 0;
    // Keys up and releases the line.
    virtual void close() = 0;
    virtual void setKey(bool down) = 0;
    virtual bool isOpen() const = 0;
};

#endif
