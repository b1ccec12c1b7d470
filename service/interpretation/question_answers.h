// Answers to follow-up questions, written from a stored report: the question's intent picks
// what to cite (entry, stop, targets, risk, trend, reasons), the report supplies the numbers.
#pragma once

#include <string>
#include <string_view>

#include "interpretation/interpreter.h"

namespace qv::svc {

enum class QuestionIntent { Entry, Stop, Target, Risk, Trend, Why, Overview };

QuestionIntent question_intent(std::string_view question);

Result<std::string> answer_question(const StoredReport& report, std::string_view question);

}  // namespace qv::svc
