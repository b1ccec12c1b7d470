// A thin SQLite layer: prepared statements with bound parameters only, results as values.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "result.h"

namespace qv::svc {

using SqlValue = std::variant<std::nullptr_t, int64_t, double, std::string>;

class Row {
public:
    explicit Row(std::vector<SqlValue> values) : m_values(std::move(values)) {}
    int64_t integer(size_t column) const;
    std::string text(size_t column) const;
    bool is_null(size_t column) const;
    size_t size() const { return m_values.size(); }

private:
    std::vector<SqlValue> m_values;
};

class Database {
public:
    static Result<Database> open(const std::string& path);

    Database(Database&& other) noexcept;
    Database& operator=(Database&& other) noexcept;
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;
    ~Database();

    // Runs one statement with its parameters bound; answers every row.
    Result<std::vector<Row>> query(std::string_view sql, const std::vector<SqlValue>& params = {});
    // Runs one statement; answers the number of rows changed.
    Result<int64_t> execute(std::string_view sql, const std::vector<SqlValue>& params = {});
    Result<std::optional<Row>> query_one(std::string_view sql, const std::vector<SqlValue>& params = {});
    int64_t last_insert_id() const;
    // Several statements without parameters (schema set-up only).
    Status execute_script(const char* sql);

private:
    explicit Database(sqlite3* handle) : m_handle(handle) {}
    sqlite3* m_handle = nullptr;
};

// Creates or upgrades the service's tables.
Status migrate(Database& database);

}  // namespace qv::svc
