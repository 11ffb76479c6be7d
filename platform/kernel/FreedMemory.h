// Memory the program has freed goes back to the system at once: the
// allocator keeps freed pages for seconds, for the next allocations to
// reuse, and a phase that allocates other sizes would come on top of them.
#pragma once

namespace kirva::kernel {

void ReturnFreedMemory();

}  // namespace kirva::kernel
