#pragma once
// Standard output as bytes.
//
// Contract:
// - makeStdoutBinary() makes what is written to stdout go out as it is: no
//   LF to CR LF translation (Windows' C runtime translates text streams);
//   elsewhere the streams are bytes already and nothing changes.

void makeStdoutBinary();
