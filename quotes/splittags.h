#pragma once
// The markup splitter: turns page markup into the token list, an ordered list
// of tag tokens in normal form ("<" name " " attributes ">") and text runs.
// A single-pass scanner over the characters of the ANSI code page, not an
// HTML parser; it never rejects input. See splittags.cpp for the rules.

#include "platform/codepage.h"

#include <string>
#include <vector>

using TokenList = std::vector<std::string>;

// source: items scanned as one continuous text; tokens: cleared, then filled.
void SplitTags(const std::vector<std::string>& source, TokenList& tokens,
               const CodePage& codePage = ansiCodePage());
