#include "market/derivatives.h"

namespace qv::svc {

DerivativesSnapshot derivatives_snapshot(const Instrument&, CandleEngine&, int64_t) {
    return {nlohmann::json::object(), nlohmann::json::object()};
}

}  // namespace qv::svc
