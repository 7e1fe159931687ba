#pragma once
#include "support/TempDir.h"

#include <string>

#include <sys/types.h>

namespace orva::test {

// A private PostgreSQL for a test program, started through tools/test-postgres.sh in a folder of
// its own: the database "orva" reached only through a Unix socket in that folder, every local
// connection trusted. Stop and Start make an outage (the data stays); the destructor stops the
// server and the folder goes with everything in it. Never touches the machine's own databases.
class PostgresServer {
public:
    PostgresServer();
    ~PostgresServer();
    PostgresServer(const PostgresServer&) = delete;
    PostgresServer& operator=(const PostgresServer&) = delete;

    // A libpq connection string for the database "orva".
    const std::string& ConnectionString() const { return connection_; }
    bool Running() const { return running_; }
    // Ends the server at once, as a crash or a lost network would for its clients.
    void Stop();
    // Starts it again with the data it had.
    void Start();
    // Makes a new empty database on the server and returns its connection string.
    std::string FreshDatabase();
    // Runs SQL through psql on a database (the connection string's; "orva" without one) and
    // returns its unaligned, tuples-only output (fields split by '|', one row a line); throws
    // when psql fails.
    std::string Query(const std::string& sql, const std::string& database = {}) const;

private:
    void reap();

    TempDir dir_;
    std::string script_;
    std::string folder_;
    std::string connection_;
    pid_t pid_ = -1;
    bool running_ = false;
    int databases_ = 0;
};

} // namespace orva::test
