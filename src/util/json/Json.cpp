#include "util/json/Json.h"

#include <algorithm>
#include <charconv>
#include <limits>
#include <string>
#include <utility>
#include <vector>

namespace tarnbolt::json {

namespace {


// Builds a Json value from the parser's events, like the library's own
// builder, with two differences: arrays and objects nested deeper than
// `maximumDepth` stop the parse, and the nulls whose ordinals are listed in
// `infinities` become infinite numbers (see `parse`).
class ValueBuilder final : public nlohmann::json_sax<Json> {
public:
    explicit ValueBuilder(std::vector<size_t> infinities = {})
        : m_infinities(std::move(infinities))
    {
    }

    Json &root() { return m_root; }
    bool overflowed() const { return m_overflowed; }

    bool null() override
    {
        const size_t ordinal = m_nulls++;
        if (m_nextInfinity < m_infinities.size() && m_infinities[m_nextInfinity] == ordinal) {
            ++m_nextInfinity;
            place(Json(std::numeric_limits<double>::infinity()));
        } else {
            place(Json());
        }
        return true;
    }
    bool boolean(bool value) override
    {
        place(Json(value));
        return true;
    }
    bool number_integer(number_integer_t value) override
    {
        place(Json(value));
        return true;
    }
    bool number_unsigned(number_unsigned_t value) override
    {
        place(Json(value));
        return true;
    }
    bool number_float(number_float_t value, const string_t &) override
    {
        place(Json(value));
        return true;
    }
    bool string(string_t &value) override
    {
        place(Json(std::move(value)));
        return true;
    }
    bool binary(binary_t &) override { return false; }

    bool start_object(std::size_t) override { return open(Json::object()); }
    bool key(string_t &key) override
    {
        m_member = &(*m_open.back())[std::move(key)];
        return true;
    }
    bool end_object() override
    {
        m_open.pop_back();
        return true;
    }
    bool start_array(std::size_t) override { return open(Json::array()); }
    bool end_array() override
    {
        m_open.pop_back();
        return true;
    }

    bool parse_error(std::size_t, const std::string &, const nlohmann::detail::exception &error) override
    {
        // 406: a number too large for a double.
        m_overflowed = error.id == 406;
        return false;
    }

private:
    // Puts a value where the next one goes; answers where it now lives.
    Json *place(Json &&value)
    {
        if (m_open.empty()) {
            m_root = std::move(value);
            return &m_root;
        }
        Json *parent = m_open.back();
        if (parent->is_array()) {
            parent->push_back(std::move(value));
            return &parent->back();
        }
        *m_member = std::move(value);
        return m_member;
    }

    bool open(Json &&container)
    {
        if (m_open.size() >= static_cast<size_t>(maximumDepth))
            return false;
        m_open.push_back(place(std::move(container)));
        return true;
    }

