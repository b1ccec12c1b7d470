/*
 * BodyReader checks a request body member by member and keeps only the first failure as a ready
 * 4xx response. Once a failure is recorded, every later read returns its fallback or nullopt
 * without looking at the body, so a handler can read all its fields and then test ok() once. A
 * body that is not an object fails with 400 at construction; missing, mistyped or overlong members
 * fail with 422.
 */
#include "core/json_fields.h"

namespace qv::svc {

BodyReader::BodyReader(const json& body) : m_body(body) {
    if (!m_body.is_object()) fail(400, "请求体必须是 JSON 对象");
}

void BodyReader::fail(int status, std::string message) {
    // Later failures are dropped, so the answer names the first problem met.
    if (!m_failure) m_failure = fail_text(status, std::move(message));
}

std::string BodyReader::text(const char* name, size_t max_length, bool required, std::string fallback) {
    if (!ok()) return fallback;
    auto it = m_body.find(name);
    // A JSON null counts as absent, so an optional member may also be sent as null.
    if (it == m_body.end() || it->is_null()) {
        if (required) fail(422, std::string("缺少字段 ") + name);
        return fallback;
    }
    if (!it->is_string()) {
        fail(422, std::string("字段 ") + name + " 必须是文本");
        return fallback;
    }
    std::string value = it->get<std::string>();
    if (utf8_length(value) > max_length) {
        fail(422, std::string("字段 ") + name + " 过长");
        return fallback;
    }
    return value;
}

std::optional<int64_t> BodyReader::integer(const char* name, bool required) {
    if (!ok()) return std::nullopt;
    auto it = m_body.find(name);
    if (it == m_body.end() || it->is_null()) {
        if (required) fail(422, std::string("缺少字段 ") + name);
        return std::nullopt;
    }
    if (!it->is_number_integer()) {
        fail(422, std::string("字段 ") + name + " 必须是整数");
        return std::nullopt;
    }
    return it->get<int64_t>();
}

bool BodyReader::boolean(const char* name, bool fallback) {
    if (!ok()) return fallback;
    auto it = m_body.find(name);
    if (it == m_body.end() || it->is_null()) return fallback;
    if (!it->is_boolean()) {
        fail(422, std::string("字段 ") + name + " 必须是布尔值");
        return fallback;
    }
    return it->get<bool>();
}

std::optional<json> BodyReader::text_map(const char* name, size_t max_members, size_t max_key, size_t max_value) {
    if (!ok()) return std::nullopt;
    auto it = m_body.find(name);
    // Unlike the other readers, a missing member is always an error here; there is no optional
    // form.
    if (it == m_body.end() || !it->is_object()) {
        fail(422, std::string("字段 ") + name + " 必须是对象");
        return std::nullopt;
    }
    if (it->size() > max_members) {
        fail(422, std::string("字段 ") + name + " 成员过多");
        return std::nullopt;
    }
    for (auto member = it->begin(); member != it->end(); ++member) {
        if (member.key().empty() || member.key().size() > max_key) {
            fail(422, std::string("字段 ") + name + " 的键无效");
            return std::nullopt;
        }
        if (!member.value().is_string()) {
            fail(422, std::string("字段 ") + name + "." + member.key() + " 必须是文本");
            return std::nullopt;
        }
        // Values here are limited by byte size, unlike text(), which counts code points.
        if (member.value().get_ref<const std::string&>().size() > max_value) {
            fail(422, std::string("字段 ") + name + "." + member.key() + " 过长");
            return std::nullopt;
        }
    }
    return *it;
}

size_t utf8_length(const std::string& text) {
    size_t count = 0;
    for (unsigned char c : text) {
        // Continuation bytes have the form 10xxxxxx; counting every other byte counts one per code
        // point, e.g. "é" (0xC3 0xA9) counts 1.
        if ((c & 0xC0) != 0x80) ++count;
    }
    return count;
}

}  // namespace qv::svc
