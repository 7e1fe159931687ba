/*
 * Wraps libpq for the archive. A PgConnection opens in its constructor and sets the session to
 * UTC. Exec runs a statement with or without text parameters and returns a PgRows that owns and
 * frees the result. A status other than a command or rows result becomes a DatabaseError carrying
 * a one-line message and the SQLSTATE. PgTransaction sends BEGIN when made and ROLLBACK when
 * destroyed unless Commit ran.
 */
#include "archive/PgConnection.h"

#include <libpq-fe.h>

namespace orva::archive {

namespace {

// libpq's messages end in a newline and may run over several lines ("ERROR:  text\nDETAIL:  ..."),
// with two spaces after each label; a log line holds one line, its words one space apart.
std::string oneLine(const char* message)
{
    std::string text;
    // Leading blanks are dropped and each run of blanks becomes one space: "ERROR:  x\nDETAIL:
    // y\n" becomes "ERROR: x DETAIL: y".
    for (const char* p = message ? message : ""; *p; ++p) {
        const bool blank = *p == ' ' || *p == '\n' || *p == '\t' || *p == '\r';
        if (!blank)
            text += *p;
        else if (!text.empty() && text.back() != ' ')
            text += ' ';
    }
    if (!text.empty() && text.back() == ' ')
        text.pop_back();
    return text.empty() ? "unknown error" : text;
}

std::string sqlStateOf(const pg_result* result)
{
    const char* state = result ? PQresultErrorField(result, PG_DIAG_SQLSTATE) : nullptr;
    return state ? state : "";
}

} // namespace

DatabaseError::DatabaseError(const std::string& message, std::string sqlState)
    : std::runtime_error(message)
    , sqlState_(std::move(sqlState))
{
}

bool DatabaseError::Refused() const
{
    // Class 08: the connection failed; 57: the server is shutting down or was told to stop.
    const std::string kind = sqlState_.substr(0, 2);
    // An empty state, as when no result came back, is never a refusal.
    return !sqlState_.empty() && kind != "08" && kind != "57";
}

bool DatabaseError::RefusedForContent() const
{
    // Class 22: data exception (an encoding, a value out of range); 23: a broken constraint.
    const std::string kind = sqlState_.substr(0, 2);
    return kind == "22" || kind == "23";
}

PgRows::PgRows(pg_result* result) : result_(result)
{
}

PgRows::~PgRows()
{
    if (result_)
        PQclear(result_);
}

PgRows::PgRows(PgRows&& other) noexcept : result_(other.result_)
{
    // The source gives up the result so that only one object clears it.
    other.result_ = nullptr;
}

int PgRows::Count() const
{
    return result_ ? PQntuples(result_) : 0;
}

std::optional<std::string> PgRows::At(int row, int column) const
{
    // A NULL value and an out-of-range cell both give nullopt, which Text turns into an empty
    // string.
    if (!result_ || row < 0 || row >= PQntuples(result_) || column < 0 || column >= PQnfields(result_) ||
        PQgetisnull(result_, row, column))
        return std::nullopt;
    return std::string(PQgetvalue(result_, row, column), static_cast<size_t>(PQgetlength(result_, row, column)));
}

std::string PgRows::Text(int row, int column) const
{
    return At(row, column).value_or(std::string());
}

PgConnection::PgConnection(const std::string& connectionString) : conn_(PQconnectdb(connectionString.c_str()))
{
    if (!conn_)
        throw DatabaseError("out of memory for a database connection");
    if (PQstatus(conn_) != CONNECTION_OK) {
        const std::string message = oneLine(PQerrorMessage(conn_));
        // A destructor does not run when its constructor throws, so the connection is finished
        // here.
        PQfinish(conn_);
        throw DatabaseError(message);
    }
    Exec("SET TIME ZONE 'UTC'");
}

PgConnection::~PgConnection()
{
    PQfinish(conn_);
}

PgRows PgConnection::Exec(const std::string& sql, const std::vector<std::string>& parameters)
{
    pg_result* result = nullptr;
    // Without parameters PQexec is used, which accepts several statements in one text.
    if (parameters.empty()) {
        result = PQexec(conn_, sql.c_str());
    } else {
        std::vector<const char*> values;
        values.reserve(parameters.size());
        for (const std::string& p : parameters)
            values.push_back(p.c_str());
        // All parameters are sent as text with their types left to the server, and the result
        // comes back as text.
        result = PQexecParams(conn_, sql.c_str(), static_cast<int>(values.size()), nullptr, values.data(), nullptr,
                              nullptr, 0);
    }
    // Wrapping the result before the status check lets PgRows clear it when the error is thrown.
    PgRows rows(result);
    const ExecStatusType status = result ? PQresultStatus(result) : PGRES_FATAL_ERROR;
    if (status != PGRES_COMMAND_OK && status != PGRES_TUPLES_OK)
        throw DatabaseError(oneLine(result ? PQresultErrorMessage(result) : PQerrorMessage(conn_)), sqlStateOf(result));
    return rows;
}

bool PgConnection::Alive() const
{
    return PQstatus(conn_) == CONNECTION_OK;
}

PgTransaction::PgTransaction(PgConnection& connection) : connection_(connection)
{
    connection_.Exec("BEGIN");
}

PgTransaction::~PgTransaction()
{
    if (done_)
        return;
    try {
        // Errors are swallowed because a destructor that throws during unwinding ends the program.
        connection_.Exec("ROLLBACK");
    } catch (const DatabaseError&) {
    }
}

void PgTransaction::Commit()
{
    connection_.Exec("COMMIT");
    // done_ is set only after COMMIT succeeds; a failed COMMIT leaves the destructor to send
    // ROLLBACK.
    done_ = true;
}

} // namespace orva::archive
