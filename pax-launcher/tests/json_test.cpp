/*
 * Compares the JSON reader, the JSON writer and the wording of values in error texts with exact
 * strings, so a shift of one column or one digit fails a test. For the reader, a table row goes
 * through a helper that picks the parser and reduces its outcome to one string, empty on success,
 * which lets accepted and refused inputs share a table. A separate test looks at the parsed fields
 * themselves, including the mix of object and array forms. The tests share no state and need no
 * order.
 */
#include "json.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "records.h"

namespace {

using pax::parse_launcher_info;
using pax::parse_manifest;

// Selects the parser for a row. It matters even for the same kind of mistake, because the error
// texts name the record that was expected, such as "struct LauncherInfo" or "struct Manifest".
enum class Doc { Launcher, Manifest };

struct Case {
  Doc doc;
  // Owned text rather than a C string, because the depth rows are put together at run time with
  // nested().
  std::string input;
  const char* error;  // nullptr: accepted
};

// Gives the parser's error text, or an empty string when the input was accepted. The parsed record
// itself is dropped, so rows using this helper say nothing about field values.
std::string error_of(Doc doc, const std::string& input) {
  if (doc == Doc::Launcher) {
    auto r = parse_launcher_info(input);
    return r ? std::string() : r.error();
  }
  auto r = parse_manifest(input);
  return r ? std::string() : r.error();
}

// Builds n arrays inside each other, so nested(3) is "[[[]]]". n must not be negative, since the
// cast would make it a huge length. In the depth rows the enclosing levels count too. A launcher
// record adds one object, so 127 arrays reach the limit of 128 and 128 arrays break it. The error
// comes at column 133, which is the 5 bytes of {"x": and then the 128th bracket. A manifest entry
// already sits inside an object, an array and an object, so 125 arrays pass and 126 don't.
std::string nested(int n) {
  return std::string(static_cast<std::size_t>(n), '[') +
         std::string(static_cast<std::size_t>(n), ']');
}

// Every form the two documents accept or refuse, with the exact text and place.
// Columns count the bytes of the line the reader has taken, including the one
// it looked at last.
TEST(JsonRecords, FormsAndErrorTexts) {
  // Columns can be traced by hand. In ["a","b","c"] the second element ends at byte 8 and the
  // comma is byte 9. The reader then looks at byte 10: a quote there means trailing characters,
  // while a closing bracket means a trailing comma, both at column 10. A number ends only when the
  // byte behind it has been seen, so in {"version":1, the wrong type is reported at column 13, the
  // comma, and not at 12, the digit.
  const Doc L = Doc::Launcher, M = Doc::Manifest;
  // A number for a u64 field must be written as a plain integer that fits. 18446744073709551615 is
  // the largest accepted value, and one more turns into a floating point value, which has the
  // wrong type. So do 1e2, although it is whole, and -0, which keeps its sign. Too small an
  // exponent, as in 1e-400, rounds to 0.0, while 1e400 is out of range. In a skipped field only
  // the form of a number counts, so 1e999 passes there, but 1. is still an invalid number.
  const Case cases[] = {
      // accepted forms
      {L, R"({"sha256":"a","file":"b"})", nullptr},
      {L, R"( ["a", "b"] )", nullptr},
      {L, R"({"file":"b","x":{"y":[1,-2.5e3,{"z":null}],"w":"\ud83d\ude00"},"sha256":"a"})",
       nullptr},
      {M, R"({"version":"1","server":"s","files":[]})", nullptr},
      {M, R"(["1","s",[["a",18446744073709551615,"h"],{"h":"x","s":0,"p":"b"}]])", nullptr},
      {M,
       "{\"version\":\"1\",\"extra\":{\"a\":{\"b\":[true,false]}},\"server\":\"s\",\"files\":[]}"
       "\r\n",
       nullptr},
      // empty and blank bodies
      {L, "", "EOF while parsing a value at line 1 column 0"},
      {L, "   ", "EOF while parsing a value at line 1 column 3"},
      // fields
      {L, "{}", "missing field `sha256` at line 1 column 2"},
      {L, R"({"file":"x"})", "missing field `sha256` at line 1 column 12"},
      {M, R"({"version":"1","server":"s"})", "missing field `files` at line 1 column 28"},
      {L, R"({"sha256":"a","file":"b","sha256":"c"})",
       "duplicate field `sha256` at line 1 column 34"},
      // array form lengths
      {L, R"(["a"])",
       "invalid length 1, expected struct LauncherInfo with 2 elements at line 1 column 5"},
      {M, R"(["v","s"])",
       "invalid length 2, expected struct Manifest with 3 elements at line 1 column 9"},
      {M, R"(["v","s",[["a",1]]])",
       "invalid length 2, expected struct FileEntry with 3 elements at line 1 column 17"},
      {L, R"(["a","b","c"])", "trailing characters at line 1 column 10"},
      {L, R"(["a","b",])", "trailing comma at line 1 column 10"},
      {L, R"(["a","b"] x)", "trailing characters at line 1 column 11"},
      // types
      {L, "null", "invalid type: null, expected struct LauncherInfo at line 1 column 4"},
      {L, "true", "invalid type: boolean `true`, expected struct LauncherInfo at line 1 column 4"},
      {L, R"("abc")",
       "invalid type: string \"abc\", expected struct LauncherInfo at line 1 column 5"},
      {L, "[[]]", "invalid type: sequence, expected a string at line 1 column 2"},
      {L, R"({"sha256":{},"file":"b"})",
       "invalid type: map, expected a string at line 1 column 11"},
      {L, R"({"sha256":false})",
       "invalid type: boolean `false`, expected a string at line 1 column 15"},
      {M, R"({"version":1,"server":"s","files":[]})",
       "invalid type: integer `1`, expected a string at line 1 column 13"},
      {M, R"(["v","s",{}])", "invalid type: map, expected a sequence at line 1 column 10"},
      {M, R"(["v","s",[5]])",
       "invalid type: integer `5`, expected struct FileEntry at line 1 column 12"},
      {M, R"(["v","s",[["a",-1,"h"]]])",
       "invalid value: integer `-1`, expected u64 at line 1 column 18"},
      {M, R"(["v","s",[["a",1.5,"h"]]])",
       "invalid type: floating point `1.5`, expected u64 at line 1 column 19"},
      {M, R"(["v","s",[["a","1","h"]]])",
       "invalid type: string \"1\", expected u64 at line 1 column 18"},
      {M, R"(["v","s",[["a",18446744073709551616,"h"]]])",
       "invalid type: floating point `18446744073709552000.0`, expected u64 at line 1 column 36"},
      {M, R"(["v","s",[["a",1e2,"h"]]])",
       "invalid type: floating point `100.0`, expected u64 at line 1 column 19"},
      {M, R"(["v","s",[["a",-0,"h"]]])",
       "invalid type: floating point `-0.0`, expected u64 at line 1 column 18"},
      {M, R"(["v","s",[["a",1e-400,"h"]]])",
       "invalid type: floating point `0.0`, expected u64 at line 1 column 22"},
      {M, R"(["v","s",[["a",null,"h"]]])", "invalid type: null, expected u64 at line 1 column 19"},
      // numbers
      {M, R"(["v","s",[["a",01,"h"]]])", "invalid number at line 1 column 17"},
      {M, R"(["v","s",[["a",1.]]])", "invalid number at line 1 column 18"},
      {M, R"(["v","s",[["a",1e]]])", "invalid number at line 1 column 18"},
      {M, R"(["v","s",[["a",-]]])", "invalid number at line 1 column 17"},
      {M, R"(["v","s",[["a",1e400]]])", "number out of range at line 1 column 21"},
      {M, R"(["v","s",[["a",1.)", "EOF while parsing a value at line 1 column 17"},
      // integer digits past u64 going on into a fraction or an exponent, fraction digits
      // past a full significand, exponents past 32 bits
      {M, R"(["v","s",[["a",123456789012345678901.5,"h"]]])",
       "invalid type: floating point `123456789012345670000.0`, expected u64 at line 1 column 39"},
      {M, R"(["v","s",[["a",18446744073709551616e2,"h"]]])",
       "invalid type: floating point `1844674407370955200000.0`, expected u64 at line 1 column 38"},
      {M, R"(["v","s",[["a",1.0000000000000000000000001,"h"]]])",
       "invalid type: floating point `1.0`, expected u64 at line 1 column 43"},
      {M, R"(["v","s",[["a",1e2147483648,"h"]]])", "number out of range at line 1 column 27"},
      {M, R"(["v","s",[["a",0e2147483648,"h"]]])",
       "invalid type: floating point `0.0`, expected u64 at line 1 column 28"},
      {M, R"(["v","s",[["a",1e-2147483648,"h"]]])",
       "invalid type: floating point `0.0`, expected u64 at line 1 column 29"},
      // lists and objects
      {M, R"(["v","s",[["a",1,"h"],]])", "trailing comma at line 1 column 23"},
      {M, R"(["v","s",[["a",1,"h"])", "EOF while parsing a list at line 1 column 21"},
      {M, R"(["v","s",[["a",1,"h"] ["b",2,"h"]]])", "expected `,` or `]` at line 1 column 23"},
      {L, R"({"sha256":"a" "file":"b"})", "expected `,` or `}` at line 1 column 15"},
      {L, R"({"sha256":"a",})", "trailing comma at line 1 column 15"},
      {L, R"({"sha256" "a"})", "expected `:` at line 1 column 11"},
      {L, R"({1:2})", "key must be a string at line 1 column 2"},
      {L, R"({"sha256":"a","file":"b")", "EOF while parsing an object at line 1 column 24"},
      {L, R"({"sha256":"a","file":)", "EOF while parsing a value at line 1 column 21"},
      {L, R"({"sha256":"a",)", "EOF while parsing a value at line 1 column 14"},
      {L, R"({"sha256":tru})", "expected ident at line 1 column 14"},
      {L, R"({"sha256":nul)", "EOF while parsing a value at line 1 column 13"},
      {L, R"({"sha256":x})", "expected value at line 1 column 11"},
      // strings
      {L, R"({"sha256":"ab)", "EOF while parsing a string at line 1 column 13"},
      {L, R"({"sha256":"a\qb"})", "invalid escape at line 1 column 14"},
      {L, "{\"sha256\":\"a\tb\"}",
       "control character (\\u0000-\\u001F) found while parsing a string at line 1 column 13"},
      {L, R"({"sha256":"\uDC00"})", "lone leading surrogate in hex escape at line 1 column 17"},
      {L, R"({"sha256":"\uD800x"})", "unexpected end of hex escape at line 1 column 18"},
      {L, R"({"sha256":"\uD800\n"})", "unexpected end of hex escape at line 1 column 19"},
      {L, R"({"sha256":"\uD800\u0041"})",
       "lone leading surrogate in hex escape at line 1 column 23"},
      {L, R"({"sha256":"\uZZZZ"})", "invalid escape at line 1 column 17"},
      {L, R"({"sha256":"\u00)", "EOF while parsing a string at line 1 column 15"},
      {L, "{\"sha256\":\"\xff\"}", "invalid unicode code point at line 1 column 13"},
      {L, "{\"sha256\":\"\xc0\x80\"}", "invalid unicode code point at line 1 column 14"},
      // skipped values are checked as strictly, with their own texts
      {L, R"({"x":[1,],"sha256":"a","file":"b"})", "expected value at line 1 column 9"},
      {L, R"({"x":{"a":1,},"sha256":"a","file":"b"})", "key must be a string at line 1 column 13"},
      {L, R"({"x":1.,"sha256":"a","file":"b"})", "invalid number at line 1 column 8"},
      {L, R"({"x":"\q","sha256":"a","file":"b"})", "invalid escape at line 1 column 8"},
      {L, R"({"x":[1 2]})", "expected `,` or `]` at line 1 column 9"},
      {L, R"({"x":{"a" 1}})", "expected `:` at line 1 column 11"},
      {L, R"({"x":[)", "EOF while parsing a list at line 1 column 6"},
      {L, R"({"x":[1)", "EOF while parsing a list at line 1 column 7"},
      {L, R"({"x":1e999,"sha256":"a","file":"b"})", nullptr},
      // lines: a looked-at line feed already starts the next line
      {L, "{\n\"sha256\":\"a\",\n\"file\":5 }",
       "invalid type: integer `5`, expected a string at line 3 column 9"},
      {L, "{\n\"sha256\":\"a\",\n\"file\":5\n}",
       "invalid type: integer `5`, expected a string at line 4 column 0"},
      // depth: 128 open arrays or objects at once are allowed, one more is too deep,
      // counted through skipped keys too
      {L, "{\"x\":" + nested(127) + ",\"sha256\":\"a\",\"file\":\"b\"}", nullptr},
      {L, "{\"x\":" + nested(128) + "}", "recursion limit exceeded at line 1 column 133"},
      {M, "{\"files\":[{\"x\":" + nested(125) + "}]}", "missing field `p` at line 1 column 266"},
      {M, "{\"files\":[{\"x\":" + nested(126) + "}]}",
       "recursion limit exceeded at line 1 column 141"},
      {M, "[\"v\",\"s\",[[\"a\",1,\"h\"]]]" + std::string(1, ' '), nullptr},
      {M, R"({"version":"1","server":"s","files":[]} {)",
       "trailing characters at line 1 column 41"},
  };
  // Skipped values take another route to their errors. A list that ends in a comma gives "trailing
  // comma" where a record is expected, but "expected value" inside an unknown field, and an object
  // gives "key must be a string" there. Keep both sets of rows when changing either route.
  for (const Case& c : cases) {
    const std::string got = error_of(c.doc, c.input);
    // A null pointer can't be compared with a string, so acceptance is turned into the empty text
    // that error_of gives. EXPECT lets the remaining rows run after a mismatch, and the input is
    // printed to identify the row.
    EXPECT_EQ(got, c.error ? c.error : "") << c.input;
  }
}

// The object and array forms may be mixed freely: one list can hold an entry of each kind, and
// object keys may come in any order. Both manifests below spell the same two files in opposite
// forms and must give equal fields.
TEST(JsonRecords, BothFormsReadTheSame) {
  // This text differs from the next one only in the quotes around the 3, so the refusal can have
  // no other cause.
  const auto obj = parse_manifest(
      R"({"files":[{"p":"a/b.pak","s":12,"h":"ab"},["c","3","d"]],"server":"1.2.3.4:5","version":"v1"})");
  ASSERT_FALSE(obj);  // "3" is a string: refused
  const auto a = parse_manifest(
      R"({"files":[{"p":"a/b.pak","s":12,"h":"ab"},["c",3,"d"]],"server":"1.2.3.4:5","version":"v1"})");
  const auto b =
      parse_manifest(R"(["v1","1.2.3.4:5",[["a/b.pak",12,"ab"],{"h":"d","p":"c","s":3}]])");
  ASSERT_TRUE(a) << a.error();
  ASSERT_TRUE(b) << b.error();
  // The loop goes over pointers into the two results, so both are held to the same expectations
  // without copying a manifest.
  for (const auto* m : {&*a, &*b}) {
    EXPECT_EQ(m->version, "v1");
    EXPECT_EQ(m->server, "1.2.3.4:5");
    // This has to be an ASSERT, since the lines below index both entries and would read past the
    // end of a shorter list.
    ASSERT_EQ(m->files.size(), 2u);
    EXPECT_EQ(m->files[0].p, "a/b.pak");
    EXPECT_EQ(m->files[0].s, 12u);
    EXPECT_EQ(m->files[0].h, "ab");
    EXPECT_EQ(m->files[1].p, "c");
    EXPECT_EQ(m->files[1].s, 3u);
  }
  const auto info =
      parse_launcher_info(R"({"file":"bin/Tavrin.exe","sha256":"\u0041\n\u0e01\ud83d\ude00"})");
  ASSERT_TRUE(info) << info.error();
  EXPECT_EQ(info->file, "bin/Tavrin.exe");
  EXPECT_EQ(info->sha256, "A\n\xe0\xb8\x81\xf0\x9f\x98\x80");
}

// These descriptions are the parts of the "invalid type" texts that show the offending value, so
// their form is fixed down to the quotes.
TEST(JsonDescribe, FloatsAndStrings) {
  // Floats are spelled out without an exponent, however large or small: 1e20 shows all its zeros
  // and 1e-7 is 0.0000001. A whole value gets ".0", so it can't be mistaken for an integer, and
  // negative zero keeps its sign.
  const std::pair<double, const char*> floats[] = {
      {1.5, "floating point `1.5`"},
      {100.0, "floating point `100.0`"},
      {1e20, "floating point `100000000000000000000.0`"},
      {1e-7, "floating point `0.0000001`"},
      {-0.0, "floating point `-0.0`"},
      {0.1, "floating point `0.1`"},
      {-1.2345e-5, "floating point `-0.000012345`"},
  };
  for (const auto& [v, text] : floats) EXPECT_EQ(pax::json::describe_float(v), text) << v;
  // Newline, tab and return have short escapes and other control characters a hexadecimal one.
  // Byte 7f is escaped here, whereas the JSON writer below passes it through unchanged.
  EXPECT_EQ(pax::json::describe_string("a\"b\\c\n\t\r\x01\x7f"),
            R"(string "a\"b\\c\n\t\r\u{1}\u{7f}")");
  // Printable letters stay; combining marks, unassigned, format and space
  // characters other than the blank are spelled out.
  const std::pair<const char*, const char*> strings[] = {
      {"\xe0\xb8\x81\xe0\xb8\xb4", "string \"\xe0\xb8\x81\\u{e34}\""},
      {"\xc3\xa9 \xf0\x9f\x98\x80", "string \"\xc3\xa9 \xf0\x9f\x98\x80\""},
      {"\xc2\xa0\xe3\x80\x80\xef\xbb\xbf", "string \"\\u{a0}\\u{3000}\\u{feff}\""},
      {"\xe0\xb8\xbb\xc2\x85\xcc\x81", "string \"\\u{e3b}\\u{85}\\u{301}\""},
  };
  for (const auto& [in, text] : strings) EXPECT_EQ(pax::json::describe_string(in), text);
}

TEST(JsonWriter, CompactSortedText) {
  using pax::json::Array;
  using pax::json::Object;
  using pax::json::Value;
  // Keys come out sorted: text, done, a are given and a, done, text are written. The nested row
  // also makes sure that Array{Array{}} wraps the inner array instead of copying it. The unsigned
  // maximum has to be written as an integer, since a double can't hold it exactly. Floats use an
  // exponent at the extremes, unlike describe_float: 1e15 is written out but 1e16 is not, and 1e-5
  // is written out but 1.25e-6 is not. NaN has no JSON form and becomes null.
  const std::pair<Value, const char*> cases[] = {
      {Value(), "null"},
      {Value(Object{{"text", "x"}, {"done", std::uint64_t{5}}, {"a", Array{true, false, nullptr}}}),
       R"({"a":[true,false,null],"done":5,"text":"x"})"},
      {Value(std::string("q\"b\\s\b\f\n\r\t\x01\x1f\x7f\xe0\xb8\x81")),
       "\"q\\\"b\\\\s\\b\\f\\n\\r\\t\\u0001\\u001f\x7f\xe0\xb8\x81\""},
      {Value(std::int64_t{-7}), "-7"},
      {Value(std::uint64_t{18446744073709551615u}), "18446744073709551615"},
      {Value(Array{}), "[]"},
      {Value(Object{}), "{}"},
      {Value(Array{Array{Array{}}, Object{{"k", Array{}}}}), R"([[[]],{"k":[]}])"},
      {Value(1.0), "1.0"},
      {Value(0.1), "0.1"},
      {Value(-2.5), "-2.5"},
      {Value(1e15), "1000000000000000.0"},
      {Value(1e16), "1e16"},
      {Value(1.5e300), "1.5e300"},
      {Value(1e-5), "0.00001"},
      {Value(1.25e-6), "1.25e-6"},
      {Value(123456.789), "123456.789"},
      {Value(std::nan("")), "null"},
      {Value(-0.0), "-0.0"},
  };
  for (const auto& [v, text] : cases) EXPECT_EQ(pax::json::write(v), text);
}

}  // namespace
