#include "KernelsNeon.inc"
