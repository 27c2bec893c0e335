// ParseCookieDate over raw text, checked against a model of the three
// layouts written from their rules (fields cut at blank runs, whole-field
// strtoul-style numbers, exact month names, a zone beginning with GMT), and
// over dates in the three layouts built from the input (blank runs,
// two-digit years and zone suffixes included) whose instant is known
// independently. parsemonth must accept exactly the twelve names.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "CivilDays.h"
#include "FuzzInput.h"
#include "HTTPCookieStore.h"

namespace {

const char kTarget[] = "cookie date";
const char kMonths[] = "JanFebMarAprMayJunJulAugSepOctNovDec";

// Parses an exactly sized copy, so a read past the text is a finding.
double Parse(const std::string& text) {
    std::vector<char> copy(text.begin(), text.end());
    copy.push_back('\0');
    const double result = HTTPCookieMgr::ParseCookieDate(copy.data());
    if (std::isnan(result))
        fuzz::Fail(kTarget, "NaN result");
    return result;
}

void CheckMonth(const std::string& text) {
    std::vector<char> copy(text.begin(), text.end());
    copy.push_back('\0');
    unsigned int index = 99;
    const bool got = HTTPCookieMgr::parsemonth(copy.data(), &index);
    int expected = -1;
    if (strlen(copy.data()) == 3)
        for (int m = 0; m < 12; ++m)
            if (memcmp(kMonths + 3 * m, copy.data(), 3) == 0)
                expected = m;
    if (got != (expected >= 0) || (got && index != static_cast<unsigned>(expected)))
        fuzz::Fail(kTarget, "parsemonth");
}

std::string Blanks(fuzz::Input& in) {
    return std::string(1 + in.Byte() % 3, ' ');
}

void CheckBuilt(fuzz::Input& in) {
    const int layout = in.Byte() % 3;  // 6, 5 or 4 tokens
    const bool twoDigitYear = in.Byte() & 1;
    int year = twoDigitYear ? in.Byte() % 100 : 100 + static_cast<int>(in.U32() % 9900);
    const int month = in.Byte() % 12;
    const int day = 1 + in.Byte() % 31;
    const int hour = in.Byte() % 24;
    const int minute = in.Byte() % 60;
    const int second = in.Byte() % 60;
    const char* zone = (in.Byte() & 1) ? "GMT" : "GMT+2";
    const std::string weekday = (in.Byte() & 1) ? "Wed," : "Wednesday,";

    char dayText[8], yearText[8], timeText[16];
    snprintf(dayText, sizeof dayText, "%02d", day);
    snprintf(yearText, sizeof yearText, twoDigitYear ? "%02d" : "%d", year);
    snprintf(timeText, sizeof timeText, "%02d:%02d:%02d", hour, minute, second);
    const std::string monthText(kMonths + 3 * month, 3);
    std::string text = (in.Byte() & 1) ? " " : "";
    text += weekday;
    if (layout == 0) {
        for (const std::string& token : {std::string(dayText), monthText, std::string(yearText),
                                         std::string(timeText), std::string(zone)})
            text += Blanks(in) + token;
    } else if (layout == 1) {
        for (const std::string& token :
             {monthText, std::string(dayText), std::string(timeText), std::string(yearText)})
            text += Blanks(in) + token;
    } else {
        text += Blanks(in) + dayText + "-" + monthText + "-" + yearText;
        text += Blanks(in) + timeText + Blanks(in) + zone;
    }
    text += (in.Byte() & 1) ? "  " : "";

    if (year <= 99)
        year += year > 69 ? 1900 : 2000;
    const double expected = static_cast<double>(DaysFromCivil(year, month + 1, day) * 86400000ll +
                                                (hour * 3600 + minute * 60 + second) * 1000ll);
    const double got = Parse(text);
    if (got != expected) {
        fprintf(stderr, "'%s' gave %.0f, expected %.0f\n", text.c_str(), got, expected);
        fuzz::Fail(kTarget, "mismatch on a well-formed date");
    }
}

// ---- the model of a raw text

std::vector<std::string> Cut(const std::string& text, char separator) {
    std::vector<std::string> pieces;
    std::string piece;
    for (char c : text + separator) {
        if (c != separator) {
            piece.push_back(c);
        } else if (!piece.empty()) {
            pieces.push_back(piece);
            piece.clear();
        }
    }
    return pieces;
}

// strtoull's reading of a whole piece in base 10 (C-locale white space, one
// sign, saturation at 2^64 - 1, a '-' negating), kept to 32 bits; "plain"
// when it is digits only and small enough to check an instant with.
struct Number {
    bool ok = false;
    bool plain = false;
    uint32_t value = 0;
};

const uint64_t kMostPlain = 99999;

Number ReadNumber(const std::string& piece) {
    Number n;
    size_t i = 0;
    while (i < piece.size() && (piece[i] == ' ' || (piece[i] >= '\t' && piece[i] <= '\r')))
        ++i;
    const bool signedText = i < piece.size() && (piece[i] == '+' || piece[i] == '-');
    const bool negative = signedText && piece[i] == '-';
    i += signedText ? 1 : 0;
    const size_t digits = i;
    uint64_t value = 0;
    bool saturated = false;
    for (; i < piece.size() && piece[i] >= '0' && piece[i] <= '9'; ++i) {
        const uint64_t digit = static_cast<uint64_t>(piece[i] - '0');
        saturated = saturated || value > (UINT64_MAX - digit) / 10;
        value = saturated ? UINT64_MAX : value * 10 + digit;
    }
    n.ok = i > digits && i == piece.size();
    if (negative && !saturated)
        value = 0 - value;
    n.value = static_cast<uint32_t>(value);
    n.plain = n.ok && digits == 0 && value <= kMostPlain;
    return n;
}

int MonthIndex(const std::string& piece) {
    for (int m = 0; m < 12 && piece.size() == 3; ++m)
        if (piece.compare(0, 3, kMonths + 3 * m, 3) == 0)
            return m;
    return -1;
}

// The model's verdict: nullopt when the text is no date; else the instant,
// or NaN when a field is too far out to check it with the reference.
std::optional<double> ModelDate(const std::string& text) {
    const std::vector<std::string> fields = Cut(text, ' ');
    const size_t count = fields.size();
    if (count < 4 || count > 6)
        return std::nullopt;
    if (count != 5 && fields.back().compare(0, 3, "GMT") != 0)
        return std::nullopt;
    std::vector<std::string> date;  // day, month, year
    if (count == 6)
        date = {fields[1], fields[2], fields[3]};
    else if (count == 5)
        date = {fields[2], fields[1], fields[4]};
    else
        date = Cut(fields[1], '-');
    if (date.size() != 3)
        return std::nullopt;
    const Number day = ReadNumber(date[0]);
    const int month = MonthIndex(date[1]);
    const Number year = ReadNumber(date[2]);
    if (!day.ok || month < 0 || !year.ok)
        return std::nullopt;
    const std::vector<std::string> clock = Cut(fields[count == 6 ? 4 : count == 5 ? 3 : 2], ':');
    if (clock.size() != 3)
        return std::nullopt;
    const Number h = ReadNumber(clock[0]), m = ReadNumber(clock[1]), s = ReadNumber(clock[2]);
    if (!h.ok || !m.ok || !s.ok)
        return std::nullopt;
    // The calendar counts a day below 1 as day 1; the reference does not.
    if (!(day.plain && day.value >= 1 && year.plain && h.plain && m.plain && s.plain))
        return std::nan("");
    int64_t y = year.value;
    if (y <= 99)
        y += y > 69 ? 1900 : 2000;
    return static_cast<double>(DaysFromCivil(y, month + 1, day.value) * 86400000ll +
                               (h.value * 3600ll + m.value * 60ll + s.value) * 1000ll);
}

void CheckRaw(const std::string& text) {
    const std::string cut = text.substr(0, text.find('\0'));
    const std::optional<double> expected = ModelDate(cut);
    const double got = Parse(text);
    if (!expected.has_value() && got != 0.0) {
        fprintf(stderr, "'%s' gave %.0f, the model refuses it\n", cut.c_str(), got);
        fuzz::Fail(kTarget, "a text the model refuses was read as a date");
    }
    if (expected.has_value() && !std::isnan(*expected) && got != *expected) {
        fprintf(stderr, "'%s' gave %.0f, the model %.0f\n", cut.c_str(), got, *expected);
        fuzz::Fail(kTarget, "disagrees with the model");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    fuzz::Input in(data, size);
    if (in.Byte() & 1) {
        while (!in.Empty())
            CheckBuilt(in);
        return 0;
    }
    const std::string text = in.Rest();
    CheckRaw(text);
    CheckMonth(text);
    return 0;
}
