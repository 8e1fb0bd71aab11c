#pragma once

// Hands the heap's free pages back to the system. The decoded answers of a large header
// fetch are freed once their rows are in, but the allocator keeps their pages: without this
// the client keeps the peak of its first mirror for the rest of its run.
namespace HeapTrim {

void returnFreedMemory();

}
