// The PostgreSQL driver. The SQL text's ":NAME" parameters are rewritten to $1, $2, ... and sent
// apart from the text (never spliced into it). Results come back in text form and are turned into
// field values by their column type OIDs as the cursor reads them. The session is set to UTF-8 and
// ISO dates so that the text forms are the ones parsed here. Errors name the source (the
// connection string without its password) and, for SQL errors, the line and column in the SQL
// text as written. Backslashes in string literals are plain characters on every connection
// (standard_conforming_strings), as they are in standard SQL and in SQLite.
#include "kestrane/data/postgres.h"

#include <charconv>
#include <cstring>
#include <memory>
#include <regex>

#include "data/column_sizing.h"
#include "data/libpq.h"
#include "data/sql_text.h"
#include "kestrane/host/exception.h"
#include "kestrane/host/sysutils.h"
#include "util/scope_guard.h"

namespace kestrane {

namespace {

// Type OIDs of the built-in types (pg_type.dat).
enum : unsigned {
  kBool = 16, kBytea = 17, kChar = 18, kName = 19, kInt8 = 20, kInt2 = 21, kInt4 = 23,
  kText = 25, kOid = 26, kJson = 114, kXml = 142, kFloat4 = 700, kFloat8 = 701, kMoney = 790,
  kBpchar = 1042, kVarchar = 1043, kDate = 1082, kTime = 1083, kTimestamp = 1114,
  kTimestamptz = 1184, kTimetz = 1266, kNumeric = 1700, kUuid = 2950, kJsonb = 3802,
};

using namespace column_sizing;

const LibPq& Pq() { return LibPq::Get(); }

std::string WithoutPassword(const std::string& conninfo) {
  static const std::regex keyword(R"((password\s*=\s*)('([^'\\]|\\.)*'|\S*))", std::regex::icase);
  static const std::regex uri(R"(^(postgres(ql)?://[^:/@]*:)[^@]*@)", std::regex::icase);
  std::string s = std::regex_replace(conninfo, keyword, "$1***");
  return std::regex_replace(s, uri, "$1***@");
}

std::string FormatDouble(double d) {
  char buffer[64];
  auto r = std::to_chars(buffer, buffer + sizeof buffer, d);
  return std::string(buffer, r.ptr);
}

// "line L, column C" of a 1-based character position in `text`.
std::string Place(const std::string& text, std::size_t bytePos) {
  int line = 1, column = 1;
  for (std::size_t i = 0; i < bytePos && i < text.size(); ++i) {
    if (text[i] == '\n') line++, column = 1;
    else if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) ++column;
  }
  return " at line " + std::to_string(line) + ", column " + std::to_string(column);
}

bool ParseMoney(std::string_view text, double& value) {
  std::string digits;
  bool negative = false;
  for (char c : text) {
    if (std::isdigit(static_cast<unsigned char>(c)) || c == '.') digits += c;
    else if (c == '-' || c == '(') negative = true;
  }
  auto r = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (r.ec != std::errc() || digits.empty()) return false;
  if (negative) value = -value;
  return true;
}

}  // namespace

TPgQuery::TPgQuery(TComponent* AOwner) : TQueryDataSet(AOwner) {}

TPgQuery::~TPgQuery() {
  Close();
  if (conn_) Pq().PQfinish(conn_);  // what a failed re-run may have kept
}

void TPgQuery::SetConnectionString(const std::string& value) {
  if (Active()) Close();
  connectionString_ = value;
}

void TPgQuery::SetReadOnly(bool value) {
  if (Active()) Close();
  readOnly_ = value;
}

std::string TPgQuery::Where() const { return "postgresql:" + WithoutPassword(connectionString_); }

