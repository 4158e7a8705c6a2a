// A game page for the chat unit tests: every evaluation is recorded and
// answered by the test's function. Request scripts end with the call of
// their function, whose arguments (JSON literals, on the last line) are
// handed over parsed.
#pragma once
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "qv/game/page_transport.hpp"

namespace qv::game::testing {

// One evaluation: the expression and, for a request script, the arguments
// it was filled with (the chat domain first).
struct Evaluation {
  std::string expression;
  nlohmann::json arguments;  // an array, or null for plain expressions
};

class ChatTestPage : public TransportPage {
 public:
  using Answer = tl::expected<nlohmann::json, TransportError>;
  std::function<Answer(const Evaluation&)> answer = [](const Evaluation&) { return Answer(nlohmann::json()); };

  std::optional<codec::Bytes> last_request(codec::Int) const override { return std::nullopt; }
  std::optional<std::string> request_url(codec::Int) const override { return std::nullopt; }
  void record_probe(std::string_view, codec::ByteView, const std::optional<std::string>&) override {}
  std::string page_problem() const override { return {}; }
  bool is_busy() const override { return false; }

  Answer evaluate(const std::string& expression, std::chrono::nanoseconds) override {
    Evaluation evaluation{expression, nullptr};
    // "...(\n<arguments>);\n})()" ends every request script.
    const std::string tail = ");\n})()";
    if (expression.size() > tail.size() &&
        expression.compare(expression.size() - tail.size(), tail.size(), tail) == 0) {
      auto call = expression.substr(0, expression.size() - tail.size());
      auto inner = call.substr(call.rfind('\n') + 1);
      evaluation.arguments = nlohmann::json::parse("[" + inner + "]", nullptr, false);
    }
    {
      std::lock_guard lock(mutex_);
      evaluations_.push_back(evaluation);
    }
    return answer(evaluation);
  }

  std::vector<Evaluation> evaluations() const {
    std::lock_guard lock(mutex_);
    return evaluations_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<Evaluation> evaluations_;  // guarded by mutex_
};

// The JSON text a page script answers with.
inline nlohmann::json page_text(const nlohmann::json& value) { return nlohmann::json(value.dump()); }

}  // namespace qv::game::testing
