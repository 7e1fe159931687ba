#pragma once
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

struct pg_conn;
struct pg_result;

namespace orva::archive {

// The catalogue could not be reached or refused a statement; the text is the server's or
// libpq's own, on one line.
class DatabaseError : public std::runtime_error {
public:
    // sqlState: the server's five-character code when it answered; empty when it was not
    // reached (libpq's own failure).
    explicit DatabaseError(const std::string& message, std::string sqlState = {});
    const std::string& SqlState() const { return sqlState_; }
    // The server answered and turned the statement down, as opposed to a connection that failed
    // or a server shutting down: trying again at once would only be refused again.
    bool Refused() const;
    // Refused for the values it was given (a data exception or a broken constraint): the same
    // row would be refused again, whereas other rows may go in.
    bool RefusedForContent() const;

private:
    std::string sqlState_;
};

// The rows a statement returned, as text (NULL as an empty optional).
class PgRows {
public:
    explicit PgRows(pg_result* result);
    ~PgRows();
    PgRows(PgRows&& other) noexcept;
    PgRows& operator=(PgRows&&) = delete;
    PgRows(const PgRows&) = delete;
    PgRows& operator=(const PgRows&) = delete;

    int Count() const;
    std::optional<std::string> At(int row, int column) const;
    // The value, or "" for NULL.
    std::string Text(int row, int column) const;

private:
    pg_result* result_;
};

// One connection to the catalogue through libpq. Statements take their values as parameters
// (never pasted into the text), so a recorder's or channel's name cannot change a statement.
// Not shared between threads: each thread that talks to the catalogue opens its own.
class PgConnection {
public:
    // Connects at once; DatabaseError when the server cannot be reached or refuses. The
    // session speaks UTC, so every time stamp it returns is in UTC.
    explicit PgConnection(const std::string& connectionString);
    ~PgConnection();
    PgConnection(const PgConnection&) = delete;
    PgConnection& operator=(const PgConnection&) = delete;

    // Runs one statement (or, without parameters, several separated by ";"); DatabaseError
    // when it fails.
    PgRows Exec(const std::string& sql, const std::vector<std::string>& parameters = {});
    // False once the connection has been lost.
    bool Alive() const;

private:
    pg_conn* conn_;
};

// A transaction on a connection: BEGIN now, COMMIT on Commit, ROLLBACK when it ends
// without (an exception on the way out). The rollback's own failure is swallowed: the
// connection is lost then, and so is the transaction.
class PgTransaction {
public:
    explicit PgTransaction(PgConnection& connection);
    ~PgTransaction();
    PgTransaction(const PgTransaction&) = delete;
    PgTransaction& operator=(const PgTransaction&) = delete;
    void Commit();

private:
    PgConnection& connection_;
    bool done_ = false;
};

} // namespace orva::archive
