#pragma once
// Thread priorities by the Priority setting, for the scan thread and the pool's workers.
//
// The setting is an index: 0 idle, 1 lowest, 2 below normal, 3 normal, 4 above normal, 5 highest,
// 6 time critical. Linux has no per-thread priority classes for ordinary threads, so each index
// becomes a per-thread nice value relative to the process's own nice value (the way a thread
// priority is relative to its process's priority class): "normal" leaves a thread where the
// process runs, so a program started under `nice` stays nice.

namespace sorvelin {

// Nice steps added to the process's nice value for each setting; out-of-range settings count as
// normal.
int PriorityNiceOffset(int priority);

// The nice value a thread of the given setting gets: the process's nice value plus the offset,
// kept inside the kernel's range -20..19.
int PriorityNiceValue(int priority);

// Gives the calling thread the priority of the setting. Raising a thread above its current nice
// value needs privileges the program normally lacks; such a refusal is not an error, the thread
// simply keeps its priority. Returns whether the kernel took the new value.
bool SetCurrentThreadPriority(int priority);

// The calling thread's own nice value.
int CurrentThreadNice();

}  // namespace sorvelin