PGconn* TPgQuery::Connect() const {
  try {
    LibPq::Get();
  } catch (const Exception& e) {
    throw Exception(Where() + ": cannot connect: " + e.Message());
  }
  PGconn* conn = Pq().PQconnectdb(connectionString_.c_str());
  if (!conn) throw Exception(Where() + ": cannot connect: out of memory");
  if (Pq().PQstatus(conn) != CONNECTION_OK) {
    std::string message = Trim(Pq().PQerrorMessage(conn));
    Pq().PQfinish(conn);
    throw Exception(Where() + ": cannot connect: " + message);
  }
  Pq().PQsetClientEncoding(conn, "UTF8");
  PGresult* set = Pq().PQexec(
      conn, "SET DateStyle TO ISO, YMD; SET extra_float_digits TO 3; SET standard_conforming_strings TO on");
  Pq().PQclear(set);
  return conn;
}

PGresult* TPgQuery::Run(PGconn* conn) {
  PrepareParams();
  // Rewrite ":NAME" to "$n", one number per distinct name, remembering where each byte of the
  // sent text came from so that an error position points into the text as written.
  std::vector<std::size_t> positions;
  const std::vector<std::string> names = ScanSqlParams(SQL(), &positions);
  std::vector<std::string> distinct;
  std::string sent;
  std::vector<std::size_t> origin;
  std::size_t copied = 0;
  for (std::size_t k = 0; k < names.size(); ++k) {
    for (; copied < positions[k]; ++copied) sent += SQL()[copied], origin.push_back(copied);
    std::size_t number = 0;
    while (number < distinct.size() && !AnsiSameText(distinct[number], names[k])) ++number;
    if (number == distinct.size()) distinct.push_back(names[k]);
    const std::string placeholder = "$" + std::to_string(number + 1);
    for (char c : placeholder) sent += c, origin.push_back(positions[k]);
    copied = positions[k] + 1 + names[k].size();
  }
  for (; copied < SQL().size(); ++copied) sent += SQL()[copied], origin.push_back(copied);

  std::vector<std::string> texts(distinct.size());
  std::vector<const char*> values(distinct.size());
  std::vector<int> lengths(distinct.size()), formats(distinct.size());
  for (std::size_t i = 0; i < distinct.size(); ++i) {
    const TFieldValue& v = FindParam(distinct[i])->Value;
    switch (v.index()) {
      case 0: values[i] = nullptr; continue;
      case 1: texts[i] = std::get<bool>(v) ? "true" : "false"; break;
      case 2: texts[i] = std::to_string(std::get<std::int64_t>(v)); break;
      case 3: texts[i] = FormatDouble(std::get<double>(v)); break;
      default:
        texts[i] = std::get<std::string>(v);
        // Bytes with a NUL cannot travel as text: send them as binary, which text and bytea
        // parameters both take as they are.
        formats[i] = texts[i].find('\0') != std::string::npos ? 1 : 0;
    }
    values[i] = texts[i].data();
    lengths[i] = static_cast<int>(texts[i].size());
  }
  PGresult* result = nullptr;
  if (readOnly_) {
    if (const std::size_t second = SecondStatementAt(SQL(), SqlDialect::PostgreSQL); second != std::string::npos)
      throw Exception(Where() + ": a read-only query runs one statement; another follows" + Place(SQL(), second));
    // The extended protocol takes one statement whatever the text holds, and the transaction
    // stays read-only whatever the statement sets; its rows are all in the result when it ends.
    auto simple = [&](const char* command) {
      PGresult* r = Pq().PQexec(conn, command);
      const bool ok = Pq().PQresultStatus(r) == PGRES_COMMAND_OK;
      Pq().PQclear(r);
      if (!ok) throw Exception(Where() + ": " + command + " failed: " + Trim(Pq().PQerrorMessage(conn)));
    };
    simple("BEGIN READ ONLY");
    result = Pq().PQexecParams(conn, sent.c_str(), static_cast<int>(distinct.size()), nullptr, values.data(),
                               lengths.data(), formats.data(), 0);
    PGresult* end = Pq().PQexec(conn, "ROLLBACK");
    Pq().PQclear(end);
  } else if (distinct.empty()) {
    // Without parameters the text may hold several statements (the last one's rows are the result).
    result = Pq().PQexec(conn, sent.c_str());
  } else {
    result = Pq().PQexecParams(conn, sent.c_str(), static_cast<int>(distinct.size()), nullptr, values.data(),
                               lengths.data(), formats.data(), 0);
  }
  const ExecStatusType status = Pq().PQresultStatus(result);
  if (status == PGRES_TUPLES_OK || status == PGRES_COMMAND_OK) return result;
  const char* primary = result ? Pq().PQresultErrorField(result, PG_DIAG_MESSAGE_PRIMARY) : nullptr;
  const std::string message = Trim(primary ? primary : Pq().PQerrorMessage(conn));
  std::string place;
  if (const char* pos = result ? Pq().PQresultErrorField(result, PG_DIAG_STATEMENT_POSITION) : nullptr) {
    // A 1-based character position in the sent text.
    long chars = std::strtol(pos, nullptr, 10);
    std::size_t byte = 0;
    for (long seen = 0; byte < sent.size(); ++byte) {
      if ((static_cast<unsigned char>(sent[byte]) & 0xC0) != 0x80 && ++seen == chars) break;
    }
    place = Place(SQL(), byte < origin.size() ? origin[byte] : SQL().size());
  }
  Pq().PQclear(result);
  throw Exception(Where() + ": SQL error: " + message + place);
}

