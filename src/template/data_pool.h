// The data pool: the "<DataPool>" block of a template, cut out of the document before the steps
// run; its text is edited by the steps and its queries run in step rs40_DataPool.
#pragma once

#include <string>

#include "template/pool_text.h"

namespace kestrane {

class RunContext;
class TDataSet;
class TField;

inline constexpr const char* kPoolStart = "<DataPool>";
inline constexpr const char* kPoolEnd = "</DataPool>";

// One entry of the pool text: a query, a statement or a macro, with its name and SQL text (a
// macro's name in its own letter case, the others' upper-cased).
struct PoolEntry {
  enum class Kind { Query, Statement, Macro } kind = Kind::Query;
  std::string name;
  std::string sql;
};
// Takes the first entry off the front of APool (macros only when ARunMacro; others are passed
// over with the text before the next entry). False when no complete entry is left; APool then
// holds what was left when the entry broke off.
// Markers are those of the template's own text: a value's "</DS>" is SQL text of its entry.
bool TakePoolEntry(PoolText& APool, bool ARunMacro, PoolEntry& AEntry);
bool TakePoolEntry(std::string& APool, bool ARunMacro, PoolEntry& AEntry);

// The text between "<DataPool>" and "</DataPool>" in the main text or a text box (empty when
// there is none); the block goes from the document, and the line it stood on with it.
std::string GetPoolText(RunContext& R);

// Takes the first entry off the front of APool: a query ("<DS:" name ">" SQL "</DS>"), a
// statement ("<EXEC" name ">" SQL "</EXEC>") or, when RunMacro, a macro ("<RUNMACRO:" name ">"),
// which is run at once (a failure is written into the report through HandleError). Markers in
// any letter case; the name comes back upper-cased, the SQL text trimmed with its paragraph ends
// turned into blanks; a macro gives both empty. False when no complete entry is left.
bool ExtractOneDataSet(RunContext& R, PoolText& APool, std::string& ADSName, std::string& ASQL);
bool ExtractOneDataSet(RunContext& R, std::string& APool, std::string& ADSName, std::string& ASQL);

// Runs the entries of a copy of the pool text in order: each query goes to OnNeedSQL, and the
// dataset it hands back fills the pool's and the document's blocks, field tags and tables of the
// entry's name; its first record's SQL-form values go into the rest of the pool text.
void ProcessPoolQueries(RunContext& R);

// Replaces in APool every field tag of ADataSet (APrefix + field name + APostfix, any letter case)
// by the current record's value in SQL form, each one literal for the place it stands in.
// Nothing for a missing, closed or empty dataset.
void ParseDSInPool(RunContext& R, PoolText& APool, TDataSet* ADataSet,
                   const std::string& APrefix, const std::string& APostfix);

// A field's value as it goes into the pool: NULL, a text (a string field's text as it is), or
// the SQL form GetFieldValue gives the other kinds; OnGetSQLValue is asked as GetFieldValue asks.
SqlValue PoolFieldValue(RunContext& R, TField* AField);

}  // namespace kestrane
