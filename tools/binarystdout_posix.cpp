/*
 * An empty body, so that callers need no platform check.
 */
#include "tools/binarystdout.h"

void makeStdoutBinary() {}
