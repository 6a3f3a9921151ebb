#pragma once
// The quote table extraction: copies the table of a token list that holds a
// cell reading exactly key into the grid, the key's row as row 0.
//
// Contract:
// - The grid is reset first (FixedCols 1, FixedRows 1, RowCount 2,
//   ColCount 2, cells (0,0) (0,1) (1,0) (1,1) blanked); texts stored beyond
//   those counts by an earlier call stay in the store, hidden. At the end
//   the grid puts away what is hidden (StringGrid::putAwayHidden), so a huge
//   page's cells cost little once a smaller page has hidden them.
// - Tokens are told apart by their first bytes alone: table, row and cell
//   tags are recognised by "<TABLE ", "</TABLE ", "<TR ", "</TR ", "<TD ",
//   "<TH ", "</TD ", "</TH " in any ASCII letter case (the blank after the
//   name is part of the test, so <THEAD> and <TBODY> are none of them);
//   any other token starting with "<" is a tag to skip, everything else a
//   text run.
// - Table starts and ends move a depth that may go below zero; only tokens
//   seen at a depth above zero count, and every table tag ends a capture.
// - The key matches only a text run of a cell that equals it byte for byte.
//   From then on every row start grows RowCount as needed and blanks the
//   grid's last row, every cell start beyond ColCount grows it and blanks the
//   new column, and each text of a cell, trimmed of bytes 0x00-0x20 at both
//   ends, is written or joined with "," to what its cell already holds.
//   The key itself is written as it is, into row 0 of its column even when
//   that is beyond ColCount.
// - A cell start grows ColCount by as much as it needs but blanks only the
//   new last column: when the key's row goes on past a key far to the right,
//   the columns in between show what the store held there.
// - The grid sees the counts set as the walk goes and the cell writes at the
//   end, only for cells whose text changes; the store ends as if every step
//   had been written through in order.
// - Works on bytes only; never throws except for allocation failure.

#include "platform/stringgrid.h"
#include "quotes/splittags.h"

#include <cstddef>
#include <string>

// maxCollectedCells bounds the cell writes held back until the end (at most
// this many cells of a dense block, 12 bytes each); past it the rest goes
// straight to the grid. The result never depends on the bound: it only
// trades memory against time on pages that open vast numbers of cells.
// Tests and the fuzzer use small bounds to cover both ways.
inline constexpr std::size_t kDefaultMaxCollectedCells = std::size_t{1} << 20;
void TableToGrid(const TokenList& tokens, const std::string& key, StringGrid& grid,
                 std::size_t maxCollectedCells = kDefaultMaxCollectedCells);
