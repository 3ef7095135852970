#include "export/price_rule.h"

#include <charconv>
#include <cmath>

namespace taotu::exports
{

namespace
{

// A plain decimal number ("1.8", "0.14", "5"): no sign, no exponent, at most one point.
std::optional<double> decimal(std::string_view text)
{
    if (text.empty() || text.size() > 24)
        return std::nullopt;
    int points = 0;
    bool digits = false;
    for (char c : text) {
        if (c == '.')
            ++points;
        else if (c >= '0' && c <= '9')
            digits = true;
        else
            return std::nullopt;
    }
    if (points > 1 || !digits)
        return std::nullopt;
    double value = 0;
    const auto [at, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc() || at != text.data() + text.size() || !std::isfinite(value))
        return std::nullopt;
    return value;
}

std::string quoted(std::string_view text)
{
    return "'" + std::string(text) + "'";
}

bool isCurrencyCode(std::string_view code)
{
    if (code.size() != 3)
        return false;
    for (char c : code)
        if (c < 'A' || c > 'Z')
            return false;
    return true;
}

} // namespace

PriceRule::Parsed PriceRule::parse(std::string_view text)
{
    PriceRule rule;
    rule.m_text = std::string(text);
    if (text.empty())
        return {std::nullopt, "the price rule is empty"};
    std::size_t at = 0;
    while (at <= text.size()) {
        const std::size_t comma = text.find(',', at);
        const std::string_view step =
            text.substr(at, comma == std::string_view::npos ? std::string_view::npos : comma - at);
        at = comma == std::string_view::npos ? text.size() + 1 : comma + 1;
        if (step.empty())
            return {std::nullopt, "an empty step in the price rule " + quoted(text)};
        if (step.starts_with("end=")) {
            const std::string_view ending = step.substr(4);
            const std::optional<double> value = decimal(ending);
            const std::size_t point = ending.find('.');
            if (!value || (point != std::string_view::npos && ending.size() - point - 1 > 2))
                return {std::nullopt,
                        "end= wants a price ending such as .99 or 9.99, not " + quoted(ending)};
            const std::size_t wholeDigits = point == std::string_view::npos ? ending.size() : point;
            if (wholeDigits > 6)
                return {std::nullopt, "end= " + quoted(ending) + " is too long"};
            rule.m_endCents = std::llround(*value * 100);
            rule.m_endModulus = 100;
            for (std::size_t i = 0; i < wholeDigits; ++i)
                rule.m_endModulus *= 10;
            continue;
        }
        if (step.starts_with("currency=")) {
            const std::string_view value = step.substr(9);
            const std::size_t sign = value.find('@');
            if (sign == std::string_view::npos)
                return {std::nullopt, "currency= wants a code and the rate one yuan buys, such as "
                                      "USD@0.14, not " +
                                          quoted(value)};
            const std::string_view code = value.substr(0, sign);
            if (!isCurrencyCode(code))
                return {std::nullopt, "the currency " + quoted(code) +
                                          " is no three-letter code such as USD or EUR"};
            const std::optional<double> rate = decimal(value.substr(sign + 1));
            if (!rate || *rate <= 0)
                return {std::nullopt,
                        "the rate " + quoted(value.substr(sign + 1)) + " is no positive number"};
            rule.m_currency = std::string(code);
            rule.m_rate = *rate;
            continue;
        }
        // Arithmetic: one or more of x N, *N, +N, -N.
        std::size_t i = 0;
        while (i < step.size()) {
            const char op = step[i];
            if (op != 'x' && op != 'X' && op != '*' && op != '+' && op != '-')
                return {std::nullopt, "unknown step " + quoted(step) +
                                          " in the price rule (x1.8, +5, end=.99, "
                                          "currency=USD@0.14)"};
            std::size_t end = i + 1;
            while (end < step.size() &&
                   ((step[end] >= '0' && step[end] <= '9') || step[end] == '.'))
                ++end;
            const std::optional<double> value = decimal(step.substr(i + 1, end - i - 1));
            if (!value)
                return {std::nullopt,
                        std::string("'") + op + "' wants a number in " + quoted(step)};
            if ((op == 'x' || op == 'X' || op == '*') && *value <= 0)
                return {std::nullopt, "a multiplier must be above 0 in " + quoted(step)};
            const bool multiply = op == 'x' || op == 'X' || op == '*';
            rule.m_steps.push_back({multiply ? 'x' : '+', op == '-' ? -*value : *value});
            i = end;
        }
    }
    return {std::move(rule), ""};
}

namespace
{

// Ten trillion yuan: a price beyond it is no shop's price, and its cents would not fit.
constexpr double kMostCents = 1e15;

// The amount in whole cents; none for one beyond any price (a rule of huge steps, say).
std::optional<std::int64_t> cents(double amount)
{
    const double value = amount * 100;
    if (!std::isfinite(value) || std::fabs(value) > kMostCents)
        return std::nullopt;
    return std::llround(value);
}

std::string centsText(std::int64_t cents)
{
    if (cents < 0)
        cents = 0;
    std::string out = std::to_string(cents / 100) + ".";
    const std::int64_t fraction = cents % 100;
    out += static_cast<char>('0' + fraction / 10);
    out += static_cast<char>('0' + fraction % 10);
    return out;
}

} // namespace

std::string PriceRule::cost(std::string_view price) const
{
    const std::optional<double> value = decimal(price);
    if (!value)
        return {};
    if (m_text.empty())
        return std::string(price);
    const std::optional<std::int64_t> amount = cents(*value * m_rate);
    return amount ? centsText(*amount) : std::string();
}

std::string PriceRule::apply(std::string_view price) const
{
    const std::optional<double> value = decimal(price);
    if (!value)
        return {};
    if (m_text.empty())
        return std::string(price);
    double result = *value * m_rate;
    for (const Step& step : m_steps)
        result = step.op == 'x' ? result * step.value : result + step.value;
    std::optional<std::int64_t> amount = cents(result);
    if (!amount)
        return {};
    if (m_endCents) {
        const std::int64_t end = *m_endCents % m_endModulus;
        *amount += ((end - *amount) % m_endModulus + m_endModulus) % m_endModulus;
    }
    return centsText(*amount);
}

} // namespace taotu::exports