void TPgQuery::OpenSource() {
  if (Trim(SQL()).empty()) throw Exception(Where() + ": no SQL statement to run");
  if (!conn_ || !Requerying() || Pq().PQstatus(conn_) != CONNECTION_OK) {
    if (conn_) Pq().PQfinish(conn_);  // anything a failed re-run kept
    conn_ = nullptr;
    conn_ = Connect();
  }
  result_ = Run(conn_);
  if (Pq().PQresultStatus(result_) != PGRES_TUPLES_OK)
    throw Exception(Where() + ": the statement returns no rows (use ExecSQL)");
  const int columns = Pq().PQnfields(result_);
  rowCount_ = Pq().PQntuples(result_);
  row_ = 0;
  oids_.resize(columns);
  std::vector<std::string> names(columns);
  std::vector<int> mods(columns);
  for (int c = 0; c < columns; ++c) {
    oids_[c] = Pq().PQftype(result_, c);
    names[c] = Pq().PQfname(result_, c);
    mods[c] = Pq().PQfmod(result_, c);
  }
  // Read ahead first (a short result is then cached whole and released): unsized text that runs long in the first rows becomes a memo.
  Prefetch(kSampleRows);
  std::vector<std::size_t> longest(columns, 0);
  TRowStore::Row row;
  for (std::int64_t r = 0; r < Rows().RowCount(); ++r) {
    Rows().Locate(r, columns, row);
    for (int c = 0; c < columns; ++c) {
      if (oids_[c] != kText) continue;
      TFieldValue v = row.Value(c);
      if (const auto* text = std::get_if<std::string>(&v)) longest[c] = std::max(longest[c], text->size());
    }
  }
  for (int c = 0; c < columns; ++c) {
    const int mod = mods[c];
    TFieldType type = ftString;
    int size = 0;
    switch (oids_[c]) {
      case kBool: type = ftBoolean; break;
      case kBytea: type = ftBlob; break;
      case kInt8: type = ftLargeint; break;
      case kInt2: type = ftSmallint; break;
      case kInt4: case kOid: type = ftInteger; break;
      case kFloat4: case kFloat8: type = ftFloat; break;
      case kMoney: type = ftCurrency; break;
      case kNumeric: type = ftBCD; size = mod >= 4 ? (mod - 4) & 0xFFFF : 0; break;
      case kDate: type = ftDate; break;
      case kTime: case kTimetz: type = ftTime; break;
      case kTimestamp: case kTimestamptz: type = ftDateTime; break;
      case kJson: case kJsonb: case kXml: type = ftMemo; break;
      case kText: type = longest[c] > 255 ? ftMemo : ftString; break;
      case kUuid: size = 36; break;
      case kBpchar: case kVarchar: size = mod >= 4 ? mod - 4 : 0; break;
      case kChar: size = 1; break;
      case kName: size = 63; break;
      default: break;
    }
    TField& field = AddField(names[c], type, size);
    if (type == ftString && size > 0) field.SetDisplayWidth(std::min(size, kMaxDisplayWidth));
  }
  SizeStringFieldsFromRows(kMaxDisplayWidth);
}

