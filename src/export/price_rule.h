#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// A seller's price rule, applied to every price an export writes. The rule is a text of steps
// separated by commas:
//
//   x1.8 or *1.8    multiply            +5 or -2.5    add or subtract
//   end=.99         round up to the nearest price ending in .99 (end=9.99: in 9.99, end=.00:
//                   to a whole number)
//   currency=USD@0.14   the shop's currency and how much of it one yuan buys
//
// The arithmetic steps may follow one another without a comma ("x1.8+5"). The marketplace's
// price is converted into the shop's currency first; every amount of the rule is in that currency
// and applied in the order written; the ending comes last, and the result has two decimals. No
// rate is ever fetched: without currency= the prices stay in yuan.

namespace taotu::exports
{

class PriceRule
{
  public:
    // The rule of no steps: prices as the marketplace writes them, in yuan.
    PriceRule() = default;

    struct Parsed;
    // The rule a text describes, or what is wrong with it (English, for the command line).
    static Parsed parse(std::string_view text);

    // The price under the rule ("12.50" → "27.49"); empty for what is no price. The rule of no
    // steps gives the price as it is written.
    std::string apply(std::string_view price) const;
    // The price in the shop's currency before the rule's arithmetic: what the seller pays.
    std::string cost(std::string_view price) const;
    const std::string& currency() const { return m_currency; }
    bool empty() const { return m_text.empty(); }
    const std::string& text() const { return m_text; }

  private:
    struct Step {
        char op; // 'x' or '+'
        double value;
    };
    std::vector<Step> m_steps;
    std::optional<std::int64_t> m_endCents; // the ending, in cents
    std::int64_t m_endModulus = 100;        // in cents: 100 for ".99", 1000 for "9.99"
    std::string m_currency = "CNY";
    double m_rate = 1;
    std::string m_text;
};

struct PriceRule::Parsed {
    std::optional<PriceRule> rule;
    std::string error;
};

} // namespace taotu::exports
