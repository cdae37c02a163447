// The data pool of a template: the "<DataPool>" block, found in the main text or a text box and
// cut out of the document, its text kept for the steps that fill it; the entries of that text
// (queries, statements, macros) taken off one at a time and run in text order; and the field
// values of a dataset put into the text in SQL form, so that a later query can depend on an
// earlier result or a listed dataset's record. The SQL text is run by the application's OnNeedSQL
// alone; the datasets it hands back stay the application's.
//
// Values are data: each goes in as one literal of the SQL (pool_text.h), and the entries' markers
// are looked for in the template's text only.
#include "template/data_pool.h"

#include <algorithm>
#include <cctype>

#include "template/run_context.h"
#include "template/template_check.h"
#include "kestrane/host/db.h"
#include "kestrane/host/sysutils.h"
#include "kestrane/util/text.h"
#include "template/dataset_tables.h"
#include "template/field_tags.h"
#include "template/repeated_blocks.h"
#include "template/text_tables.h"
#include "util/scope_guard.h"

namespace kestrane {
namespace {

// The kinds whose SQL form GetFieldValue writes with its quotes doubled.
bool QuotesDoubled(TFieldType type) {
  switch (type) {
    case ftString: case ftFixedChar: case ftWideString: case ftMemo: case ftFmtMemo:
      return true;
    default:
      return false;
  }
}

}  // namespace

std::string GetPoolText(RunContext& R) {
  std::string result;
  if (!R.ScanFor(kPoolStart)) return result;
  R.PoolPlace = PlaceMessage(word::PlaceOf(R.W.Selection().Range()));
  R.GetSelectedText(result, kPoolStart, kPoolEnd);
  // The line the block stood on goes too (with its paragraph mark when nothing else was on it).
  word::Selection selection = R.W.Selection();
  selection.HomeKey(word::wdLine);
  selection.EndKey(word::wdLine, word::wdExtend);
  selection.Delete(word::wdCharacter, 1);
  return result;
}

bool TakePoolEntry(PoolText& APool, bool ARunMacro, PoolEntry& AEntry) {
  AEntry = PoolEntry();
  const std::size_t query = APool.Find("<DS:");
  const std::size_t statement = APool.Find("<EXEC");
  const std::size_t macro = APool.Find("<RUNMACRO:");
  if (macro != std::string::npos && macro < std::min(query, statement) && ARunMacro) {
    APool.Erase(0, macro + std::string("<RUNMACRO:").size());
    const std::size_t close = APool.Find(">");
    if (close == std::string::npos) return false;
    AEntry.kind = PoolEntry::Kind::Macro;
    AEntry.name = APool.Text().substr(0, close);
    APool.Erase(0, close + 1);
    return true;
  }

  std::string opening;
  std::string closing;
  std::size_t at;
  if (query != std::string::npos && query < statement) {
    opening = "<DS:";
    closing = "</DS>";
    at = query;
  } else if (statement != std::string::npos) {
    opening = "<EXEC";
    closing = "</EXEC>";
    at = statement;
    AEntry.kind = PoolEntry::Kind::Statement;
  } else {
    return false;  // no entry left, or only macros that are not to run
  }
  // Whatever stood before the entry goes with it, a macro entry not run included.
  APool.Erase(0, at + opening.size());
  const std::size_t nameEnd = APool.Find(">");
  if (nameEnd == std::string::npos) return false;
  AEntry.name = AnsiUpperCase(APool.Text().substr(0, nameEnd));
  APool.Erase(0, nameEnd + 1);
  const std::size_t end = APool.Find(closing);
  if (end == std::string::npos) return false;
  AEntry.sql = ReplaceUpStr(Trim(APool.Text().substr(0, end)), "\r", " ");
  APool.Erase(0, end + closing.size());
  return true;
}

bool TakePoolEntry(std::string& APool, bool ARunMacro, PoolEntry& AEntry) {
  PoolText pool(APool);
  const bool taken = TakePoolEntry(pool, ARunMacro, AEntry);
  APool = pool.Text();
  return taken;
}

bool ExtractOneDataSet(RunContext& R, std::string& APool, std::string& ADSName, std::string& ASQL) {
  PoolText pool(APool);
  const bool taken = ExtractOneDataSet(R, pool, ADSName, ASQL);
  APool = pool.Text();
  return taken;
}

bool ExtractOneDataSet(RunContext& R, PoolText& APool, std::string& ADSName,
                       std::string& ASQL) {
  ADSName.clear();
  PoolEntry entry;
  if (!TakePoolEntry(APool, R.Config.RunMacro, entry)) {
    ADSName = entry.kind == PoolEntry::Kind::Macro ? std::string() : entry.name;
    return false;
  }
  if (entry.kind == PoolEntry::Kind::Macro) {
    try {
      R.W.GetApplication().Run(entry.name);
    } catch (const std::exception& e) {
      R.Services.HandleError(std::string(e.what()) + " (<RUNMACRO:" + entry.name + ">)");
    }
    ASQL.clear();
    return true;
  }
  ADSName = entry.name;
  ASQL = entry.sql;
  return true;
}

void ProcessPoolQueries(RunContext& R) {
  const RunConfig& k = R.Config;
  RunServices& events = R.Services;
  const std::string& prefix = k.Prefix;
  const std::string& postfix = k.Postfix;
  PoolText pool = R.Temp_pool;
  // Handed to the handler as it left it last time: a handler that answers one entry and not the
  // next has the next entry processed with the same dataset.
  TDataSet* dataSet = nullptr;
  std::string name;
  std::string sql;
  while (ExtractOneDataSet(R, pool, name, sql)) {
    if (Trim(name).empty() && Trim(sql).empty()) continue;
    if (!events.OnNeedSQL()) continue;
    R.PoolEntryName = name;
    events.OnNeedSQL()(events.EventSender(), sql, dataSet);
    ParseDsRepsInPool(R, dataSet, name, pool);
    if (dataSet == nullptr || !dataSet->Active()) continue;
    dataSet->First();
    {
      // On the list only while its document blocks run, so that their sub-reports inherit it;
      // Add leaves the entry behind even when it raises for an empty name.
      const std::size_t listed = k.Datasets.size();
      ScopeGuard unlist([&] { events.UnlistDatasets(listed); });
      events.ListDataset(dataSet, name);
      ParseRepFor(R, dataSet, name);
    }
    ParseDataset(R, dataSet, prefix + name + ".", postfix);
    ParseDSInPool(R, pool, dataSet, prefix + name + ".", postfix);
    ParseTablesForDataset(R, dataSet, name);
    ParseTxtTablesForDataset2(R, dataSet, name);
  }
}

SqlValue PoolFieldValue(RunContext& R, TField* AField) {
  const bool null = AField->IsNull();
  if (null && !R.Services.OnGetSQLValue()) return SqlValue{SqlValue::Kind::Null, ""};
  std::string value = GetFieldValue(R, AField, true);
  if (null && value.empty()) return SqlValue{SqlValue::Kind::Null, ""};
  if (QuotesDoubled(AField->DataType())) {
    // GetFieldValue doubles a text's quotes (and hands that to OnGetSQLValue); the literal is
    // written here for the place the tag stands in.
    return SqlValue{SqlValue::Kind::Text, ReplaceUpStr(value, "''", "'")};
  }
  switch (AField->DataType()) {
    case ftBoolean: case ftCurrency: case ftDate: case ftDateTime:
      return SqlValue{SqlValue::Kind::Literal, value};
    default:
      return SqlValue{SqlValue::Kind::Text, value};
  }
}

void ParseDSInPool(RunContext& R, PoolText& APool, TDataSet* ADataSet,
                   const std::string& APrefix, const std::string& APostfix) {
  // A count of -1 (not known) is not empty.
  if (ADataSet == nullptr || !ADataSet->Active() || ADataSet->RecordCount() == 0) return;
  if (AnsiUpperCase(APool.Text()).find(APrefix) == std::string::npos) return;
  std::vector<std::string> tags;
  for (int i = 0; i < ADataSet->FieldCount(); ++i) tags.push_back(APrefix + ADataSet->Fields(i)->FieldName() + APostfix);
  APool.ReplaceTags(tags, [&](int i) { return PoolFieldValue(R, ADataSet->Fields(i)); }, R.PoolPlace);
}

}  // namespace kestrane
