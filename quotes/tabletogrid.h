#pragma once
// The quote table extraction: copies the table of a token list that holds a
// cell reading exactly key into the grid, the key's row as row 0.

#include "platform/stringgrid.h"
#include "quotes/splittags.h"

#include <string>

void TableToGrid(const TokenList& tokens, const std::string& key, StringGrid& grid);
