#ifndef TARVIK_HAMLIB_PORTS_H
#define TARVIK_HAMLIB_PORTS_H

#include <hamlib/rig.h>

// The rig's CAT and PTT port records. Hamlib 5 turns them into pointers
// behind these macros; 4.x keeps them inside the rig state.
inline hamlib_port_t* rigPortOf(RIG* rig) {
#ifdef HAMLIB_RIGPORT
    return HAMLIB_RIGPORT(rig);
#else
    return &rig->state.rigport;
#endif
}

inline hamlib_port_t* pttPortOf(RIG* rig) {
#ifdef HAMLIB_PTTPORT
    return HAMLIB_PTTPORT(rig);
#else
    return &rig->state.pttport;
#endif
}

#endif
