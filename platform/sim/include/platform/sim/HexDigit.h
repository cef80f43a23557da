// Hex text in the simulator's files and the tools around it.
#pragma once

namespace ink::platform::sim {

// The value of one hex digit (either case), or -1 when `c` is not one.
int HexDigit(char c);

}  // namespace ink::platform::sim
