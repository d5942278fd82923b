// The frames of a NETWORK in an AC run with a turning rotor.
//
// A rotor's winding sees its field change at the slip frequency, and so do
// the currents of every element wired to it: each connected part of the
// network's graph runs at one frequency, the rotor's slip times the run's
// where the part feeds a series in the rotor (IN_ROTOR 1), the run's
// elsewhere. A part that feeds series of both sides, or a mutual
// inductance between parts of the two sides, would carry two frequencies
// at once, which one complex solve cannot hold.
#pragma once

#include <cstdint>
#include <vector>

// Per element of network->elements (input order): 1 when its connected part
// feeds a series in the rotor. Empty without a network.
std::vector<uint8_t> network_rotor_elements();

// True when a connected part feeds series in the rotor and in the stator,
// or a mutual inductance (an M element or the coils' own inductance matrix)
// joins a rotor part to a stator part.
bool network_joins_rotor_and_stator();

// True when some part of the network feeds a series in the rotor.
bool network_feeds_rotor();
