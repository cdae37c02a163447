// Writes the demo's table test.DBF with the project's dBase writer: a few orders with every kind
// of field the demo template shows (numbers with and without decimals, text, a flag, a date).
// Usage: make_test_table OUT.DBF
#include <iostream>

#include "kestrane/data/dbf.h"
#include "kestrane/host/sysutils.h"

int main(int argc, char** argv) {
  using namespace kestrane;
  if (argc != 2) {
    std::cerr << "usage: make_test_table OUT.DBF\n";
    return 2;
  }
  TDbfWriter table(1252);
  table.AddField("ID1", 'N', 5);
  table.AddField("NAME", 'C', 24);
  table.AddField("CITY", 'C', 16);
  table.AddField("QTY", 'N', 5);
  table.AddField("PRICE", 'N', 10, 2);
  table.AddField("PAID", 'L');
  table.AddField("DUE", 'D');
  table.AppendRecord({1, "Ada Lovelace", "London", 3, 12.5, true, EncodeDate(2026, 1, 15)});
  table.AppendRecord({2, "Charles Babbage", "London", 1, 99.9, false, EncodeDate(2026, 2, 1)});
  table.AppendRecord({3, "Grace Hopper", "New York", 5, 7.25, true, EncodeDate(2026, 3, 10)});
  table.AppendRecord({4, "Alan Turing", "Manchester", 2, 45.0, true, EncodeDate(2026, 4, 22)});
  table.SaveToFile(argv[1]);
  return 0;
}
