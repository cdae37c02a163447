// SQL text helpers: a guard that accepts only reading queries (writing solely to "#t" work
// tables), and the date form that dates take inside SQL text.
#pragma once

#include <string>

#include "kestrane/host/db.h"  // TDateTime

namespace kestrane {

// True when ASQL contains SELECT, writes (INTO, UPDATE, DELETE, DROP TABLE, INSERT) only to tables
// whose names begin with "#t", and contains none of TRUNCATE, ALTER, CREATE and EXEC. Keywords are
// found as plain substrings, in any letter case, also inside longer words; an allowed table name
// may start right after its keyword or up to two characters later.
bool CheckQuery(const std::string& ASQL);

// The date of ADate (its time ignored) as English month abbreviation, day and year, e.g.
// Jan 5 2004; between double quotes when AQuoted.
std::string DateToSQLA(TDateTime ADate, bool AQuoted);

}  // namespace kestrane
