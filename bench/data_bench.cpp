// Walks the result of an SQLite query through TDataSet, reading every field of every record, and
// prints the rows, fields and seconds taken. bench/data_bench.sh runs it beside the sqlite3 tool.
// Usage: data_bench DATABASE SQL [--text]   (--text also forms each value's text, AsString)
#include <chrono>
#include <cstdio>
#include <cstring>
#include <exception>

#include "kestrane/data/sqlite.h"

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: data_bench DATABASE SQL [--text]\n");
    return 2;
  }
  const bool text = argc > 3 && std::strcmp(argv[3], "--text") == 0;
  try {
    auto start = std::chrono::steady_clock::now();
    kestrane::TSQLiteQuery query;
    query.SetDatabaseName(argv[1]);
    query.SetSQL(argv[2]);
    query.Open();
    std::size_t rows = 0, bytes = 0, nulls = 0;
    const int fields = query.FieldCount();
    for (; !query.Eof(); query.Next()) {
      for (int i = 0; i < fields; ++i) {
        const kestrane::TField* field = query.Fields(i);
        if (text) {
          bytes += field->AsString().size();
        } else {
          const kestrane::TFieldValue& value = field->Value();
          if (const auto* s = std::get_if<std::string>(&value)) bytes += s->size();
          else if (value.index() == 0) ++nulls;
        }
      }
      ++rows;
    }
    const int count = query.RecordCount();
    std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
    std::printf("rows %zu (RecordCount %d), fields %d, text bytes %zu, nulls %zu, seconds %.3f\n",
                rows, count, fields, bytes, nulls, elapsed.count());
  } catch (const std::exception& e) {
    std::fprintf(stderr, "data_bench: %s\n", e.what());
    return 1;
  }
  return 0;
}
