#pragma once

// The argument count that test programs make the client's application object with: their
// program name alone. The client takes every further argument as a file to fax, and a test
// program's own (function names, options, a mode) are none.
inline int &programNameOnly()
{
    static int count = 1;
    return count;
}
