#include "KernelsAvx512.inc"
