// PostgreSQL's client library, loaded when a PostgreSQL source is first opened rather than when
// the program starts: most runs never use it, and it brings a few dozen libraries of its own
// (Kerberos, LDAP, TLS) whose loading every short command would pay for. The functions used are
// reached through a table of pointers with libpq's own names and types.
#pragma once

#include <libpq-fe.h>

#include <string>

namespace kestrane {

#define KESTRANE_LIBPQ_FUNCTIONS(X)                                                             \
  X(PQconnectdb) X(PQstatus) X(PQerrorMessage) X(PQfinish) X(PQsetClientEncoding) X(PQexec)    \
  X(PQexecParams) X(PQresultStatus) X(PQresultErrorField) X(PQclear) X(PQnfields) X(PQntuples) \
  X(PQftype) X(PQfname) X(PQfmod) X(PQgetisnull) X(PQgetvalue) X(PQgetlength)                  \
  X(PQunescapeBytea) X(PQfreemem) X(PQcmdTuples) X(PQprepare) X(PQdescribePrepared)

class LibPq {
 public:
  // The library of the system (libpq.so.5), loaded on the first call; throws an Exception saying
  // it is not installed when it cannot be loaded (and tries again on the next call).
  static const LibPq& Get();
  // Loads the library of that name; throws as Get does.
  explicit LibPq(const std::string& soname);

#define KESTRANE_LIBPQ_MEMBER(name) decltype(&::name) name = nullptr;
  KESTRANE_LIBPQ_FUNCTIONS(KESTRANE_LIBPQ_MEMBER)
#undef KESTRANE_LIBPQ_MEMBER
};

}  // namespace kestrane
