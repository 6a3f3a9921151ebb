#pragma once
// The markup splitter: turns page markup into the token list, an ordered list
// of tag tokens in normal form ("<" name " " attributes ">") and text runs.
// A single-pass scanner over the characters of the ANSI code page, not an
// HTML parser; it never rejects input and decodes no entities.
//
// Contract:
// - Each item is converted to UTF-16 with the code page, and each code unit is
//   turned back on its own into its byte form (CodePage::unitBytes); that byte
//   form is the character that is tested and copied. A character whose form
//   compares below a single blank (every control character, and an empty
//   form) is skipped everywhere. So a double-byte character moves as a whole,
//   a pair with another canonical byte form comes out in that form, and a bad
//   byte comes out as unitBytes(U+FFFD) ("?" in CP950).
// - Only "<", ">", the blank, the double quote and the apostrophe are special.
//   The tag name is everything before the first blank outside quotes; a
//   quoted value (its quotes kept) always goes to the attribute text, where a
//   later first blank of the name empties it again.
// - The scan state runs on across the items of source, as if they were one
//   text; the text run pending after the last item is emitted; a tag still
//   open at the end is dropped.
// - tokens is cleared first. Every token is non-empty; tag tokens start with
//   "<" and end with ">"; text tokens contain no "<" and no control
//   character.

#include "platform/codepage.h"

#include <string>
#include <vector>

using TokenList = std::vector<std::string>;

// source: items scanned as one continuous text; tokens: cleared, then filled
// (a list of its own, not source).
// Walks the bytes with the per-code-unit result described above.
void SplitTags(const std::vector<std::string>& source, TokenList& tokens,
               const CodePage& codePage = ansiCodePage());
