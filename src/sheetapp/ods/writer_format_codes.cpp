// Excel format codes read as tokens, and each kind of code made into the
// OpenDocument data style that shows it (ods/writer_styles.h).
#include <algorithm>
#include <cctype>
#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "formats/number_formats.h"
#include "ods/writer_styles.h"

namespace sheetapp::ods {
namespace {

// Kinds of token a format code is cut into; most characters not listed here join a Literal, and a
// few (a fill after '*', "General", brackets other than elapsed times and currencies) leave no
// token.
enum class Tok {
  Literal,   // text shown as it stands
  Digit,     // 0 # ?
  Point,     // .
  Comma,     // , (grouping, or a literal in a date)
  Percent,   // %
  Exponent,  // E+ E-
  Slash,     // / (a fraction, or a literal in a date)
  At,        // @ (the text itself)
  Date,      // a run of d m y h s e
  Elapsed,   // [h] [mm] [ss]
  AmPm,      // AM/PM, A/P
};

struct Token {
  Tok kind;
  std::string text;  // Literal: the text; Digit: the placeholder
  char letter = 0;   // Date, Elapsed: lower-case letter
  int count = 0;     // Date, Elapsed: letters in the run
};

char Lower(char c) {
  return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
}

// Case-insensitive match of `word` at byte `at`; every caller passes `at` below s.size(), so the
// subtraction cannot wrap.
bool StartsWithNoCase(std::string_view s, size_t at, std::string_view word) {
  if (s.size() - at < word.size()) return false;
  for (size_t i = 0; i < word.size(); ++i) {
    if (Lower(s[at + i]) != Lower(word[i])) return false;
  }
  return true;
}

// Bytes of the UTF-8 character that starts at `at`.
size_t CharLength(std::string_view s, size_t at) {
  // Counts the lead byte plus each continuation byte (10xxxxxx) after it, so an escaped or literal
  // multibyte character stays whole; stops at the end of `s`.
  size_t n = 1;
  while (at + n < s.size() && (static_cast<unsigned char>(s[at + n]) & 0xC0) == 0x80) ++n;
  return n;
}

// The code up to its first ';' outside quotes, escapes and brackets.
std::string_view FirstSection(std::string_view code) {
  bool quoted = false;
  for (size_t i = 0; i < code.size(); ++i) {
    const char c = code[i];
    if (c == '"') quoted = !quoted;
    if (quoted) continue;
    // The character after a backslash, underscore or asterisk is skipped so an escaped ';' cannot
    // end the section, and a bracket jumps to its ']', or to the end when there is none; an
    // unclosed quote keeps the rest quoted and returns the whole code.
    if (c == '\\' || c == '_' || c == '*') ++i;
    else if (c == '[') i = std::min(code.find(']', i), code.size());
    else if (c == ';') return code.substr(0, i);
  }
  return code;
}

void AddLiteral(std::vector<Token>& tokens, std::string_view text) {
  if (text.empty()) return;
  // Adjacent literal pieces, such as a quoted "kg" then an escaped '.', merge into one Literal so
  // each run of fixed text later becomes a single number:text.
  if (!tokens.empty() && tokens.back().kind == Tok::Literal) {
    tokens.back().text.append(text);
  } else {
    tokens.push_back({Tok::Literal, std::string(text)});
  }
}

// [h], [$руб-419], [Red], [>100]: the index after ']'.
size_t TakeBracket(std::string_view s, size_t i, std::vector<Token>& tokens) {
  // For "[$руб-419]" the inner text is "$руб-419" and "руб" is added as a literal; with no '-'
  // everything after '$' is kept. "[Red]" and "[>100]" add nothing, and an unclosed '[' ends
  // tokenizing by returning s.size().
  const size_t close = s.find(']', i);
  if (close == std::string_view::npos) return s.size();
  const std::string_view inner = s.substr(i + 1, close - i - 1);
  const char first = inner.empty() ? '\0' : Lower(inner[0]);
  // Elapsed only when every character repeats the first exactly, case included: "[hh]" gives
  // Elapsed h with count 2, while "[hm]" adds nothing.
  const bool elapsed = !inner.empty() &&
                       (first == 'h' || first == 'm' || first == 's') &&
                       inner.find_first_not_of(inner[0]) == std::string_view::npos;
  if (elapsed) {
    tokens.push_back({Tok::Elapsed, {}, first, static_cast<int>(inner.size())});
  } else if (first == '$') {
    AddLiteral(tokens, inner.substr(1, inner.find('-') - 1));
  }
  return close + 1;
}

std::vector<Token> Tokenize(std::string_view s) {
  std::vector<Token> tokens;
  size_t i = 0;
  while (i < s.size()) {
    const char c = s[i];
    const char lower = Lower(c);
    if (c == '"') {
      // An unclosed quote takes the rest as text; i then passes s.size() and the loop ends.
      const size_t close = std::min(s.find('"', i + 1), s.size());
      AddLiteral(tokens, s.substr(i + 1, close - i - 1));
      i = close + 1;
    } else if ((c == '\\' || c == '_' || c == '*') && i + 1 < s.size()) {
      const size_t n = CharLength(s, i + 1);
      if (c == '\\') AddLiteral(tokens, s.substr(i + 1, n));
      if (c == '_') AddLiteral(tokens, " ");
      i += 1 + n;
    } else if (c == '[') {
      i = TakeBracket(s, i, tokens);
    } else if (StartsWithNoCase(s, i, "AM/PM") || StartsWithNoCase(s, i, "A/P")) {
      tokens.push_back({Tok::AmPm, {}});
      i += StartsWithNoCase(s, i, "AM/PM") ? 5 : 3;
    } else if (StartsWithNoCase(s, i, "General")) {
      i += 7;
    } else if (lower == 'e' && i + 1 < s.size() && (s[i + 1] == '+' || s[i + 1] == '-')) {
      tokens.push_back({Tok::Exponent, {}});
      i += 2;
    } else if (lower == 'd' || lower == 'm' || lower == 'y' || lower == 'h' ||
               lower == 's' || lower == 'e') {
      // Runs are case-folded: "MMM" and "mmm" both give Date m with count 3, while "dm" gives two
      // tokens.
      size_t n = 1;
      while (i + n < s.size() && Lower(s[i + n]) == lower) ++n;
      tokens.push_back({Tok::Date, {}, lower, static_cast<int>(n)});
      i += n;
    } else {
      Tok kind = Tok::Literal;
      switch (c) {
        // A Digit keeps its placeholder character because Zeros counts only "0" as a required
        // digit.
        case '0': case '#': case '?': kind = Tok::Digit; break;
        case '.': kind = Tok::Point; break;
        case ',': kind = Tok::Comma; break;
        case '%': kind = Tok::Percent; break;
        case '/': kind = Tok::Slash; break;
        case '@': kind = Tok::At; break;
        default: break;
      }
      const size_t n = CharLength(s, i);
      if (kind == Tok::Literal) AddLiteral(tokens, s.substr(i, n));
      else tokens.push_back({kind, std::string(1, c)});
      i += n;
    }
  }
  return tokens;
}

// ---- dates and times ----------------------------------------------------

using Attributes = std::vector<std::pair<std::string, std::string>>;

void AddText(DataStyle& style, std::string_view text) {
  // Consecutive texts share one number:text element rather than one element each.
  if (!style.parts.empty() && style.parts.back().element == "number:text") {
    style.parts.back().text.append(text);
  } else {
    style.parts.push_back({"number:text", {}, std::string(text)});
  }
}

void AddPart(DataStyle& style, std::string element, bool long_form,
             Attributes more = {}) {
  Attributes attributes;
  // "number:style" long comes before any extra attributes; "dd" gives number:day with style long,
  // "d" a bare number:day.
  if (long_form) attributes.emplace_back("number:style", "long");
  for (auto& a : more) attributes.push_back(std::move(a));
  style.parts.push_back({std::move(element), std::move(attributes), {}});
}

// The letter of the nearest date or time token before (`step` -1) or
// after (+1) token `i`, lower case; '\0' when none.
char NeighbourLetter(const std::vector<Token>& tokens, size_t i, int step) {
  // With step -1, j wraps past zero to the largest size_t and fails j < tokens.size(), so one test
  // stops the walk at either end. Literals are passed over, so in "h:mm" the m sees 'h'.
  for (size_t j = i + static_cast<size_t>(step); j < tokens.size();
       j += static_cast<size_t>(step)) {
    if (tokens[j].kind == Tok::Date || tokens[j].kind == Tok::Elapsed) {
      return tokens[j].letter;
    }
  }
  return '\0';
}

// Seconds and the tenths, hundredths ... that follow them ("ss.00"); the
// index of the last token taken.
size_t AddSeconds(DataStyle& style, const std::vector<Token>& tokens, size_t i,
                  bool long_form) {
  size_t decimals = 0;
  size_t j = i + 1;
  // For "ss.00" (Date s, Point, Digit, Digit) decimals is 2 and the last Digit's index is
  // returned, so DateStyle's ++i skips the point and its digits; a point with no digits after it
  // returns i and is written as text.
  if (j < tokens.size() && tokens[j].kind == Tok::Point) {
    while (j + 1 < tokens.size() && tokens[j + 1].kind == Tok::Digit) {
      ++decimals;
      ++j;
    }
  }
  Attributes more;
  if (decimals > 0) more.emplace_back("number:decimal-places", std::to_string(decimals));
  AddPart(style, "number:seconds", long_form, std::move(more));
  return decimals > 0 ? j : i;
}

// One d, m, y, h, s or e run; true when it names a day, month or year.
bool AddDatePart(DataStyle& style, const std::vector<Token>& tokens, size_t& i) {
  const Token& t = tokens[i];
  const bool two = t.count >= 2;
  // d or dd is the day, ddd a short weekday, dddd or more a long one; y or yy a short year, three
  // or more a long one; e always a long year.
  switch (t.letter) {
    case 'd':
      if (t.count <= 2) AddPart(style, "number:day", two);
      else AddPart(style, "number:day-of-week", t.count >= 4);
      return true;
    case 'y':
    case 'e':
      AddPart(style, "number:year", t.letter == 'e' || t.count >= 3);
      return true;
    case 'h':
      AddPart(style, "number:hours", two);
      return false;
    case 's':
      i = AddSeconds(style, tokens, i, two);
      return false;
    default:  // 'm': minutes beside hours or seconds, else the month
      // In "h:mm" or "mm:ss" a run of one or two m is minutes; "mmm" and longer are always a
      // textual month, long only at exactly four letters.
      if (t.count <= 2 && (NeighbourLetter(tokens, i, -1) == 'h' ||
                           NeighbourLetter(tokens, i, +1) == 's')) {
        AddPart(style, "number:minutes", two);
        return false;
      }
      if (t.count <= 2) AddPart(style, "number:month", two);
      else AddPart(style, "number:month", t.count == 4, {{"number:textual", "true"}});
      return true;
  }
}

DataStyle DateStyle(const std::vector<Token>& tokens) {
  DataStyle style;
  bool names_a_day = false;
  for (size_t i = 0; i < tokens.size(); ++i) {
    const Token& t = tokens[i];
    switch (t.kind) {
      case Tok::Date:
        // The call comes first so it runs for every token; written the other way round, || would
        // skip it once a day was seen and drop those parts.
        names_a_day = AddDatePart(style, tokens, i) || names_a_day;
        break;
      case Tok::Elapsed: {
        const char* element = t.letter == 'h'   ? "number:hours"
                              : t.letter == 'm' ? "number:minutes"
                                                : "number:seconds";
        AddPart(style, element, t.count >= 2);
        // Elapsed parts keep counting past a day instead of wrapping, so "[h]:mm" shows 36:00 for
        // a day and a half.
        style.attributes = {{"number:truncate-on-overflow", "false"}};
        break;
      }
      case Tok::AmPm: AddPart(style, "number:am-pm", false); break;
      case Tok::Literal: AddText(style, t.text); break;
      case Tok::Point: AddText(style, "."); break;
      case Tok::Comma: AddText(style, ","); break;
      case Tok::Slash: AddText(style, "/"); break;
      case Tok::Percent: AddText(style, "%"); break;
      // Remaining tokens keep their own text: a Digit its placeholder, At "@", an Exponent
      // nothing.
      default: AddText(style, t.text); break;
    }
  }
  // "h:mm" names no day and becomes a time style, written as a duration; "d/m/yyyy h:mm" names a
  // day and becomes a date style.
  style.element = names_a_day ? "number:date-style" : "number:time-style";
  style.kind = names_a_day ? ValueKind::Date : ValueKind::Time;
  return style;
}

// ---- numbers and texts --------------------------------------------------

int Zeros(const std::vector<Token>& tokens, size_t from, size_t to) {
  // Counts over [from, to); only "0" placeholders are required digits, so "#,##0" gives 1.
  int n = 0;
  for (size_t i = from; i < to; ++i) {
    if (tokens[i].kind == Tok::Digit && tokens[i].text == "0") ++n;
  }
  return n;
}

int Digits(const std::vector<Token>& tokens, size_t from, size_t to) {
  int n = 0;
  for (size_t i = from; i < to; ++i) n += tokens[i].kind == Tok::Digit ? 1 : 0;
  return n;
}

// The run of digit placeholders (and the fraction's blank) that ends
// before `to`, walking back from it.
size_t RunStart(const std::vector<Token>& tokens, size_t to) {
  // Returns the index of the run's first Digit, or `to` itself when the token before it is no
  // Digit.
  size_t i = to;
  while (i > 0 && tokens[i - 1].kind == Tok::Digit) --i;
  return i;
}

// number:number, number:scientific-number or number:fraction for the
// tokens from `first` to `last` (the first and last placeholder).
DataStylePart NumberPart(const std::vector<Token>& tokens, size_t first, size_t last) {
  // Each position starts past `last`, meaning absent; only the first Point, Exponent and Slash
  // count.
  size_t point = last + 1, exponent = last + 1, slash = last + 1;
  bool grouping = false;
  for (size_t i = first; i <= last; ++i) {
    const Tok k = tokens[i].kind;
    if (k == Tok::Point && point > last) point = i;
    if (k == Tok::Exponent && exponent > last) exponent = i;
    if (k == Tok::Slash && slash > last) slash = i;
    // A comma is grouping only when a placeholder follows it ("#,##0"); a trailing one ("0,") is
    // neither grouping nor written as text.
    if (k == Tok::Comma && i + 1 <= last && tokens[i + 1].kind == Tok::Digit) grouping = true;
  }
  const size_t int_end = std::min({point, exponent, slash});
  DataStylePart part;
  // For "# ?/?" (#, blank, ?, /, ?) the numerator run starts at 2, so integer digits are
  // Zeros(0,2)=0, written because one placeholder precedes; numerator and denominator digits are 1
  // each. "?/?" gets no integer attribute.
  if (slash <= last) {
    const size_t numerator = RunStart(tokens, slash);
    part.element = "number:fraction";
    if (Digits(tokens, first, numerator) > 0) {
      part.attributes.emplace_back("number:min-integer-digits",
                                   std::to_string(Zeros(tokens, first, numerator)));
    }
    part.attributes.emplace_back("number:min-numerator-digits",
                                 std::to_string(Digits(tokens, numerator, slash)));
    part.attributes.emplace_back("number:min-denominator-digits",
                                 std::to_string(Digits(tokens, slash + 1, last + 1)));
    return part;
  }
  // For "#,##0.00" the point is at 5, decimals Digits(6,8)=2 and integer digits Zeros(0,5)=1; for
  // "0.00E+00" the exponent is at 4, decimals Digits(2,4)=2 and exponent digits Digits(5,7)=2.
  const size_t decimals_end = std::min(exponent, last + 1);
  const int decimals = point <= last ? Digits(tokens, point + 1, decimals_end) : 0;
  part.element = exponent <= last ? "number:scientific-number" : "number:number";
  part.attributes.emplace_back("number:decimal-places", std::to_string(decimals));
  part.attributes.emplace_back("number:min-integer-digits",
                               std::to_string(Zeros(tokens, first, int_end)));
  if (grouping) part.attributes.emplace_back("number:grouping", "true");
  if (exponent <= last) {
    part.attributes.emplace_back("number:min-exponent-digits",
                                 std::to_string(Digits(tokens, exponent + 1, last + 1)));
  }
  return part;
}

bool IsNumberToken(Tok k) {
  return k == Tok::Digit || k == Tok::Point || k == Tok::Comma ||
         k == Tok::Exponent || k == Tok::Slash;
}

DataStyle NumberStyle(const std::vector<Token>& tokens) {
  size_t first = tokens.size(), last = 0;
  bool percent = false;
  for (size_t i = 0; i < tokens.size(); ++i) {
    // A '%' anywhere, even outside the placeholders, makes a percentage style.
    if (tokens[i].kind == Tok::Percent) percent = true;
    if (tokens[i].kind != Tok::Digit) continue;
    first = std::min(first, i);
    last = i;
  }
  DataStyle style;
  if (first == tokens.size()) return style;  // shows no number: General
  // A fraction's placeholders may end in a fixed denominator ("?/8"); the
  // exponent's digits follow it.
  while (last + 1 < tokens.size() && IsNumberToken(tokens[last + 1].kind)) ++last;
  style.element = percent ? "number:percentage-style" : "number:number-style";
  for (size_t i = 0; i < tokens.size(); ++i) {
    // The number part takes the first placeholder's position so text before and after keeps its
    // order; tokens between first and last, like the blank in "# ?/?", appear only through that
    // part.
    if (i == first) style.parts.push_back(NumberPart(tokens, first, last));
    if (i >= first && i <= last) continue;
    if (tokens[i].kind == Tok::Literal) AddText(style, tokens[i].text);
    if (tokens[i].kind == Tok::Percent) AddText(style, "%");
    if (tokens[i].kind == Tok::Comma) AddText(style, ",");
    if (tokens[i].kind == Tok::Point) AddText(style, ".");
  }
  return style;
}

DataStyle TextStyle(const std::vector<Token>& tokens) {
  DataStyle style;
  style.element = "number:text-style";
  for (const Token& t : tokens) {
    // Each @ becomes a text-content element; tokens other than literals are dropped.
    if (t.kind == Tok::At) style.parts.push_back({"number:text-content", {}, {}});
    else if (t.kind == Tok::Literal) AddText(style, t.text);
  }
  return style;
}

}  // namespace

DataStyle TranslateFormat(std::string_view code) {
  // IsDateFormat sees the whole code while the tokens come from the first section; a date code
  // wins over '@', and any '@' makes a text style even beside placeholders.
  const std::vector<Token> tokens = Tokenize(FirstSection(code));
  if (IsDateFormat(code)) return DateStyle(tokens);
  for (const Token& t : tokens) {
    if (t.kind == Tok::At) return TextStyle(tokens);
  }
  return NumberStyle(tokens);
}

}  // namespace sheetapp::ods
