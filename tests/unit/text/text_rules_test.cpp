// The text rules that the library and the program share, case by case: one table per rule.
#include "veldor/text/text_rules.h"

#include <gtest/gtest.h>

#include <array>
#include <optional>
#include <string>
#include <vector>

namespace veldor::text {
namespace {

// Line ends go only from the tail, spaces from both sides: "\r\nx" stays whole while " x\n\n"
// becomes "x". Tab and NUL count as content, so "x \t " loses just its last space. The NUL case
// passes a length because a plain literal would end at the NUL.
TEST(TextRules, TrimmingTakesBlanksAndLineEndsOnly) {
  const struct {
    std::string text;
    std::string trimmed;
  } cases[] = {
      {"  a b \r\n \r", "a b"}, {"\ta\t", "\ta\t"},  {"   ", ""},         {"", ""},
      {"\r\nx", "\r\nx"},       {" x\n\n", "x"},    {"x \t ", "x \t"},  {std::string("\0 ", 2), std::string("\0", 1)},
  };
  for (const auto& c : cases) EXPECT_EQ(TrimText(c.text), c.trimmed) << "\"" << c.text << "\"";
  // Bytes beyond ASCII pass unchanged whatever the locale: E4 stays E4.
  EXPECT_EQ(AsciiUpper("usermemprotect2=a\xE4"), "USERMEMPROTECT2=A\xE4");
}

// DigitValue runs on past the hex digits, 'g' being 16 and 'Z' 35, so a caller with a smaller base
// must compare the value with that base itself. HexDigit stops at 15.
TEST(TextRules, Digits) {
  const struct {
    char c;
    std::optional<unsigned> value;
    std::optional<std::uint8_t> hex;
  } cases[] = {{'0', 0, 0},  {'9', 9, 9},   {'a', 10, 10},   {'F', 15, 15},        {'g', 16, std::nullopt},
               {'Z', 35, std::nullopt}, {' ', std::nullopt, std::nullopt}, {'/', std::nullopt, std::nullopt}};
  for (const auto& c : cases) {
    EXPECT_EQ(DigitValue(c.c), c.value) << c.c;
    EXPECT_EQ(HexDigit(c.c), c.hex) << c.c;
  }
  const struct {
    const char* digits;
    // The most digits allowed, not the largest value: "10000" is refused at 4 for its fifth digit.
    // No prefix is taken either, since the x of "0x1" is no hex digit.
    std::size_t max;
    std::optional<std::uint32_t> value;
  } numbers[] = {{"F", 4, 0xF},         {"fFfF", 4, 0xFFFF},  {"10000", 4, std::nullopt}, {"", 4, std::nullopt},
                 {"1G", 2, std::nullopt}, {" 1", 2, std::nullopt}, {"0x1", 4, std::nullopt}, {"FFFFFFFF", 8, 0xFFFFFFFF}};
  for (const auto& n : numbers) EXPECT_EQ(HexNumber(n.digits, n.max), n.value) << n.digits;
}

// strtol, strtoul and atoi as the C library reads them in the "C" locale.
TEST(TextRules, IntegersAsTheCLibraryReadsThem) {
  const struct {
    const char* text;
    long long value;
    // Characters consumed, counting leading blanks, sign and prefix: " \t7" uses 3. It is 0 when
    // no digit was found, which tells "-" from a real zero. "0x" and "08" use 1, because only
    // their 0 is a number, and an overflowing text is consumed whole with its value clamped.
    std::size_t used;
  } cases[] = {
      {"115200", 115200, 6}, {"0x9600", 0x9600, 6}, {"0X1f", 31, 4},  {"017", 15, 3},   {"08", 0, 1},
      {"0x", 0, 1},          {"0xg", 0, 1},         {" \t7", 7, 3},   {"7 ", 7, 1},     {"-1", -1, 2},
      {"+4", 4, 2},          {" ", 0, 0},           {"-", 0, 0},      {"", 0, 0},       {"1e3", 1, 1},
      {"99999999999999999999999", 9223372036854775807LL, 23},         {"-0x10", -16, 5},
  };
  for (const auto& c : cases) {
    const NumberReading r = ReadInteger(c.text);
    EXPECT_EQ(r.value, c.value) << "\"" << c.text << "\"";
    EXPECT_EQ(r.used, c.used) << "\"" << c.text << "\"";
    // No case has the value -99, so the comparison after the call proves that ParseNumber wrote
    // its result.
    long long value = -99;
    // Success needs the whole text consumed and the value in range. The empty text passes with 0,
    // as 0 of 0 characters are used; "7 " fails on its last blank.
    EXPECT_EQ(ParseNumber(c.text, value, -100, 200000), c.used == std::string_view(c.text).size() &&
                                                            c.value >= -100 && c.value <= 200000)
        << "\"" << c.text << "\"";
    // The value is written on failure too, so callers must go by the returned bool.
    EXPECT_EQ(value, c.value);
  }
  EXPECT_EQ(ReadLeadingInt(" 12abc"), 12);
  EXPECT_EQ(ReadLeadingInt("\t-3"), -3);
  EXPECT_EQ(ReadLeadingInt("x1"), 0);
  // Out of range clamps to the limits of a 32-bit int instead of wrapping.
  EXPECT_EQ(ReadLeadingInt("99999999999"), 2147483647);
  EXPECT_EQ(ReadLeadingInt("-99999999999"), -2147483647 - 1);
  EXPECT_EQ(LeadingDecimal("1x").value, 1);
  // LeadingDecimal takes no sign, unlike ReadLeadingInt.
  EXPECT_EQ(LeadingDecimal("+1").used, 0u);
}

// The two readings of an unsigned number that is a whole text.
TEST(TextRules, UnsignedNumbersInBothReadings) {
  constexpr std::optional<std::uint64_t> kNone;
  const struct {
    const char* text;
    std::optional<std::uint64_t> like_strtoul;
    // Both readings know 0x and octal, so "0177777" is 65535 in each. This one refuses the leading
    // blanks, signs and empty text that the other accepts. A number too long for 64 bits comes
    // back as 2^32, one above the largest 32-bit value, so a check against a 32-bit maximum still
    // rejects it.
    std::optional<std::uint64_t> digits_only;
  } cases[] = {
      {"65535", 65535, 65535},     {"0xFFFF", 0xFFFF, 0xFFFF}, {"0177777", 0xFFFF, 0xFFFF}, {"0", 0, 0},
      {"08", kNone, kNone},        {"0x", kNone, kNone},       {"0xG", kNone, kNone},       {"+1", 1, kNone},
      {"-1", kNone, kNone},        {"-0", 0, kNone},           {" 1", 1, kNone},            {"\t1", 1, kNone},
      {"1 ", kNone, kNone},        {"", 0, kNone},             {"1e2", kNone, kNone},
      {"99999999999999999999999", std::uint64_t{1} << 32, std::uint64_t{1} << 32},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ReadUnsigned(c.text, Notation::kLikeStrtoul), c.like_strtoul) << "\"" << c.text << "\"";
    EXPECT_EQ(ReadUnsigned(c.text, Notation::kDigitsOnly), c.digits_only) << "\"" << c.text << "\"";
  }
}

TEST(TextRules, NumberListsWithMaxima) {
  using Fault = ListReading::Fault;
  const struct {
    const char* text;
    Notation notation;
    Fault fault;
    // Values ahead of the first bad element are stored whatever the fault: "1,2,3" fills both
    // places and still reports kCount.
    std::size_t stored;
    std::size_t element;  // of a failed element
    std::array<std::uint32_t, 2> values;
  } cases[] = {
      {"0xF000,0x1000", Notation::kDigitsOnly, Fault::kNone, 2, 0, {0xF000, 0x1000}},
      {" 0xF000 , 010 ", Notation::kLikeStrtoul, Fault::kNone, 2, 0, {0xF000, 8}},
      {"1,,2,", Notation::kDigitsOnly, Fault::kNone, 2, 0, {1, 2}},
      {"1", Notation::kLikeStrtoul, Fault::kCount, 1, 0, {1, 0}},
      {"1,2,3", Notation::kLikeStrtoul, Fault::kCount, 2, 0, {1, 2}},
      {"x", Notation::kDigitsOnly, Fault::kCount, 0, 0, {0, 0}},  // the count is named first
      {"1,0x10000", Notation::kDigitsOnly, Fault::kAboveMaximum, 1, 1, {1, 0}},
      {"1,+2", Notation::kDigitsOnly, Fault::kNotANumber, 1, 1, {1, 0}},
      {"1,+2", Notation::kLikeStrtoul, Fault::kNone, 2, 0, {1, 2}},
      // A tab is no blank: it is trimmed by neither reading.
      {"0xC000\t,0x10", Notation::kLikeStrtoul, Fault::kNotANumber, 0, 0, {0, 0}},
      {"0xC000\t,0x10", Notation::kDigitsOnly, Fault::kNotANumber, 0, 0, {0, 0}},
      {"1, ,2", Notation::kDigitsOnly, Fault::kCount, 1, 1, {1, 0}},
      {"", Notation::kLikeStrtoul, Fault::kCount, 0, 0, {0, 0}},
  };
  constexpr std::array<std::uint32_t, 2> kMaxima = {0xFFFF, 0xFFFF};
  for (const auto& c : cases) {
    std::array<std::uint32_t, 2> values{};
    const ListReading r = ReadNumberList(c.text, kMaxima, values, c.notation);
    EXPECT_EQ(r.fault, c.fault) << "\"" << c.text << "\"";
    EXPECT_EQ(r.stored, c.stored) << "\"" << c.text << "\"";
    // The element index, counted from 0, is compared only for faults that concern a single
    // element; for kCount the table's number is not checked.
    if (c.fault == Fault::kNotANumber || c.fault == Fault::kAboveMaximum) {
      EXPECT_EQ(r.element, c.element) << "\"" << c.text << "\"";
    }
    // Places not stored keep their initial 0, so a refused element such as 0x10000 must not leak
    // into the array.
    EXPECT_EQ(values, c.values) << "\"" << c.text << "\"";
  }
  // Empty pieces vanish but blanks stay, as in "b ". That is why "1,,2," counts two elements and
  // "1, ,2" three.
  EXPECT_EQ(SplitList(",a,,b ,"), (std::vector<std::string_view>{"a", "b "}));
}

}  // namespace
}  // namespace veldor::text
