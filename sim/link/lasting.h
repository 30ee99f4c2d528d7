#pragma once

// Marks a global that is built before, and destroyed after, those of the library, whose
// destructors still close handles. Unlike one that is never destroyed, it does not leak when the
// library is unloaded.
#define SIM_LASTING __attribute__((init_priority(101)))
