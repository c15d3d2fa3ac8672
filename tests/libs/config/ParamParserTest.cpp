/*
 * Checks TParamParser on command lines of /name=value words: splitting, lookups, typed getters,
 * setters, and the AsString form that parses back to itself. It also checks the small
 * TCommandLineInfo holder and CommandLineText, which joins argument words with single spaces.
 */
#include "libs/config/ParamParser.h"

#include <gtest/gtest.h>

TEST(ParamParser, SplitsTheWholeCommandLine) {
  struct Case {
    const char* line;
    std::vector<std::pair<std::string, std::string>> expected;  // name, GetString
    size_t count;
  };
  // The first word counts as a parameter, named without its leading '/' and valued (novalue). A
  // value ends at the next '=' or at a space followed by '/', and spaces before that '/' are
  // dropped. Names are trimmed, blank names are dropped, and lookups ignore case, with the first
  // duplicate answering.
  const Case cases[] = {
      {"/opt/qm/brindle /type=1 /id=0007 /mode=2",
       {{"opt/qm/brindle", "(novalue)"}, {"type", "1"}, {"id", "0007"}, {"mode", "2"}}, 4},
      {"brindle /id=abc=def", {{"id", "abc"}}, 2},
      {"brindle /TYPE=1 /type=2", {{"type", "1"}, {"Type", "1"}}, 3},
      {"brindle /id=a b", {{"id", "a b"}}, 2},
      {"brindle /id=a /b", {{"id", "a"}, {"b", "(novalue)"}}, 3},
      {"brindle /id=a    /b=2", {{"id", "a"}, {"b", "2"}}, 3},
      {"brindle /=5 / /  =6 /x", {{"x", "(novalue)"}}, 2},
      {"brindle / name =  spaced  ", {{"name", "  spaced  "}, {" NAME ", "  spaced  "}}, 2},
      {"brindle /id=", {{"id", ""}}, 2},
      {"brindle /path=/a/b /c", {{"path", "/a/b"}, {"c", "(novalue)"}}, 3},
      {"", {}, 0},
      {"   ", {}, 0},
  };
  for (const Case& c : cases) {
    TParamParser p;
    // Parse returns an empty text when it succeeds.
    EXPECT_EQ(p.Parse(c.line), "");
    EXPECT_EQ(p.GetCount(), c.count) << c.line;
    for (const auto& [name, value] : c.expected) {
      EXPECT_TRUE(p.Exists(name)) << c.line << " / " << name;
      EXPECT_EQ(p.GetString(name), value) << c.line << " / " << name;
    }
  }
}

TEST(ParamParser, Conversions) {
  TParamParser p;
  p.Parse("brindle /debug=yes /d2=TRUE /d3=1 /d4=-1 /d5=on /n=42 /h=0x10 /bad=4x /e= "
          "/dt=2013-03-02 09:05:07 /dtbad=tomorrow /t=type");
  struct BoolCase { const char* name; bool expected; };
  // Only yes, TRUE and 1 count as true; -1 and on read as false.
  for (const BoolCase& c : {BoolCase{"debug", true}, {"d2", true}, {"d3", true}, {"d4", false},
                            {"d5", false}, {"absent", false}})
    EXPECT_EQ(p.GetBoolean(c.name), c.expected) << c.name;
  struct IntCase { const char* name; int32_t expected; };
  // Names are trimmed before lookup; 0x10 reads as hex 16, while a value that is not wholly a
  // number, an empty value or an absent name gives 0.
  for (const IntCase& c : {IntCase{"n", 42}, {" n ", 42}, {"h", 16}, {"bad", 0}, {"e", 0},
                           {"absent", 0}, {"debug", 0}})
    EXPECT_EQ(p.GetInteger(c.name), c.expected) << c.name;
  EXPECT_DOUBLE_EQ(p.GetDateTime("dt"), EncodeDateTime(2013, 3, 2, 9, 5, 7));
  EXPECT_DOUBLE_EQ(p.GetDateTime("dtbad"), 0);
  EXPECT_DOUBLE_EQ(p.GetDateTime("absent"), 0);
  EXPECT_TRUE(p.ValueIs("T", "TYPE"));
  // ValueIs compares whole values ignoring case; an absent name never matches, not even an empty
  // text.
  EXPECT_FALSE(p.ValueIs("t", "typ"));
  EXPECT_FALSE(p.ValueIs("absent", ""));
  EXPECT_EQ(p.GetString("absent", "def"), "def");
  // The default applies only to an absent name; a present empty value comes back empty.
  EXPECT_EQ(p.GetString("e", "def"), "");
}

TEST(ParamParser, SettersAppendAndAsStringRoundTrips) {
  TParamParser p;
  p.Parse("brindle /id=1");
  // Setters append another occurrence instead of replacing the first.
  p.SetString(" id ", "2");
  p.SetInteger("mode", -3);
  p.SetDateTime("when", EncodeDateTime(2020, 1, 2, 3, 4, 5));
  EXPECT_EQ(p.GetString("id"), "1");  // the first occurrence still answers
  std::vector<std::string> ids{"x"};
  // GetStrings appends every value of the name to the vector and returns the vector's size: one
  // old entry plus two ids is 3.
  EXPECT_EQ(p.GetStrings("ID", ids), 3u);
  EXPECT_EQ(ids, (std::vector<std::string>{"x", "1", "2"}));
  EXPECT_EQ(p.AsString(), " /brindle=(novalue) /id=1 /id=2 /mode=-3 /when=2020-01-02 03:04:05");

  TParamParser again;
  again.Parse(p.AsString());
  EXPECT_EQ(again.AsString(), p.AsString());
  p.Clear();
  EXPECT_EQ(p.GetCount(), 0u);
}

TEST(ParamParser, CommandLineInfo) {
  struct Case { std::vector<std::string> added; bool enabled; std::string all; };
  const Case cases[] = {
      {{}, false, ""},
      {{"/run"}, true, " /run"},
      {{"/a=1", "/MINIMIZED"}, false, " /a=1 /MINIMIZED"},
      {{"   "}, false, "    "},
  };
  for (const Case& c : cases) {
    TCommandLineInfo info;
    for (const std::string& a : c.added) info.Add(a);
    EXPECT_EQ(info.Enabled(), c.enabled) << c.all;
    EXPECT_EQ(info.AllParams(), c.all);
  }
  TCommandLineInfo info;
  EXPECT_FALSE(info.Shutdown());
  EXPECT_EQ(info.ExitCode(), 0);
  info.SetShutdown(true);
  info.SetExitCode(3);
  EXPECT_TRUE(info.Shutdown());
  EXPECT_EQ(info.ExitCode(), 3);
  EXPECT_EQ(CommandLineText({"/bin/brindle", "/type=1", "/id=a b"}), "/bin/brindle /type=1 /id=a b");
}
