// The alert settings a client may send for a followed wallet: the minimum amount, in-app alerts
// on or off, and the kinds of action to be told about.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "http/api.h"
#include "smart_money/follows.h"

namespace qv::svc {

inline const std::vector<std::string> kActionKinds = {"open", "add", "reduce", "close"};

// The named amount of body, if present; an amount out of range sets failure to a 422 answer.
std::optional<double> body_amount(const json& body, const char* name, Response& failure);
// Applies the settings in body to follow; answers the refusal of a bad body.
std::optional<Response> apply_settings(const json& body, Follow& follow);

}  // namespace qv::svc
