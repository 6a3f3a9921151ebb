/*
 * Switches the C runtime's stdout to untranslated output.
 */
#include "tools/binarystdout.h"

#include <cstdio>

#include <fcntl.h>
#include <io.h>

void makeStdoutBinary() {
    // Bytes still buffered go out under the old mode.
    std::fflush(stdout);
    _setmode(_fileno(stdout), _O_BINARY);
}
