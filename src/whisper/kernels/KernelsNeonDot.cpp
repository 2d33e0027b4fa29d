// Compiles the shared NEON kernel source again, with QUILLO_KERNELS_DOTPROD defined as 1 before
// the include.
#define QUILLO_KERNELS_DOTPROD 1
#include "KernelsNeon.inc"
