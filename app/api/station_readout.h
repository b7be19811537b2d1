#pragma once

// What the API reads from the station each time it builds a status or
// config object. The main window implements it; the server keeps no
// pointer to any controller, so every value is asked for when needed.
// Every value is already known: none waits for the rig.
class StationReadout {
public:
    virtual ~StationReadout() = default;
    virtual bool radioConnected() const = 0;
    virtual double radioFrequencyKhz() const = 0;
    virtual bool pttActive() const = 0;
    virtual bool transmitting() const = 0;
    virtual bool audioRunning() const = 0;
    virtual float decoderFrequency() const = 0;
    virtual float decoderWpm() const = 0;
    virtual float decoderSnr() const = 0;
    virtual bool speedLocked() const = 0;
    virtual float speedLockCenter() const = 0;
};
