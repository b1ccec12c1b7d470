// Reads members of a request body with their types checked, collecting the first
// problem as a ready-made 4xx answer instead of throwing.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "http/api.h"

namespace qv::svc {

class BodyReader {
public:
    explicit BodyReader(const json& body);

    // A text member; a missing member reads as `fallback` unless `required`.
    std::string text(const char* name, size_t max_length, bool required = true, std::string fallback = {});
    std::optional<int64_t> integer(const char* name, bool required = true);
    // A true/false member; a missing one reads as `fallback`.
    bool boolean(const char* name, bool fallback = false);
    // An object member whose values are all texts.
    std::optional<json> text_map(const char* name, size_t max_members, size_t max_key, size_t max_value);

    bool ok() const { return !m_failure.has_value(); }
    // The first problem met, as an answer.
    const Response& failure() const { return *m_failure; }

private:
    void fail(int status, std::string message);

    const json& m_body;
    std::optional<Response> m_failure;
};

// Length in Unicode code points of UTF-8 text (user-visible limits count characters).
size_t utf8_length(const std::string& text);

}  // namespace qv::svc