    Json m_root;
    std::vector<Json *> m_open; // the arrays and objects being filled, innermost last
    Json *m_member = nullptr;   // the object member whose value comes next
    std::vector<size_t> m_infinities;
    size_t m_nextInfinity = 0;
    size_t m_nulls = 0;
    bool m_overflowed = false;
};

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// Whether `token` is a number as JSON writes it.
bool isJSONNumber(QByteArrayView token)
{
    qsizetype i = 0;
    const qsizetype n = token.size();
    const auto digits = [&] {
        const qsizetype from = i;
        while (i < n && isDigit(token[i]))
            ++i;
        return i > from;
    };
    if (i < n && token[i] == '-')
        ++i;
    if (i < n && token[i] == '0')
        ++i;
    else if (!digits())
        return false;
    if (i < n && token[i] == '.') {
        ++i;
        if (!digits())
            return false;
    }
    if (i < n && (token[i] == 'e' || token[i] == 'E')) {
        ++i;
        if (i < n && (token[i] == '+' || token[i] == '-'))
            ++i;
        if (!digits())
            return false;
    }
    return i == n;
}

// Whether the JSON number `token` lies beyond the range of a double (as
// opposed to being too small, which reads as zero).
bool overflowsDouble(QByteArrayView token)
{
    double value = 0;
    if (std::from_chars(token.begin(), token.end(), value).ec != std::errc::result_out_of_range)
        return false;
    // Out of range either way: too large when the first significant digit
    // stands left of the decimal point once the exponent is applied.
    if (token.startsWith('-'))
        token = token.sliced(1);
    qsizetype exponentAt = token.size();
    for (qsizetype i = 0; i < token.size(); ++i) {
        if (token[i] == 'e' || token[i] == 'E') {
            exponentAt = i;
            break;
        }
    }
    const QByteArrayView mantissa = token.first(exponentAt);
    const qsizetype point = mantissa.contains('.') ? mantissa.indexOf('.') : mantissa.size();
    long long magnitude = 0; // the power of ten of the first significant digit
    bool found = false;
    for (qsizetype i = 0; i < mantissa.size() && !found; ++i) {
        if (mantissa[i] >= '1' && mantissa[i] <= '9') {
            magnitude = i < point ? point - i - 1 : point - i;
            found = true;
        }
    }
    long long exponent = 0;
    if (exponentAt < token.size()) {
        qsizetype i = exponentAt + 1;
        const bool negative = i < token.size() && token[i] == '-';
        if (i < token.size() && (token[i] == '-' || token[i] == '+'))
            ++i;
        for (; i < token.size(); ++i)
            exponent = std::min<long long>(exponent * 10 + (token[i] - '0'), 1'000'000'000);
        if (negative)
            exponent = -exponent;
    }
    return found && magnitude + exponent > 0;
}

// `text` with every number too large for a double written as null instead,
// and the ordinals of those nulls among all nulls of the text.
std::pair<QByteArray, std::vector<size_t>> withOverflowsAsNull(QByteArrayView text)
{
    QByteArray patched;
    patched.reserve(text.size());
    std::vector<size_t> ordinals;
    size_t nulls = 0;
    qsizetype i = 0;
    const qsizetype n = text.size();
    while (i < n) {
        const char c = text[i];
        if (c == '"') {
            // Copy the string through, escapes included.
            qsizetype j = i + 1;
            while (j < n && text[j] != '"')
                j += text[j] == '\\' ? 2 : 1;
            j = std::min(j + 1, n);
            patched.append(text.sliced(i, j - i));
            i = j;
        } else if (c == '-' || isDigit(c)) {
            qsizetype j = i + 1;
            while (j < n && (isDigit(text[j]) || text[j] == '.' || text[j] == 'e' || text[j] == 'E' || text[j] == '+'
                             || text[j] == '-'))
                ++j;
            const QByteArrayView token = text.sliced(i, j - i);
            if (isJSONNumber(token) && overflowsDouble(token)) {
                ordinals.push_back(nulls++);
                patched.append("null");
            } else {
                patched.append(token);
            }
            i = j;
        } else {
            // Outside strings the letter n only begins the literal null.
            if (c == 'n')
                ++nulls;
            patched.append(c);
            ++i;
        }
    }
    return {std::move(patched), std::move(ordinals)};
}

} // namespace

std::optional<Json> parse(QByteArrayView bytes, HugeNumbers hugeNumbers)
{
    ValueBuilder builder;
    if (Json::sax_parse(bytes.begin(), bytes.end(), &builder))
        return std::move(builder.root());
    if (!builder.overflowed() || hugeNumbers == HugeNumbers::refuse)
        return std::nullopt;

    // The text holds a number beyond a double's range, which the parser
    // refuses outright. Read it again with such numbers as infinities, so
    // that only the value that holds one fails to read, not the whole text.
    auto [patched, infinities] = withOverflowsAsNull(bytes);
    ValueBuilder again(std::move(infinities));
    if (!Json::sax_parse(patched.cbegin(), patched.cend(), &again))
        return std::nullopt;
    return std::move(again.root());
}

QByteArray dump(const Json &value)
{
    const std::string text = value.dump(-1, ' ', false, Json::error_handler_t::replace);
    return QByteArray(text.data(), static_cast<qsizetype>(text.size()));
}

QByteArray dumpIndented(const Json &value)
{
    const std::string text = value.dump(2, ' ', false, Json::error_handler_t::replace);
    return QByteArray(text.data(), static_cast<qsizetype>(text.size()));
}

std::optional<QString> string(const Json &value)
{
    if (!value.is_string())
        return std::nullopt;
    return QString::fromStdString(value.get_ref<const std::string &>());
}

std::optional<QString> string(const Json &object, const char *key)
{
    if (!object.is_object())
        return std::nullopt;
    const auto found = object.find(key);
    if (found == object.end())
        return std::nullopt;
    return string(*found);
}

} // namespace tarnbolt::json
