// The reading-query guard and the SQL date form.
#include <gtest/gtest.h>

#include "kestrane/host/sysutils.h"
#include "kestrane/util/sql.h"

namespace kestrane {
namespace {

TEST(CheckQuery, AcceptsReadingQueriesAndWorkTableWrites) {
  const struct {
    const char* sql;
    bool accepted;
  } cases[] = {
      {"", false},
      {"UPDATE t SET a = 1", false},  // no SELECT
      {"SELECT * FROM orders", true},
      {"select name from customers where id = 1", true},
      {"SELECT * INTO #tmp FROM orders", true},
      {"SELECT * INTO #Tmp FROM orders", true},
      {"SELECT * INTO tmp FROM orders", false},
      {"SELECT 1; DELETE #t1", true},
      {"SELECT 1; DELETE FROM #t1", false},  // the name stands too far from the keyword
      {"SELECT 1; DROP TABLE #t1", true},
      {"SELECT 1; DROP #t1", false},
      {"SELECT 1; INSERT INTO #t1 VALUES (1)", true},
      {"SELECT 1; INSERT #t1 VALUES (1)", true},
      {"SELECT 1; INSERT INTO t1 VALUES (1)", false},
      {"SELECT updated FROM t", false},  // keywords inside longer words count too
      {"SELECT x FROM t WHERE y = 'created'", false},
      {"SELECT x FROM alterations", false},
      {"SELECT 1; EXECUTE p", false},
      {"SELECT * INTO  #t FROM a", true},   // two characters between keyword and name
      {"SELECT * INTO   #t FROM a", false},  // three are too many
      {"SELECT * INTO #t1 FROM a; SELECT * INTO #t2 FROM b", true},
      {"SELECT * INTO #t1 FROM a; SELECT * INTO x FROM b", false},  // every occurrence counts
  };
  for (const auto& c : cases) EXPECT_EQ(CheckQuery(c.sql), c.accepted) << c.sql;
}

TEST(DateToSQLA, WritesMonthNameDayAndYear) {
  EXPECT_EQ(DateToSQLA(EncodeDate(2004, 1, 5), false), "Jan 5 2004");
  EXPECT_EQ(DateToSQLA(EncodeDate(2004, 1, 5), true), "\"Jan 5 2004\"");
  EXPECT_EQ(DateToSQLA(EncodeDate(1999, 12, 31), false), "Dec 31 1999");
  EXPECT_EQ(DateToSQLA(EncodeDate(2021, 7, 7) + EncodeTime(23, 59, 59, 999), false), "Jul 7 2021");
}

}  // namespace
}  // namespace kestrane