bool TPgQuery::FetchRow(TRowStore& rows) {
  if (!result_ || row_ >= rowCount_) {
    if (result_) Pq().PQclear(result_);  // everything is cached now
    result_ = nullptr;
    return false;
  }
  for (int c = 0; c < static_cast<int>(oids_.size()); ++c) {
    if (Pq().PQgetisnull(result_, row_, c)) {
      rows.AddNull();
      continue;
    }
    const char* text = Pq().PQgetvalue(result_, row_, c);
    const std::size_t length = static_cast<std::size_t>(Pq().PQgetlength(result_, row_, c));
    const char* end = text + length;
    switch (oids_[c]) {
      case kBool: rows.AddBool(text[0] == 't'); break;
      case kInt2: case kInt4: case kInt8: case kOid: {
        std::int64_t v = 0;
        if (std::from_chars(text, end, v).ec == std::errc()) rows.AddInt(v);
        else rows.AddText({text, length});
        break;
      }
      case kFloat4: case kFloat8: case kNumeric: {
        double v = 0;
        if (std::from_chars(text, end, v).ec == std::errc()) rows.AddFloat(v);
        else rows.AddText({text, length});  // NaN and Infinity as PostgreSQL writes them
        break;
      }
      case kMoney: {
        double v = 0;
        if (ParseMoney({text, length}, v)) rows.AddFloat(v);
        else rows.AddText({text, length});
        break;
      }
      case kDate: case kTime: case kTimetz: case kTimestamp: case kTimestamptz: {
        std::string value(text, length);
        // The session's zone offset ("+02", "-05:30") is dropped: the value is in that zone.
        if (oids_[c] == kTimestamptz || oids_[c] == kTimetz) {
          const std::size_t timeStart = oids_[c] == kTimetz ? 0 : 10;  // skip the date's dashes
          const std::size_t zone = value.find_last_of("+-");
          if (zone != std::string::npos && zone > timeStart) value.erase(zone);
        }
        TDateTime d = 0;
        if (TryParseIsoDateTime(value, d)) rows.AddFloat(d);
        else rows.AddText(value);  // infinity, BC dates
        break;
      }
      case kBytea: {
        std::size_t size = 0;
        unsigned char* bytes = Pq().PQunescapeBytea(reinterpret_cast<const unsigned char*>(text), &size);
        if (!bytes) throw Exception(Where() + ": cannot decode a bytea value");
        rows.AddText({reinterpret_cast<const char*>(bytes), size});
        Pq().PQfreemem(bytes);
        break;
      }
      default: rows.AddText({text, length});
    }
  }
  ++row_;
  return true;
}

void TPgQuery::CloseSource() {
  if (result_) Pq().PQclear(result_);
  result_ = nullptr;
  if (!Requerying() && conn_) {  // a detail running again keeps its connection
    Pq().PQfinish(conn_);
    conn_ = nullptr;
  }
  oids_.clear();
  row_ = rowCount_ = 0;
}

int TPgQuery::ExecSQL() {
  if (Trim(SQL()).empty()) throw Exception(Where() + ": no SQL statement to run");
  std::unique_ptr<PGconn, void (*)(PGconn*)> conn(Connect(), Pq().PQfinish);
  PGresult* result = Run(conn.get());
  ScopeGuard clear{[result] { Pq().PQclear(result); }};
  const char* changed = Pq().PQcmdTuples(result);
  return changed && *changed ? std::atoi(changed) : 0;
}

}  // namespace kestrane
