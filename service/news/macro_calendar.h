// The demo macro calendar: about twenty releases placed around the minute the service
// started, so that while it runs they pass through every state a client must handle
// (upcoming, due, released and awaiting a result, published and pinned, expired).
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>

namespace qv::svc {

// A civil date and time of day.
struct CivilTime {
    int year = 1970;
    int month = 1;
    int day = 1;
    int hour = 0;
    int minute = 0;
};

CivilTime civil_from_ms(int64_t ms);
int64_t ms_from_civil(const CivilTime& time);
// Beijing wall time (UTC+8) and New York wall time (US daylight-saving rules since 2007).
CivilTime beijing_time(int64_t ms);
CivilTime new_york_time(int64_t ms);
std::string date_text(const CivilTime& time);  // "2026-03-18"

// The calendar in one fixed order (release time, timeless meetings by their date).
nlohmann::json macro_events(uint64_t seed, int64_t start_ms);

}  // namespace qv::svc
