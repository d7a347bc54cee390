// Programs started by this one (fw::os::StartProcess), POSIX half: a program that ends is
// reaped, so that none stays a zombie. Its end raises SIGCHLD, whose handler may do no
// more than write to a pipe; the event loop watches the pipe's reading end and reaps then.
#pragma once

namespace fw::os {

// The descriptor that becomes readable when a started program has ended: the event loop
// watches it and calls ReapEndedProcesses when it is. Made (with the SIGCHLD handler) at
// the first call; -1 when no pipe could be had, and then programs are reaped only at the
// next start.
int ProcessEndedDescriptor();
// Empties the descriptor and reaps every started program that has ended.
void ReapEndedProcesses();

}  // namespace fw::os
