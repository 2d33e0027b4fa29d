// Compiles the shared AVX-512 kernel source again, with QUILLO_KERNELS_VNNI defined as 1 before
// the include.
#define QUILLO_KERNELS_VNNI 1
#include "KernelsAvx512.inc"
