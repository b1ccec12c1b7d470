// A request body as the demo service reads it: parsed as JSON (or refused with a 4xx), then read
// member by member with the checks the routes use.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/json_fields.h"
#include "http/soup_front.h"

using namespace qv::svc;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    auto parsed = parse_request_body(bytes, kMaxRequestBody);
    if (parsed.refusal) {
        if (parsed.refusal->status != 400 && parsed.refusal->status != 413) std::abort();
        return 0;
    }
    BodyReader reader(parsed.body);
    const auto email = reader.text("email", 254);
    if (reader.ok() && utf8_length(email) > 254) std::abort();
    reader.text("name", 32, false, "默认");
    reader.integer("id", false);
    reader.boolean("enabled");
    reader.text_map("headers", 16, 64, 256);
    reader.integer("count");
    if (!reader.ok() && (reader.failure().status < 400 || reader.failure().status > 499)) std::abort();
    return 0;
}
