#pragma once
// The message of the FileError that a call throws, or "" when it throws none.

#include "platform/textfile.h"

#include <string>

template <class F>
std::string errorOf(F&& f) {
    try {
        f();
    } catch (const FileError& e) {
        return e.what();
    }
    return {};
}
