// The look at a TCP port that readiness ("ReadyWhen" port:N) and the signs
// of life ("AliveWhen" port:N) share.
#pragma once

#include <cstdint>

// Whether a socket listens on the port of this machine, over IPv4 or IPv6.
// A read of the system's TCP table that fails is logged when *failed is
// false, which it then sets: once per wait or per program.
bool PortListens(uint32_t port, bool* failed);
