/*
 * Asks glibc's malloc_trim to return free heap memory, keeping no padding.
 */
#include "HeapTrim.h"

#include <malloc.h>

void HeapTrim::returnFreedMemory()
{
    malloc_trim(0);
}
