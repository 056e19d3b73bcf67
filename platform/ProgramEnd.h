// Ending the program from wherever the user asks it. Qt's quit does nothing
// while the main loop does not run yet (a long start: a big remembered play
// list, a download at start-up), so an end asked then would be lost and the
// process would stay without a window. EndProgram asks again from every
// loop until the main loop takes it; long waits meanwhile see Ending() and
// give up.
#pragma once

namespace programend {

void EndProgram();
bool Ending();
// The main form that asked is gone (tests make one after another).
void Reset();

} // namespace programend
